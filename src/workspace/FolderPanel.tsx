import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { ChevronDown, ChevronRight, EllipsisVertical, Folder as FolderIcon, Menu, Search, X } from 'lucide-react';
import { NoteList } from './NoteList';
import { type Folder, moveNote, type NoteSummary } from '../notes';
import { useMenuDismiss } from '../ui';
import { isDialogOpen, type WorkspaceSetters, type WorkspaceState } from './workspaceState';

interface PanelProps {
  state: WorkspaceState;
  set: WorkspaceSetters;
  onOpenNote: (note: NoteSummary) => void;
}

// What the rows below the panel share: moving a note and the note being dragged, if any.
interface RowProps extends PanelProps {
  onMoveNote: (noteId: number, toFolderId: number) => void;
  dragged: RefObject<NoteSummary | null>;
}

const MENU = 'absolute z-50 flex min-w-[150px] flex-col gap-1 rounded border border-(--outline-variant) bg-(--surface-container-high) p-1 text-sm shadow-lg';
const MENU_ENTRY = 'cursor-pointer rounded px-2 py-1.5 text-left hover:bg-(--surface-container)';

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
  const scrollRef = useRef<HTMLDivElement>(null);

  useMenuDismiss(menuRef, () => set.openFolderMenu(null), {
    enabled: openFolderMenu !== null && !isDialogOpen(state),
    trigger: menuTrigger,
  });

  // A menu still open on the moved note would act on the folder it has left.
  const onMoveNote = (noteId: number, toFolderId: number) => {
    set.noteMenuNote((latest) => (latest?.id === noteId ? null : latest));
    moveNote(db, noteId, toFolderId, set.notesByFolder, set.expandedFolders, set.selectedNote).catch(() =>
      alert('Failed to move note'),
    );
  };

  const menuFolder = openFolderMenu === null ? undefined : folders[openFolderMenu];

  return (
    <aside
      className={`fixed top-0 z-40 ml-[80px] flex h-screen w-[288px] flex-col overflow-hidden border-r border-(--outline-variant) bg-(--surface-container-lowest) transition-[left] duration-300 ease-in-out md:left-0 ${
        // Closed (on a narrow window only), it goes wholly off screen, its 80 px margin for the
        // rail included, so that no edge of it is left over the editor.
        panelOpen ? 'left-0' : '-left-[368px]'
      }`}
    >
      <div className="flex items-center justify-between border-b border-(--outline-variant) p-4">
        <h2 className="text-xl font-semibold">{t('panel.folders')}</h2>
        {db && (
          <button
            type="button"
            aria-label={t('search.open')}
            className="cursor-pointer rounded-lg p-1 text-(--on-surface-variant) hover:bg-(--surface-container-high) hover:text-(--on-surface)"
            onClick={() => set.showSearch(true)}
          >
            <Search size={20} />
          </button>
        )}
      </div>
      <div ref={scrollRef} className="flex-1 overflow-x-hidden overflow-y-auto">
        {loadError !== null ? (
          <LoadFailure error={loadError} />
        ) : (
          <>
            <button
              type="button"
              className="m-4 flex w-[240px] items-center justify-start gap-4 rounded-lg bg-(--primary-container) px-4 py-2 font-medium text-(--on-primary-container) transition-colors duration-150 hover:bg-(--primary) hover:text-(--on-primary)"
              onClick={() => set.showAddFolderDialog(true)}
            >
              <FolderIcon size={16} />
              {t('panel.addFolder')}
            </button>
            <div className="relative flex flex-col gap-1 px-2">
              {folders.map((folder, position) => (
                <FolderBlock
                  key={folder.id}
                  folder={folder}
                  position={position}
                  isLast={position === folders.length - 1}
                  state={state}
                  set={set}
                  onOpenNote={onOpenNote}
                  onMoveNote={onMoveNote}
                  dragged={dragged}
                  menuTrigger={menuTrigger}
                  scrollRef={scrollRef}
                />
              ))}
              {menuFolder && openFolderMenu !== null && (
                <div ref={menuRef} role="menu" className={`${MENU} right-4`} style={{ top: openFolderMenu * 40 + 56 }}>
                  <button
                    type="button"
                    role="menuitem"
                    className={`${MENU_ENTRY} text-(--on-surface)`}
                    onClick={() => {
                      set.addNoteFolderId(menuFolder.id);
                      set.showAddNoteDialog(true);
                      set.openFolderMenu(null);
                    }}
                  >
                    {t('panel.createNote')}
                  </button>
                  <button
                    type="button"
                    role="menuitem"
                    className={`${MENU_ENTRY} text-(--on-surface)`}
                    onClick={() => {
                      set.folderToRename(menuFolder.id);
                      set.renameFolderName(menuFolder.name);
                      set.showRenameFolderDialog(true);
                      set.openFolderMenu(null);
                    }}
                  >
                    {t('panel.renameFolder')}
                  </button>
                  <button
                    type="button"
                    role="menuitem"
                    className={`${MENU_ENTRY} text-(--error)`}
                    onClick={() => {
                      set.folderToDelete(menuFolder.id);
                      set.showDeleteFolderDialog(true);
                      set.openFolderMenu(null);
                    }}
                  >
                    {t('panel.deleteFolder')}
                  </button>
                </div>
              )}
            </div>
          </>
        )}
      </div>
    </aside>
  );
}

