import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronRight, Clock } from 'lucide-react';
import { NoteLinks } from './NoteLinks';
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
        <NoteLinks
          label={t('organise.recent')}
          notes={notes}
          folders={folders}
          onOpenNote={onOpenNote}
          empty={t('organise.recentEmpty')}
          className="ml-6"
        />
      )}
    </div>
  );
}
