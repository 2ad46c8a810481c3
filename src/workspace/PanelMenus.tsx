import { useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Check, ChevronRight } from 'lucide-react';
import { folderPath, type Folder, type NoteSummary } from '../notes';
import { NOTE_ORDERS, type NoteOrder } from './noteOrder';
import type { WorkspaceSetters } from './workspaceState';

const MENU = 'absolute z-50 flex min-w-[150px] flex-col gap-1 rounded border border-(--outline-variant) bg-(--surface-container-high) p-1 text-sm shadow-lg';
const MENU_ENTRY = 'cursor-pointer rounded px-2 py-1.5 text-left hover:bg-(--surface-container)';

interface FolderMenuProps {
  folder: Folder;
  menuRef: RefObject<HTMLDivElement | null>;
  set: WorkspaceSetters;
  noteOrder: NoteOrder;
  onChooseNoteOrder: (order: NoteOrder) => void;
}

const ORDER_LABELS: Record<NoteOrder, string> = { created: 'organise.sortCreated', title: 'organise.sortTitle', changed: 'organise.sortChanged' };

// A folder's options. Each entry closes the menu; its dialog acts on the folder.
export function FolderMenu({ folder, menuRef, set, noteOrder, onChooseNoteOrder }: FolderMenuProps) {
  const { t } = useTranslation();
  const choose = (open: () => void) => () => {
    open();
    set.openFolderMenu(null);
  };
  return (
    // Just below the folder's own row.
    <div ref={menuRef} role="menu" className={`${MENU} top-10 right-4`}>
      <button
        type="button"
        role="menuitem"
        className={`${MENU_ENTRY} text-(--on-surface)`}
        onClick={choose(() => set.dialog({ kind: 'addNote', folderId: folder.id }))}
      >
        {t('panel.createNote')}
      </button>
      <button
        type="button"
        role="menuitem"
        className={`${MENU_ENTRY} text-(--on-surface)`}
        onClick={choose(() => set.dialog({ kind: 'addFolder', parentId: folder.id }))}
      >
        {t('organise.newFolderInside')}
      </button>
      <button
        type="button"
        role="menuitem"
        className={`${MENU_ENTRY} text-(--on-surface)`}
        onClick={choose(() => {
          set.renameFolderName(folder.name);
          set.dialog({ kind: 'renameFolder', folderId: folder.id });
        })}
      >
        {t('panel.renameFolder')}
      </button>
      <button
        type="button"
        role="menuitem"
        className={`${MENU_ENTRY} text-(--error)`}
        onClick={choose(() => set.dialog({ kind: 'deleteFolder', folderId: folder.id }))}
      >
        {t('panel.deleteFolder')}
      </button>
      <div role="group" aria-label={t('organise.sortBy')} className="border-t border-(--outline-variant) pt-1">
        {NOTE_ORDERS.map((order) => (
          <button
            key={order}
            type="button"
            role="menuitemradio"
            aria-checked={noteOrder === order}
            className={`${MENU_ENTRY} flex w-full items-center justify-between gap-2 text-(--on-surface)`}
            onClick={() => onChooseNoteOrder(order)}
          >
            {t(ORDER_LABELS[order])}
            {noteOrder === order && <Check size={14} />}
          </button>
        ))}
      </div>
    </div>
  );
}

interface NoteMenuProps {
  // Carries the folder it is listed under as `folder_id`.
  note: NoteSummary;
  folders: Folder[];
  menuRef: RefObject<HTMLDivElement | null>;
  set: WorkspaceSetters;
  onMoveNote: (noteId: number, toFolderId: number) => void;
  // Offered for the open note while its text cannot be read.
  onRepair?: () => void;
  onTogglePin: () => void;
}

// A note's options. Its rename and delete dialogs act on it while the menu stays open behind them.
export function NoteMenu({ note, folders, menuRef, set, onMoveNote, onRepair, onTogglePin }: NoteMenuProps) {
  const { t } = useTranslation();
  const [showMoveTargets, setShowMoveTargets] = useState(false);
  const moveTargets = folders.filter((folder) => folder.id !== note.folder_id);
  return (
    <div ref={menuRef} role="menu" className={`${MENU} top-6 right-0`} onClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        role="menuitem"
        className={`${MENU_ENTRY} text-(--on-surface) hover:text-(--inverse-surface)`}
        onClick={() => set.dialog({ kind: 'renameNote', note })}
      >
        {t('panel.renameNote')}
      </button>
      <button type="button" role="menuitem" className={`${MENU_ENTRY} text-(--on-surface)`} onClick={onTogglePin}>
        {t(note.pinned ? 'organise.unpin' : 'organise.pin')}
      </button>
      <button
        type="button"
        role="menuitem"
        className={`${MENU_ENTRY} text-(--on-surface)`}
        onClick={() => {
          set.noteMenuNote(null);
          set.dialog({ kind: 'history', noteId: note.id });
        }}
      >
        {t('history.open')}
      </button>
      <button type="button" role="menuitem" className={`${MENU_ENTRY} text-(--error)`} onClick={() => set.dialog({ kind: 'deleteNote', note })}>
        {t('panel.deleteNote')}
      </button>
      {onRepair && (
        <button type="button" role="menuitem" className={`${MENU_ENTRY} text-(--on-surface)`} onClick={onRepair}>
          {t('panel.repairText')}
        </button>
      )}
      {moveTargets.length > 0 && (
        <button
          type="button"
          role="menuitem"
          aria-haspopup="menu"
          aria-expanded={showMoveTargets}
          className={`${MENU_ENTRY} flex items-center justify-between text-(--on-surface)`}
          onClick={() => setShowMoveTargets((shown) => !shown)}
        >
          {t('panel.moveTo')}
          <ChevronRight size={14} className={showMoveTargets ? 'rotate-90' : ''} />
        </button>
      )}
      {showMoveTargets && (
        <div role="menu" aria-label={t('panel.moveTo')} className="flex max-h-[240px] flex-col gap-1 overflow-y-auto pl-3">
          {moveTargets.map((folder) => (
            <button
              key={folder.id}
              type="button"
              role="menuitem"
              title={folderPath(folders, folder.id)}
              className={`${MENU_ENTRY} max-w-[240px] truncate text-(--on-surface)`}
              onClick={() => onMoveNote(note.id, folder.id)}
            >
              {folderPath(folders, folder.id)}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
