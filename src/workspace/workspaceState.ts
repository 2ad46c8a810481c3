import { useState, type Dispatch, type SetStateAction } from 'react';
import type { Folder, Note, NotesByFolder, NoteSummary, SqlDatabase } from '../notes';

export interface WorkspaceState {
  folders: Folder[];
  notesByFolder: NotesByFolder;
  db: SqlDatabase | null;
  // Why the workspace could not be read, shown in place of the folder list.
  loadError: string | null;
  selectedNote: Note | null;
  expandedFolders: Record<number, boolean>;
  // Position in `folders`, not a folder id.
  openFolderMenu: number | null;
  // Carries the folder it is listed under as `folder_id`; the rename and delete-note dialogs act on it.
  noteMenuNote: NoteSummary | null;
  // One error line shared by the form dialogs.
  errorMessage: string;
  newFolderName: string;
  newNoteTitle: string;
  renameTitle: string;
  showAddFolderDialog: boolean;
  showAddNoteDialog: boolean;
  addNoteFolderId: number | null;
  showRenameNoteDialog: boolean;
  showDeleteNoteDialog: boolean;
  showDeleteFolderDialog: boolean;
  folderToDelete: number | null;
  showRenameFolderDialog: boolean;
  renameFolderName: string;
  folderToRename: number | null;
  panelOpen: boolean;
  showSearch: boolean;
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
  errorMessage: '',
  newFolderName: '',
  newNoteTitle: '',
  renameTitle: '',
  showAddFolderDialog: false,
  showAddNoteDialog: false,
  addNoteFolderId: null,
  showRenameNoteDialog: false,
  showDeleteNoteDialog: false,
  showDeleteFolderDialog: false,
  folderToDelete: null,
  showRenameFolderDialog: false,
  renameFolderName: '',
  folderToRename: null,
  panelOpen: false,
  showSearch: false,
};

// One setter per slot, each behaving like its own `useState` setter.
export type WorkspaceSetters = {
  [Slot in keyof WorkspaceState]: Dispatch<SetStateAction<WorkspaceState[Slot]>>;
};

export function useWorkspaceState(): [WorkspaceState, WorkspaceSetters] {
  const [state, setState] = useState(initialWorkspaceState);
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
  return (
    state.showAddFolderDialog ||
    state.showAddNoteDialog ||
    state.showRenameNoteDialog ||
    state.showDeleteNoteDialog ||
    state.showDeleteFolderDialog ||
    state.showRenameFolderDialog ||
    state.showSearch
  );
}

// Where Ctrl+N creates a note: beside the open note, or else in the first folder; null when
// there is no folder to create it in.
export function newNoteFolder(folders: Folder[], openNote: Pick<Note, 'folder_id'> | null): number | null {
  if (openNote && folders.some((folder) => folder.id === openNote.folder_id)) return openNote.folder_id;
  return folders[0]?.id ?? null;
}
