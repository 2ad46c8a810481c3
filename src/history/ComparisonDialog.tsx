import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui';

export const DIALOG_BUTTON = 'shrink-0 cursor-pointer rounded px-3 py-1 text-sm';
export const PRIMARY_BUTTON = `${DIALOG_BUTTON} bg-(--primary) text-(--on-primary) hover:bg-(--primary-container) hover:text-(--on-primary-container)`;
// Texts that differ throughout would hold the page for long: past this the diff is coarser.
export const DIFF_LIMIT = { timeout: 200 };

// The large dialog two texts are compared in: its title, Close, and what went wrong, if anything.
export function ComparisonDialog({ title, error, onClose, children }: { title: string; error: string; onClose: () => void; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Modal
      label={title}
      onEscape={onClose}
      overlayClassName="items-center bg-black/50"
      cardClassName="flex h-[85vh] w-[1100px] max-w-[95vw] flex-col rounded-lg border border-(--outline-variant) bg-(--surface) p-6 shadow-lg"
    >
      <div className="mb-4 flex items-center justify-between gap-4">
        <h2 className="truncate text-xl font-semibold text-(--on-surface)">{title}</h2>
        <button type="button" className={`${DIALOG_BUTTON} border border-(--outline-variant) hover:bg-(--surface-container-high)`} onClick={onClose}>
          {t('trash.close')}
        </button>
      </div>
      {error && (
        <p role="alert" className="mb-3 text-sm text-(--error)">
          {error}
        </p>
      )}
      {children}
    </Modal>
  );
}
