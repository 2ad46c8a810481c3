import { useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, EllipsisVertical } from 'lucide-react';
import type { Folder } from '../notes';
import { NoteList } from './NoteList';
import { NoteRow, type NoteRowProps } from './NoteRow';
import { sortNotes, type NoteOrder } from './noteOrder';

interface FolderRowProps extends Omit<NoteRowProps, 'note' | 'folderId'> {
  folder: Folder;
  position: number;
  isLast: boolean;
  // Set to this folder's options button when it opens the menu.
  menuTrigger: RefObject<HTMLButtonElement | null>;
  scrollRef: RefObject<HTMLDivElement | null>;
  noteOrder?: NoteOrder;
}

// A folder with its notes below it when expanded; a note dragged from another folder drops here.
export function FolderRow({ folder, position, isLast, state, set, onOpenNote, onMoveNote, dragged, menuTrigger, scrollRef, noteOrder }: FolderRowProps) {
  const { t } = useTranslation();
  const expanded = state.expandedFolders[folder.id] ?? false;
  const notes = state.notesByFolder[folder.id];
  const Chevron = expanded ? ChevronDown : ChevronRight;
  // A note dragged from another folder is over this row.
  const [dropping, setDropping] = useState(false);
  const accepts = () => dragged.current !== null && dragged.current.folder_id !== folder.id;
  return (
    <div data-folder-id={folder.id} className={`flex flex-col gap-1 pb-1 ${isLast ? '' : 'border-b border-(--primary)'}`}>
      <div
        title={folder.name}
        className={`group flex items-center justify-between overflow-hidden rounded-lg bg-(--surface-dim) p-2 font-medium whitespace-nowrap ${
          dropping ? 'ring-2 ring-(--primary) ring-inset' : ''
        }`}
        onDragOver={(event) => {
          if (!accepts()) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'move';
          setDropping(true);
        }}
        onDragLeave={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropping(false);
        }}
        onDrop={(event) => {
          setDropping(false);
          if (!accepts()) return;
          event.preventDefault();
          onMoveNote(dragged.current!.id, folder.id);
        }}
      >
        <div
          className="flex min-w-0 flex-1 cursor-pointer items-center"
          onClick={() => set.expandedFolders((latest) => ({ ...latest, [folder.id]: !latest[folder.id] }))}
        >
          <Chevron size={16} fill="currentColor" className="mr-2 shrink-0 text-(--primary)" />
          <span className="truncate text-(--on-surface)">{folder.name}</span>
        </div>
        <button
          type="button"
          aria-label={t('panel.folderOptions')}
          aria-haspopup="menu"
          aria-expanded={state.openFolderMenu === position}
          data-folder-options={position}
          className="shrink-0 cursor-pointer text-(--on-background) opacity-0 transition-opacity duration-150 group-hover:opacity-100 focus-visible:opacity-100"
          onClick={(event) => {
            menuTrigger.current = event.currentTarget;
            set.openFolderMenu((open) => (open === position ? null : position));
          }}
        >
          <EllipsisVertical size={16} fill="currentColor" />
        </button>
      </div>
      {expanded && notes && (
        <NoteList notes={sortNotes(notes, noteOrder)} selectedId={state.selectedNote?.id ?? null} scrollRef={scrollRef}>
          {(note) => (
            <NoteRow
              key={note.id}
              note={note}
              folderId={folder.id}
              state={state}
              set={set}
              onOpenNote={onOpenNote}
              onMoveNote={onMoveNote}
              dragged={dragged}
            />
          )}
        </NoteList>
      )}
    </div>
  );
}
