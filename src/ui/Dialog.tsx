import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useDialogFocus } from './useDismiss';

const BUTTON = 'px-4 py-2 rounded cursor-pointer';

// The confirming button's look differs per dialog.
const CONFIRM_BUTTONS = {
  create: {
    label: 'panel.create',
    style: 'bg-(--primary) text-(--on-primary) hover:bg-(--primary-container) hover:text-(--on-primary-container)',
  },
  rename: { label: 'panel.rename', style: 'bg-(--primary) text-(--on-primary)' },
  delete: {
    label: 'panel.delete',
    style: 'bg-(--error) text-(--on-error) hover:bg-(--error-container) hover:text-(--on-error-container)',
  },
} as const;

type ConfirmKind = keyof typeof CONFIRM_BUTTONS;

// The one modal frame: an overlay over the window, and a card that keeps the focus inside while
// open and hands Escape to `onEscape`. A press on the overlay itself goes to `onOverlayPress`,
// and does nothing without it.
interface ModalProps {
  label: string;
  onEscape: () => void;
  onOverlayPress?: () => void;
  overlayClassName: string;
  cardClassName: string;
  children: ReactNode;
}

export function Modal({ label, onEscape, onOverlayPress, overlayClassName, cardClassName, children }: ModalProps) {
  const card = useRef<HTMLDivElement>(null);
  useDialogFocus(card, onEscape);
  return (
    <div
      className={`fixed inset-0 z-50 flex justify-center ${overlayClassName}`}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onOverlayPress?.();
      }}
    >
      <div ref={card} role="dialog" aria-modal="true" aria-label={label} className={cardClassName}>
        {children}
      </div>
    </div>
  );
}

function DialogFrame({ title, onCancel, children }: { title: string; onCancel: () => void; children: ReactNode }) {
  return (
    <Modal
      label={title}
      onEscape={onCancel}
      overlayClassName="items-center bg-black/50"
      cardClassName="w-[384px] rounded-lg border border-(--outline-variant) bg-(--surface) p-6 shadow-lg"
    >
      <h2 className="mb-4 text-xl font-semibold text-(--on-surface)">{title}</h2>
      {children}
    </Modal>
  );
}

function ErrorLine({ message }: { message: string }) {
  return message ? <p className="mb-4 text-sm text-(--error)">{message}</p> : null;
}

function DialogButtons({ confirm, onCancel, onConfirm }: { confirm: ConfirmKind; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useTranslation();
  const { label, style } = CONFIRM_BUTTONS[confirm];
  return (
    <div className="flex justify-end gap-2">
      <button type="button" className={`${BUTTON} border border-(--outline-variant) hover:bg-(--surface-container-high)`} onClick={onCancel}>
        {t('panel.cancel')}
      </button>
      <button type="button" className={`${BUTTON} ${style}`} onClick={onConfirm}>
        {t(label)}
      </button>
    </div>
  );
}

const INPUT_LOOKS = {
  plain: '',
  filled: 'bg-(--surface-container) text-(--on-surface) outline-none focus:ring-2 focus:ring-(--primary)',
} as const;

interface FormDialogProps {
  title: string;
  value: string;
  placeholder: string;
  inputLook: keyof typeof INPUT_LOOKS;
  error: string;
  confirm: 'create' | 'rename';
  onChange: (value: string) => void;
  onCancel: () => void;
  onSubmit: () => void;
}

export function FormDialog({ title, value, placeholder, inputLook, error, confirm, onChange, onCancel, onSubmit }: FormDialogProps) {
  return (
    <DialogFrame title={title} onCancel={onCancel}>
      <input
        autoFocus
        value={value}
        placeholder={placeholder}
        className={`mb-2 w-full rounded border border-(--outline-variant) p-2 ${INPUT_LOOKS[inputLook]}`}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== 'Enter') return;
          event.preventDefault();
          onSubmit();
        }}
      />
      <ErrorLine message={error} />
      <DialogButtons confirm={confirm} onCancel={onCancel} onConfirm={onSubmit} />
    </DialogFrame>
  );
}

interface ConfirmDialogProps {
  title: string;
  warning: string;
  error?: string;
  onCancel: () => void;
  onDelete: () => void;
}

export function ConfirmDialog({ title, warning, error = '', onCancel, onDelete }: ConfirmDialogProps) {
  return (
    <DialogFrame title={title} onCancel={onCancel}>
      <p className="mb-6 text-(--on-surface-variant)">{warning}</p>
      <ErrorLine message={error} />
      <DialogButtons confirm="delete" onCancel={onCancel} onConfirm={onDelete} />
    </DialogFrame>
  );
}
