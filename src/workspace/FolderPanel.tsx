import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Folder as FolderIcon, Menu, Search, Trash2, X } from 'lucide-react';
import { folderMoveProblem, foldersByParent, moveFolder, moveNote, type Folder, type NoteSummary } from '../notes';
import { useMenuDismiss } from '../ui';
import { FolderRow } from './FolderRow';
import { RecentNotes } from './RecentNotes';
import { TagList } from './TagList';
import { useNoteOrders } from './noteOrder';
import { isDialogOpen, withNoteMoved, type WorkspaceSetters, type WorkspaceState } from './workspaceState';

interface PanelProps {
  state: WorkspaceState;
  set: WorkspaceSetters;
  onOpenNote: (note: NoteSummary) => void;
}

// Slides the panel in and out on narrow windows; wide windows always show the panel.
export function PanelMenuButton({ panelOpen, set }: { panelOpen: boolean; set: WorkspaceSetters }) {
  const { t } = useTranslation();
  const Icon = panelOpen ? X : Menu;
  return (
    <button
      type="button"
      aria-label={t(panelOpen ? 'panel.closeMenu' : 'panel.openMenu')}
      className="fixed top-4 left-4 z-50 rounded-lg bg-(--primary) p-2 text-(--on-primary) md:hidden"
      onClick={() => set.panelOpen((open) => !open)}
    >
      <Icon size={24} strokeWidth={2} />
    </button>
  );
}

