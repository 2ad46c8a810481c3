import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronRight, Clock } from 'lucide-react';
import { recentNotes, type Folder, type NoteSummary, type SqlDatabase } from '../notes';

interface RecentNotesProps {
  db: SqlDatabase | null;
  folders: Folder[];
  onOpenNote: (note: NoteSummary) => void;
}

// The notes changed last, across folders, read each time the list is opened.
export function RecentNotes({ db, folders, onOpenNote }: RecentNotesProps) {
  const { t } = useTranslation();
  const [notes, setNotes] = useState<NoteSummary[] | null>(null);
  const [open, setOpen] = useState(false);
  const toggle = () => {
    setOpen(!open);
    if (!open) recentNotes(db).then(setNotes, () => setNotes([]));
  };
  const folderName = (note: NoteSummary) => folders.find((folder) => folder.id === note.folder_id)?.name ?? '';
  return (
    <div className="mb-2 px-2">
      <button
        type="button"
        aria-expanded={open}
        onClick={toggle}
        className="flex w-full cursor-pointer items-center gap-2 rounded-lg px-2 py-2 text-left text-(--on-surface) hover:bg-(--surface-container-high)"
      >
        <ChevronRight size={16} className={`transition-transform ${open ? 'rotate-90' : ''}`} />
        <Clock size={16} />
        {t('organise.recent')}
      </button>
      {open && notes && (
        <ul aria-label={t('organise.recent')} className="ml-6 flex flex-col">
          {notes.length === 0 && <li className="px-2 py-1 text-sm text-(--on-surface-variant)">{t('organise.recentEmpty')}</li>}
          {notes.map((note) => (
            <li key={note.id}>
              <button
                type="button"
                title={note.title}
                onClick={() => onOpenNote(note)}
                className="flex w-full cursor-pointer items-baseline gap-2 rounded px-2 py-1 text-left text-sm hover:bg-(--surface-container-high)"
              >
                <span className="min-w-0 truncate text-(--on-surface)">{note.title || t('panel.untitledNote')}</span>
                <span className="ml-auto shrink-0 truncate text-xs text-(--on-surface-variant)">{folderName(note)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
