import { useEffect, useEffectEvent, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { FileText, Folder as FolderIcon } from 'lucide-react';
import { countTrashedNotes, deleteForever, emptyTrash, fromSqlTime, listTrash, restoreFromTrash, type SqlDatabase, type TrashItem } from '../notes';
import { AS_TEXT, Modal } from '../ui';

interface TrashDialogProps {
  db: SqlDatabase | null;
  onClose: () => void;
  // Something came back: the workspace reads its lists again.
  onRestored: () => void;
}

const BUTTON = 'shrink-0 cursor-pointer rounded px-3 py-1 text-sm';
const QUIET_BUTTON = `${BUTTON} border border-(--outline-variant) text-(--on-surface) hover:bg-(--surface-container-high)`;
const DANGER_BUTTON = `${BUTTON} bg-(--error) text-(--on-error) hover:bg-(--error-container) hover:text-(--on-error-container)`;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// What was deleted, newest first: each item can be restored or deleted for good, and the whole
// Trash emptied after a confirmation that says how many notes go.
export function TrashDialog({ db, onClose, onRestored }: TrashDialogProps) {
  const { t, i18n } = useTranslation();
  const [items, setItems] = useState<TrashItem[] | null>(null);
  const [error, setError] = useState('');
  // The number of notes that emptying would delete, while its confirmation shows.
  const [emptying, setEmptying] = useState<number | null>(null);

  const refresh = () => listTrash(db).then(setItems, (failure: unknown) => setError(messageOf(failure)));
  // Read once when opened; each action below reads it again.
  const readOnOpen = useEffectEvent(() => void refresh());
  useEffect(() => readOnOpen(), []);

  const act = (action: () => Promise<void>, restored = false) => {
    setError('');
    action().then(
      () => {
        if (restored) onRestored();
        void refresh();
      },
      (failure: unknown) => setError(messageOf(failure)),
    );
  };

  const date = (time: string) => fromSqlTime(time).toLocaleString(i18n.resolvedLanguage, { dateStyle: 'medium', timeStyle: 'short' });

  return (
    <Modal
      label={t('trash.title')}
      onEscape={onClose}
      onOverlayPress={onClose}
      overlayClassName="items-center bg-black/50"
      cardClassName="flex max-h-[80vh] w-[640px] max-w-[95vw] flex-col rounded-lg border border-(--outline-variant) bg-(--surface) p-6 shadow-lg"
    >
      <h2 className="mb-1 text-xl font-semibold text-(--on-surface)">{t('trash.title')}</h2>
      <p className="mb-4 text-sm text-(--on-surface-variant)">{t('trash.purgeNote')}</p>
      {error && (
        <p role="alert" className="mb-3 text-sm text-(--error)">
          {error}
        </p>
      )}
      <ul className="min-h-0 flex-1 overflow-y-auto" aria-label={t('trash.title')}>
        {items?.length === 0 && <li className="py-6 text-center text-(--on-surface-variant)">{t('trash.isEmpty')}</li>}
        {items?.map((item) => (
          <li key={`${item.kind}-${item.id}`} className="flex items-center gap-3 border-b border-(--outline-variant) py-2">
            {item.kind === 'folder' ? <FolderIcon size={16} className="shrink-0" /> : <FileText size={16} className="shrink-0" />}
            <div className="min-w-0 flex-1">
              <p className="truncate text-(--on-surface)" title={item.name}>
                {item.name}
              </p>
              <p className="text-xs break-words text-(--on-surface-variant)">
                {item.kind === 'folder' ? t('trash.folderNotes', { count: item.notes }) : item.folder_name} ·{' '}
                {t('trash.deletedOn', { date: date(item.deleted_at), ...AS_TEXT })}
              </p>
            </div>
            <button type="button" className={QUIET_BUTTON} onClick={() => act(() => restoreFromTrash(db, item), true)}>
              {t('trash.restore')}
            </button>
            <button type="button" className={QUIET_BUTTON} onClick={() => act(() => deleteForever(db, item))}>
              {t('trash.deleteForever')}
            </button>
          </li>
        ))}
      </ul>
      {emptying === null ? (
        <div className="mt-4 flex justify-between gap-2">
          <button
            type="button"
            disabled={!items?.length}
            className={`${DANGER_BUTTON} disabled:cursor-not-allowed disabled:opacity-50`}
            onClick={() => countTrashedNotes(db).then(setEmptying, (failure: unknown) => setError(messageOf(failure)))}
          >
            {t('trash.emptyTrash')}
          </button>
          <button type="button" className={QUIET_BUTTON} onClick={onClose}>
            {t('trash.close')}
          </button>
        </div>
      ) : (
        <div role="group" aria-label={t('trash.emptyTrash')} className="mt-4 rounded border border-(--error) p-3">
          <p className="mb-3 text-sm text-(--on-surface)">{t('trash.emptyConfirm', { count: emptying })}</p>
          <div className="flex justify-end gap-2">
            <button type="button" className={QUIET_BUTTON} onClick={() => setEmptying(null)}>
              {t('panel.cancel')}
            </button>
            <button
              type="button"
              className={DANGER_BUTTON}
              onClick={() => {
                setEmptying(null);
                act(() => emptyTrash(db));
              }}
            >
              {t('trash.emptyTrash')}
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}
