import { useMemo, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, EllipsisVertical } from 'lucide-react';
import { folderMoveProblem, type Folder } from '../notes';
import { NoteList } from './NoteList';
import { NoteRow, type NoteRowProps } from './NoteRow';
import { FolderMenu } from './PanelMenus';
import { sortNotes, type NoteOrder } from './noteOrder';

export interface FolderRowProps extends Omit<NoteRowProps, 'note' | 'folderId'> {
  folder: Folder;
  // 0 for a top-level folder.
  depth: number;
  isLast: boolean;
  // Parent id to the folders directly inside it.
  childFolders: ReadonlyMap<number | null, Folder[]>;
  // Folder id to its position in `state.folders`, which names the open folder menu.
  positions: ReadonlyMap<number, number>;
  // The folder being dragged, if any.
  draggedFolder: RefObject<Folder | null>;
  onMoveFolder: (folderId: number, toParentId: number | null) => void;
  // Set to this folder's options button when it opens the menu.
  menuTrigger: RefObject<HTMLButtonElement | null>;
  menuRef: RefObject<HTMLDivElement | null>;
  scrollRef: RefObject<HTMLDivElement | null>;
  noteOrders: Record<number, NoteOrder>;
  onChooseNoteOrder: (folderId: number, order: NoteOrder) => void;
}

// A folder with, when expanded, the folders inside it and then its notes. A note dragged from
// another folder drops here, as does a folder from anywhere but inside this one.
export function FolderRow(props: FolderRowProps) {
  const { folder, depth, isLast, childFolders, positions, draggedFolder, onMoveFolder, menuTrigger, menuRef, scrollRef, noteOrders, onChooseNoteOrder } =
    props;
  const { state, set, onOpenNote, onMoveNote, dragged } = props;
  const { t } = useTranslation();
  const expanded = state.expandedFolders[folder.id] ?? false;
  const notes = state.notesByFolder[folder.id];
  const noteOrder = noteOrders[folder.id];
  const sortedNotes = useMemo(() => (notes ? sortNotes(notes, noteOrder) : undefined), [notes, noteOrder]);
  const children = childFolders.get(folder.id) ?? [];
  const position = positions.get(folder.id) ?? -1;
  const Chevron = expanded ? ChevronDown : ChevronRight;
  // Something this folder can take is over its row.
  const [dropping, setDropping] = useState(false);
  const accepts = () => {
    if (dragged.current) return dragged.current.folder_id !== folder.id;
    if (!draggedFolder.current) return false;
    // A name taken here is refused on the drop, with the message.
    const problem = folderMoveProblem(state.folders, draggedFolder.current.id, folder.id);
    return problem === null || problem === 'nameTaken';
  };
  return (
    <div data-folder-id={folder.id} className={`relative flex flex-col gap-1 pb-1 ${isLast || depth > 0 ? '' : 'border-b border-(--primary)'}`}>
      <div
        title={folder.name}
        data-folder-row={folder.id}
        draggable
        className={`group flex items-center justify-between overflow-hidden rounded-lg bg-(--surface-dim) p-2 font-medium whitespace-nowrap ${
          dropping ? 'ring-2 ring-(--primary) ring-inset' : ''
        }`}
        onDragStart={(event) => {
          event.dataTransfer.effectAllowed = 'move';
          event.dataTransfer.setData('text/plain', folder.name);
          draggedFolder.current = folder;
        }}
        onDragEnd={() => {
          draggedFolder.current = null;
        }}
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
          if (dragged.current) onMoveNote(dragged.current.id, folder.id);
          else if (draggedFolder.current) onMoveFolder(draggedFolder.current.id, folder.id);
        }}
      >
        <div
          aria-expanded={expanded}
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
      {state.openFolderMenu === position && (
        <FolderMenu
          folder={folder}
          menuRef={menuRef}
          set={set}
          noteOrder={noteOrder ?? 'created'}
          onChooseNoteOrder={(order) => {
            onChooseNoteOrder(folder.id, order);
            set.openFolderMenu(null);
          }}
        />
      )}
      {expanded && children.length > 0 && (
        <div className="ml-4 flex flex-col gap-1">
          {children.map((child, index) => (
            <FolderRow key={child.id} {...props} folder={child} depth={depth + 1} isLast={index === children.length - 1} />
          ))}
        </div>
      )}
      {expanded && sortedNotes && (
        <NoteList notes={sortedNotes} selectedId={state.selectedNote?.id ?? null} scrollRef={scrollRef}>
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