interface FolderBlockProps extends RowProps {
  folder: Folder;
  position: number;
  isLast: boolean;
  // Set to this folder's options button when it opens the menu.
  menuTrigger: RefObject<HTMLButtonElement | null>;
  scrollRef: RefObject<HTMLDivElement | null>;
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

function FolderBlock({ folder, position, isLast, state, set, onOpenNote, onMoveNote, dragged, menuTrigger, scrollRef }: FolderBlockProps) {
  const { t } = useTranslation();
  const expanded = state.expandedFolders[folder.id] ?? false;
  const notes = state.notesByFolder[folder.id];
  const Chevron = expanded ? ChevronDown : ChevronRight;
  // A note dragged from another folder is over this row.
  const [dropping, setDropping] = useState(false);
  const accepts = () => dragged.current !== null && dragged.current.folder_id !== folder.id;
  return (
    <div className={`flex flex-col gap-1 pb-1 ${isLast ? '' : 'border-b border-(--primary)'}`}>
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
        <NoteList notes={notes} selectedId={state.selectedNote?.id ?? null} scrollRef={scrollRef}>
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

interface NoteRowProps extends RowProps {
  note: NoteSummary;
  folderId: number;
}

function NoteRow({ note, folderId, state, set, onOpenNote, onMoveNote, dragged }: NoteRowProps) {
  const { t } = useTranslation();
  const selected = state.selectedNote?.id === note.id;
  const menuOpen = state.noteMenuNote?.id === note.id;
  const menuRef = useRef<HTMLDivElement>(null);
  const optionsButton = useRef<HTMLButtonElement>(null);
  const [showMoveTargets, setShowMoveTargets] = useState(false);
  const moveTargets = state.folders.filter((folder) => folder.id !== folderId);

  // The rename and delete dialogs act on this menu's note, so it stays open while they show.
  useMenuDismiss(menuRef, () => set.noteMenuNote(null), { enabled: menuOpen && !isDialogOpen(state), trigger: optionsButton });
  useEffect(() => {
    if (!menuOpen) setShowMoveTargets(false);
  }, [menuOpen]);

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
      onClick={() => onOpenNote(note)}
    >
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
      {menuOpen && (
        <div ref={menuRef} role="menu" className={`${MENU} top-6 right-0`} onClick={(event) => event.stopPropagation()}>
          <button
            type="button"
            role="menuitem"
            className={`${MENU_ENTRY} text-(--on-surface) hover:text-(--inverse-surface)`}
            onClick={() => set.showRenameNoteDialog(true)}
          >
            {t('panel.renameNote')}
          </button>
          <button type="button" role="menuitem" className={`${MENU_ENTRY} text-(--error)`} onClick={() => set.showDeleteNoteDialog(true)}>
            {t('panel.deleteNote')}
          </button>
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
                  title={folder.name}
                  className={`${MENU_ENTRY} max-w-[240px] truncate text-(--on-surface)`}
                  onClick={() => onMoveNote(note.id, folder.id)}
                >
                  {folder.name}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
