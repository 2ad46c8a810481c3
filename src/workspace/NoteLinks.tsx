import { useTranslation } from 'react-i18next';
import type { Folder, NoteSummary } from '../notes';

interface NoteLinksProps {
  label: string;
  notes: NoteSummary[];
  folders: Folder[];
  onOpenNote: (note: NoteSummary) => void;
  // Said in place of the list when it holds no note.
  empty?: string;
  className?: string;
}

// Notes from across folders (recent, tagged), each with the name of its folder; a click opens one.
export function NoteLinks({ label, notes, folders, onOpenNote, empty, className = '' }: NoteLinksProps) {
  const { t } = useTranslation();
  const folderName = (note: NoteSummary) => folders.find((folder) => folder.id === note.folder_id)?.name ?? '';
  return (
    <ul aria-label={label} className={`flex flex-col ${className}`}>
      {notes.length === 0 && empty && <li className="px-2 py-1 text-sm text-(--on-surface-variant)">{empty}</li>}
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
  );
}
