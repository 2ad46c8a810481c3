import { ArrowRight, FileCode, FileText, X, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge';
import { attachmentIdsIn } from '../markdown';
import { Modal, Toast } from '../ui';
import { exportFileName } from './exportFileName';

const TOAST_FOR_MS = 4000;
// The host's answer when the user closed the save dialog without choosing a file.
const CANCELLED = 'No file selected';

type ExportFormat = 'md' | 'txt';

interface ToastState {
  show: boolean;
  message: string;
  type: string;
}

const NO_TOAST: ToastState = { show: false, message: '', type: '' };

// Full class names per tone, so the style scanner finds every one of them.
const CHOICE_TONES = {
  primary: {
    tile: 'bg-(--primary-container) text-(--on-primary-container) group-hover:bg-(--primary) group-hover:text-(--on-primary)',
    arrow: 'group-hover:text-(--primary)',
  },
  secondary: {
    tile: 'bg-(--secondary-container) text-(--on-secondary-container) group-hover:bg-(--secondary) group-hover:text-(--on-secondary)',
    arrow: 'group-hover:text-(--secondary)',
  },
};

interface FormatChoiceProps {
  icon: LucideIcon;
  tone: keyof typeof CHOICE_TONES;
  label: string;
  detail: string;
  onChoose: () => void;
}

function FormatChoice({ icon: Icon, tone, label, detail, onChoose }: FormatChoiceProps) {
  return (
    <button
      type="button"
      onClick={onChoose}
      className="group flex w-full items-center justify-between rounded-lg border border-(--outline-variant) p-4 transition-colors hover:bg-(--surface-container-high)"
    >
      <span className="flex items-center gap-3 text-left">
        <span className={`flex size-10 items-center justify-center rounded-lg ${CHOICE_TONES[tone].tile}`}>
          <Icon size={18} />
        </span>
        <span>
          <span className="block font-medium text-(--on-surface)">{label}</span>
          <span className="block text-sm text-(--on-surface-variant)">{detail}</span>
        </span>
      </span>
      <ArrowRight size={16} className={`text-(--on-surface-variant) ${CHOICE_TONES[tone].arrow}`} />
    </button>
  );
}

export interface ExportDialogProps {
  isOpen: boolean;
  onClose: () => void;
  content: string;
  // Suggested to the save dialog as the file's name.
  noteTitle?: string;
}

export function ExportDialog({ isOpen, onClose, content, noteTitle = '' }: ExportDialogProps) {
  const { t } = useTranslation();
  const [toast, setToast] = useState<ToastState>(NO_TOAST);
  const hasAttachments = isOpen && attachmentIdsIn(content).length > 0;
  const [withAttachments, setWithAttachments] = useState(true);

  // Timers are never cancelled: the first to run out hides whatever toast shows by then.
  const showToast = (message: string, type = 'error') => {
    setToast({ show: true, message, type });
    setTimeout(() => setToast(NO_TOAST), TOAST_FOR_MS);
  };

  // A cancelled save dialog is not a failure: nothing is shown and this dialog stays open.
  const exportNote = async (format: ExportFormat) => {
    try {
      const attachments = format === 'md' && hasAttachments && withAttachments;
      await invoke('export_note', { content, format, fileName: exportFileName(noteTitle, format), attachments });
    } catch (error) {
      if (error !== CANCELLED) showToast(t('editor.exportFailed'), 'error');
      return;
    }
    showToast(t('editor.exportSuccess'), 'success');
    onClose();
  };

  return (
    <>
      {isOpen && (
        <Modal
          label={t('editor.exportNote')}
          onEscape={onClose}
          overlayClassName="items-center bg-(--background)/50"
          cardClassName="mx-4 w-full max-w-[384px] rounded-xl border border-(--outline-variant) bg-(--surface) p-6"
        >
          <div className="mb-4 flex items-center justify-between">
            <h3 className="text-lg font-semibold text-(--on-surface)">{t('editor.exportNote')}</h3>
            <button
              type="button"
              aria-label={t('common.close')}
              onClick={onClose}
              className="rounded-lg p-1 text-(--on-surface-variant) hover:bg-(--surface-container-high)"
            >
              <X size={16} />
            </button>
          </div>
          <p className="mb-6 text-(--on-surface-variant)">{t('editor.exportDescription')}</p>
          {hasAttachments && (
            <label className="mb-4 flex cursor-pointer items-start gap-3 text-sm">
              <input
                type="checkbox"
                className="checkbox checkbox-sm mt-0.5"
                checked={withAttachments}
                onChange={(event) => setWithAttachments(event.target.checked)}
              />
              <span>
                <span className="block font-medium text-(--on-surface)">{t('attachments.includeInExport')}</span>
                <span className="block text-(--on-surface-variant)">{t('attachments.includeHint')}</span>
              </span>
            </label>
          )}
          <div className="flex flex-col gap-3">
            <FormatChoice
              icon={FileCode}
              tone="primary"
              label={t('editor.exportMarkdown')}
              detail={`.md ${t('editor.format')}`}
              onChoose={() => void exportNote('md')}
            />
            <FormatChoice
              icon={FileText}
              tone="secondary"
              label={t('editor.exportText')}
              detail={`.txt ${t('editor.format')}`}
              onChoose={() => void exportNote('txt')}
            />
          </div>
          <button
            type="button"
            onClick={onClose}
            className="mt-4 w-full rounded-lg px-4 py-2 text-(--on-surface-variant) hover:bg-(--surface-container-high)"
          >
            {t('common.cancel')}
          </button>
        </Modal>
      )}
      {toast.show && <Toast message={toast.message} type={toast.type} onClose={() => setToast(NO_TOAST)} />}
    </>
  );
}
