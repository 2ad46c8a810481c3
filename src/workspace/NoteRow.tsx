import { useEffect, useRef, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { EllipsisVertical, Pin } from 'lucide-react';
import { pinNote, repairNoteText, type NoteSummary } from '../notes';
import { keepFocusThroughPress, useMenuDismiss } from '../ui';
import { NoteMenu } from './PanelMenus';
import { isDialogOpen, type WorkspaceSetters, type WorkspaceState } from './workspaceState';

export interface NoteRowProps {
  note: NoteSummary;
  folderId: number;
  state: WorkspaceState;
  set: WorkspaceSetters;
  onOpenNote: (note: NoteSummary) => void;
  onMoveNote: (noteId: number, toFolderId: number) => void;
  // The note being dragged, if any.
  dragged: RefObject<NoteSummary | null>;
}

export function NoteRow({ note, folderId, state, set, onOpenNote, onMoveNote, dragged }: NoteRowProps) {
  const { t } = useTranslation();
  const selected = state.selectedNote?.id === note.id;
  const menuOpen = state.noteMenuNote?.id === note.id;
  const menuRef = useRef<HTMLDivElement>(null);
  const optionsButton = useRef<HTMLButtonElement>(null);

  // The rename and delete dialogs act on this menu's note, so it stays open while they show.
  useMenuDismiss(menuRef, () => set.noteMenuNote(null), { enabled: menuOpen && !isDialogOpen(state), trigger: optionsButton });

  // The open note's record takes the repaired text, which the editor then loads.
  const repair = () => {
    set.noteMenuNote(null);
    repairNoteText(state.db, note.id).then(
      (content) => set.selectedNote((latest) => (latest?.id === note.id ? { ...latest, content } : latest)),
      () => alert('Failed to repair note'),
    );
  };

  // The folder's notes are read again, in their new order.
  const togglePin = () => {
    set.noteMenuNote(null);
    pinNote(state.db, { ...note, folder_id: folderId }, !note.pinned).then(
      (notes) => set.notesByFolder((latest) => ({ ...latest, [folderId]: notes })),
      () => alert('Failed to pin note'),
    );
  };

  // A note opened from the search may sit far down a long list.
  const rowRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (selected) rowRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);
  return (
    <div
      ref={rowRef}
      aria-current={selected || undefined}
      className={`group relative mb-2 flex cursor-pointer items-start justify-between rounded py-2 pr-2 pl-3 text-sm ${
        selected
          ? 'bg-(--primary-container) text-(--on-primary-container)'
          : 'text-(--on-surface-variant) hover:bg-(--surface-container-high) hover:text-(--on-surface)'
      }`}
      draggable
      onDragStart={(event) => {
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', note.title);
        dragged.current = { ...note, folder_id: folderId };
      }}
      onDragEnd={() => {
        dragged.current = null;
      }}
      onMouseDown={keepFocusThroughPress}
      onClick={() => onOpenNote(note)}
    >
      {note.pinned ? <Pin size={14} aria-label={t('organise.pinned')} className="mt-0.5 mr-1.5 shrink-0" /> : null}
      <span className="min-w-0 flex-1 break-words">{note.title || t('panel.untitledNote')}</span>
      <button
        ref={optionsButton}
        type="button"
        aria-label={t('panel.noteOptions')}
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        className="ml-2 flex h-5 shrink-0 cursor-pointer items-center text-(--on-surface) opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
        onClick={(event) => {
          event.stopPropagation();
          if (menuOpen) {
            set.noteMenuNote(null);
            return;
          }
          set.noteMenuNote({ ...note, folder_id: folderId });
          set.renameTitle(note.title);
        }}
      >
        <EllipsisVertical size={16} fill="currentColor" />
      </button>
      {menuOpen && state.noteMenuNote && (
        <NoteMenu
          note={state.noteMenuNote}
          folders={state.folders}
          menuRef={menuRef}
          set={set}
          onMoveNote={onMoveNote}
          onRepair={selected && state.selectedNote?.content === null ? repair : undefined}
          onTogglePin={togglePin}
        />
      )}
    </div>
  );
}
