import { useState, type Dispatch, type SetStateAction } from 'react';
import type { Folder, Note, NotesByFolder, NoteSummary, SqlDatabase } from '../notes';
import { readExpandedFolders, type ExpandedFolders } from './expandedFolders';

// The one dialog over the page, if any, with what it acts on. The rename and delete-note dialogs
// act on the note whose menu is open, which stays open behind them.
export type WorkspaceDialog =
  // Inside `parentId`, or at the top level.
  | { kind: 'addFolder'; parentId?: number }
  | { kind: 'addNote'; folderId: number }
  | { kind: 'renameFolder'; folderId: number }
  | { kind: 'deleteFolder'; folderId: number }
  | { kind: 'renameNote'; note: NoteSummary }
  | { kind: 'deleteNote'; note: NoteSummary }
  | { kind: 'search' }
  | { kind: 'trash' }
  // Shown by the editor once the note is open.
  | { kind: 'history'; noteId: number };

export interface WorkspaceState {
  folders: Folder[];
  notesByFolder: NotesByFolder;
  db: SqlDatabase | null;
  // Why the workspace could not be read, shown in place of the folder list.
  loadError: string | null;
  selectedNote: Note | null;
  // Kept across restarts.
  expandedFolders: ExpandedFolders;
  // Position in `folders`, not a folder id.
  openFolderMenu: number | null;
  // Carries the folder it is listed under as `folder_id`.
  noteMenuNote: NoteSummary | null;
  dialog: WorkspaceDialog | null;
  // One error line shared by the form dialogs; it and their inputs outlive a cancelled dialog.
  errorMessage: string;
  newFolderName: string;
  newNoteTitle: string;
  renameTitle: string;
  renameFolderName: string;
  panelOpen: boolean;
  // A tag whose chip was clicked in the preview, for the panel to list its notes; a new object
  // for each click, so that the same tag is shown again.
  tagToShow: { tag: string } | null;
}

export const initialWorkspaceState: WorkspaceState = {
  folders: [],
  notesByFolder: {},
  db: null,
  loadError: null,
  selectedNote: null,
  expandedFolders: {},
  openFolderMenu: null,
  noteMenuNote: null,
  dialog: null,
  errorMessage: '',
  newFolderName: '',
  newNoteTitle: '',
  renameTitle: '',
  renameFolderName: '',
  panelOpen: false,
  tagToShow: null,
};

// One setter per slot, each behaving like its own `useState` setter.
export type WorkspaceSetters = {
  [Slot in keyof WorkspaceState]: Dispatch<SetStateAction<WorkspaceState[Slot]>>;
};

export function useWorkspaceState(): [WorkspaceState, WorkspaceSetters] {
  const [state, setState] = useState(() => ({ ...initialWorkspaceState, expandedFolders: readExpandedFolders() }));
  const [set] = useState(() => {
    const slotSetter =
      <Slot extends keyof WorkspaceState>(slot: Slot): Dispatch<SetStateAction<WorkspaceState[Slot]>> =>
      (action) =>
        setState((latest) => ({
          ...latest,
          // No slot holds a function, so a function here is always an updater.
          [slot]:
            typeof action === 'function'
              ? (action as (value: WorkspaceState[Slot]) => WorkspaceState[Slot])(latest[slot])
              : action,
        }));
    const keys = Object.keys(initialWorkspaceState) as (keyof WorkspaceState)[];
    return Object.fromEntries(keys.map((slot) => [slot, slotSetter(slot)])) as WorkspaceSetters;
  });
  return [state, set];
}

// Any dialog or the search palette over the page: menus then stay as they are and the page's
// own shortcuts wait, so keys and presses go to the dialog alone.
export function isDialogOpen(state: WorkspaceState): boolean {
  return state.dialog !== null;
}

// Where Ctrl+N creates a note: beside the open note, or else in the first folder of the panel;
// null when there is no folder to create it in.
export function newNoteFolder(folders: Folder[], openNote: Pick<Note, 'folder_id'> | null): number | null {
  if (openNote && folders.some((folder) => folder.id === openNote.folder_id)) return openNote.folder_id;
  return folders.find((folder) => folder.parent_id === null)?.id ?? null;
}

// The changes the page applies once an operation has succeeded. Each works on the latest lists,
// so that operations overlapping one another keep each other's changes.

// Renames the first listed copy of the note.
export function withNoteRenamed(latest: NotesByFolder, noteId: number, title: string): NotesByFolder {
  const entry = Object.entries(latest).find(([, notes]) => notes.some((note) => note.id === noteId));
  if (!entry) return latest;
  const [folderId, notes] = entry;
  return { ...latest, [folderId]: notes.map((note) => (note.id === noteId ? { ...note, title } : note)) };
}

// The note's text changed at `time` (as SQLite writes it), for lists sorted by last change.
export function withNoteChanged(latest: NotesByFolder, noteId: number, time: string): NotesByFolder {
  const next: NotesByFolder = {};
  for (const [folderId, notes] of Object.entries(latest))
    next[Number(folderId)] = notes.some((note) => note.id === noteId) ? notes.map((note) => (note.id === noteId ? { ...note, date_modified: time } : note)) : notes;
  return next;
}

export function withoutNote(latest: NotesByFolder, folderId: number, noteId: number): NotesByFolder {
  return latest[folderId] ? { ...latest, [folderId]: latest[folderId].filter((note) => note.id !== noteId) } : latest;
}

// Pinned notes first, then oldest first: ids grow with creation.
const listedBefore = (a: NoteSummary, b: NoteSummary) => (b.pinned ?? 0) - (a.pinned ?? 0) || a.id - b.id;

// A moved note goes in at its place in the list, and nothing is read again.
export function withNoteMoved(latest: NotesByFolder, noteId: number, toFolderId: number): NotesByFolder {
  const moved = Object.values(latest)
    .flat()
    .find((note) => note.id === noteId);
  if (!moved) return latest;
  const next: NotesByFolder = {};
  for (const [folderId, notes] of Object.entries(latest)) next[Number(folderId)] = notes.filter((note) => note.id !== noteId);
  const target = next[toFolderId] ?? [];
  const at = target.findIndex((note) => listedBefore(moved, note) < 0);
  const placed = { ...moved, folder_id: toFolderId };
  next[toFolderId] = at === -1 ? [...target, placed] : [...target.slice(0, at), placed, ...target.slice(at)];
  return next;
}