export function FolderPanel({ state, set, onOpenNote }: PanelProps) {
  const { t } = useTranslation();
  const { folders, openFolderMenu, panelOpen, db, loadError } = state;
  const menuRef = useRef<HTMLDivElement>(null);
  const menuTrigger = useRef<HTMLButtonElement>(null);
  const dragged = useRef<NoteSummary | null>(null);
  const draggedFolder = useRef<Folder | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [noteOrders, chooseNoteOrder] = useNoteOrders();
  const childFolders = useMemo(() => foldersByParent(folders), [folders]);
  const positions = useMemo(() => new Map(folders.map((folder, position) => [folder.id, position])), [folders]);
  const topFolders = childFolders.get(null) ?? [];

  useMenuDismiss(menuRef, () => set.openFolderMenu(null), {
    enabled: openFolderMenu !== null && !isDialogOpen(state),
    trigger: menuTrigger,
  });

  // A menu still open on the moved note would act on the folder it has left. The open note keeps
  // its text and follows the move; the folder it went to is expanded to show it there.
  const onMoveNote = (noteId: number, toFolderId: number) => {
    set.noteMenuNote((latest) => (latest?.id === noteId ? null : latest));
    moveNote(db, noteId, toFolderId).then(
      () => {
        set.notesByFolder((latest) => withNoteMoved(latest, noteId, toFolderId));
        set.expandedFolders((latest) => ({ ...latest, [toFolderId]: true }));
        set.selectedNote((latest) => (latest?.id === noteId ? { ...latest, folder_id: toFolderId } : latest));
      },
      () => alert('Failed to move note'),
    );
  };

  // The folder goes with everything inside it; the folder it went into opens to show it there.
  const onMoveFolder = (folderId: number, toParentId: number | null) => {
    set.openFolderMenu(null);
    moveFolder(db, folders, folderId, toParentId).then(
      () => {
        set.folders((latest) => latest.map((folder) => (folder.id === folderId ? { ...folder, parent_id: toParentId } : folder)));
        if (toParentId !== null) set.expandedFolders((latest) => ({ ...latest, [toParentId]: true }));
      },
      (error: unknown) => alert(error instanceof Error ? error.message : 'Failed to move folder'),
    );
  };

  // A folder dragged onto the panel's top becomes a top-level folder.
  const [droppingOnTop, setDroppingOnTop] = useState(false);
  const topAccepts = () => draggedFolder.current !== null && folderMoveProblem(folders, draggedFolder.current.id, null) !== 'alreadyThere';

  return (
    <aside
      className={`fixed top-0 z-40 ml-[80px] flex h-screen w-[288px] flex-col overflow-hidden border-r border-(--outline-variant) bg-(--surface-container-lowest) transition-[left] duration-300 ease-in-out md:left-0 ${
        // Closed (on a narrow window only), it goes wholly off screen, its 80 px margin for the
        // rail included, so that no edge of it is left over the editor.
        panelOpen ? 'left-0' : '-left-[368px]'
      }`}
    >
      <div
        data-panel-top
        className={`flex items-center justify-between border-b border-(--outline-variant) p-4 ${droppingOnTop ? 'ring-2 ring-(--primary) ring-inset' : ''}`}
        onDragOver={(event) => {
          if (!topAccepts()) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'move';
          setDroppingOnTop(true);
        }}
        onDragLeave={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDroppingOnTop(false);
        }}
        onDrop={(event) => {
          setDroppingOnTop(false);
          if (!topAccepts()) return;
          event.preventDefault();
          onMoveFolder(draggedFolder.current!.id, null);
        }}
      >
        <h2 className="text-xl font-semibold">{t('panel.folders')}</h2>
        {db && (
          <button
            type="button"
            aria-label={t('search.open')}
            className="cursor-pointer rounded-lg p-1 text-(--on-surface-variant) hover:bg-(--surface-container-high) hover:text-(--on-surface)"
            onClick={() => set.dialog({ kind: 'search' })}
          >
            <Search size={20} />
          </button>
        )}
      </div>
      <div ref={scrollRef} className="flex-1 overflow-x-hidden overflow-y-auto">
        {loadError !== null ? (
          <LoadFailure error={loadError} />
        ) : (
          <div data-panel-content>
            <button
              type="button"
              className="m-4 flex w-[240px] items-center justify-start gap-4 rounded-lg bg-(--primary-container) px-4 py-2 font-medium text-(--on-primary-container) transition-colors duration-150 hover:bg-(--primary) hover:text-(--on-primary)"
              onClick={() => set.dialog({ kind: 'addFolder' })}
            >
              <FolderIcon size={16} />
              {t('panel.addFolder')}
            </button>
            {db && (
              <RecentNotes
                db={db}
                folders={folders}
                onOpenNote={onOpenNote}
              />
            )}
            {db && (
              <TagList
                db={db}
                folders={folders}
                tagToShow={state.tagToShow}
                notesByFolder={state.notesByFolder}
                onOpenNote={(note) => {
                  set.expandedFolders((latest) => ({ ...latest, [note.folder_id]: true }));
                  onOpenNote(note);
                }}
              />
            )}
            <div className="relative flex flex-col gap-1 px-2">
              {topFolders.map((folder, index) => (
                <FolderRow
                  key={folder.id}
                  folder={folder}
                  depth={0}
                  isLast={index === topFolders.length - 1}
                  childFolders={childFolders}
                  positions={positions}
                  state={state}
                  set={set}
                  onOpenNote={onOpenNote}
                  onMoveNote={onMoveNote}
                  dragged={dragged}
                  draggedFolder={draggedFolder}
                  onMoveFolder={onMoveFolder}
                  menuTrigger={menuTrigger}
                  menuRef={menuRef}
                  scrollRef={scrollRef}
                  noteOrders={noteOrders}
                  onChooseNoteOrder={chooseNoteOrder}
                />
              ))}
            </div>
          </div>
        )}
      </div>
      {db && (
        <button
          type="button"
          className="flex items-center gap-3 border-t border-(--outline-variant) px-6 py-3 text-left text-sm text-(--on-surface-variant) hover:bg-(--surface-container-high) hover:text-(--on-surface)"
          onClick={() => set.dialog({ kind: 'trash' })}
        >
          <Trash2 size={16} />
          {t('trash.title')}
        </button>
      )}
    </aside>
  );
}

// Shown instead of the folder list when the workspace could not be read: the notes may still be
// in the file, so nothing here invites the user to start over or writes to it.
function LoadFailure({ error }: { error: string }) {
  const { t } = useTranslation();
  return (
    <div role="alert" className="m-4 rounded-lg border border-(--error) bg-(--error-container) p-4 text-sm text-(--on-error-container)">
      <p className="font-semibold">{t('workspace.notLoaded')}</p>
      <p className="mt-2">{t('workspace.notLoadedDetail')}</p>
      <p className="mt-2 font-mono text-xs break-words">{error}</p>
    </div>
  );
}
