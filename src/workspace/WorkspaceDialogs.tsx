import { useTranslation } from 'react-i18next';
import { ConfirmDialog, FormDialog } from '../ui';
import { createFolder, createNote, deleteFolder, deleteNote, type NoteSummary, renameFolder, renameNote } from '../notes';
import type { WorkspaceSetters, WorkspaceState } from './workspaceState';

interface WorkspaceDialogsProps {
  state: WorkspaceState;
  set: WorkspaceSetters;
  // A note just created, for the page to open.
  onNoteCreated?: (note: NoteSummary) => void;
}

// The create, rename and delete dialogs of the folder panel, drawn over the whole window.
export function WorkspaceDialogs({ state, set, onNoteCreated }: WorkspaceDialogsProps) {
  const { t } = useTranslation();

  const submitNewFolder = () => {
    void createFolder(
      state.newFolderName,
      set.newFolderName,
      set.showAddFolderDialog,
      state.folders,
      set.folders,
      set.errorMessage,
      state.db,
    );
  };

  const submitNewNote = () => {
    if (state.addNoteFolderId === null) return;
    void createNote(
      state.newNoteTitle,
      state.addNoteFolderId,
      set.newNoteTitle,
      set.showAddNoteDialog,
      set.errorMessage,
      set.notesByFolder,
      set.expandedFolders,
      state.db,
    ).then((created) => {
      if (created) onNoteCreated?.(created);
    });
  };

  const submitRenameNote = async () => {
    const title = state.renameTitle.trim();
    if (!title) {
      set.errorMessage('Note title cannot be empty');
      return;
    }
    if (!state.noteMenuNote) return;
    try {
      await renameNote(state.db, state.noteMenuNote.id, title, set.notesByFolder);
      set.showRenameNoteDialog(false);
      set.renameTitle('');
      set.noteMenuNote(null);
    } catch {
      set.errorMessage('Failed to rename note');
    }
  };

  const confirmDeleteNote = async () => {
    const note = state.noteMenuNote;
    if (!note) return;
    try {
      await deleteNote(state.db, note.id, note.folder_id, set.notesByFolder, state.selectedNote, set.selectedNote);
      set.showDeleteNoteDialog(false);
      set.noteMenuNote(null);
    } catch {
      set.errorMessage('Failed to delete note');
    }
  };

  const confirmDeleteFolder = () => {
    set.showDeleteFolderDialog(false);
    // Cleared at once, so a confirmation opened while this deletion runs keeps its own folder.
    set.folderToDelete(null);
    if (state.folderToDelete === null) return;
    deleteFolder(
      state.folderToDelete,
      set.folders,
      state.notesByFolder,
      state.folders,
      state.db,
      set.openFolderMenu,
      set.notesByFolder,
      state.selectedNote,
      set.selectedNote,
    ).catch(() => alert('Failed to delete folder'));
  };

  const submitRenameFolder = () => {
    if (state.folderToRename === null) return;
    void renameFolder(
      state.renameFolderName,
      state.folderToRename,
      set.renameFolderName,
      set.showRenameFolderDialog,
      state.folders,
      set.folders,
      set.errorMessage,
      state.db,
    );
  };

  return (
    <>
      {state.showAddFolderDialog && (
        <FormDialog
          title={t('panel.createFolder')}
          value={state.newFolderName}
          placeholder={t('panel.folderName')}
          inputLook="plain"
          error={state.errorMessage}
          confirm="create"
          onChange={set.newFolderName}
          onCancel={() => set.showAddFolderDialog(false)}
          onSubmit={submitNewFolder}
        />
      )}
      {state.showAddNoteDialog && (
        <FormDialog
          title={t('panel.createNote')}
          value={state.newNoteTitle}
          placeholder={t('panel.noteTitle')}
          inputLook="plain"
          error={state.errorMessage}
          confirm="create"
          onChange={set.newNoteTitle}
          onCancel={() => set.showAddNoteDialog(false)}
          onSubmit={submitNewNote}
        />
      )}
      {state.showRenameNoteDialog && (
        <FormDialog
          title={t('panel.renameNote')}
          value={state.renameTitle}
          placeholder={t('panel.noteTitle')}
          inputLook="filled"
          error={state.errorMessage}
          confirm="rename"
          onChange={(title) => {
            set.renameTitle(title);
            set.errorMessage('');
          }}
          onCancel={() => {
            set.showRenameNoteDialog(false);
            set.errorMessage('');
          }}
          onSubmit={() => void submitRenameNote()}
        />
      )}
      {state.showRenameFolderDialog && (
        <FormDialog
          title={t('panel.renameFolder')}
          value={state.renameFolderName}
          placeholder={t('panel.folderName')}
          inputLook="plain"
          error={state.errorMessage}
          confirm="rename"
          onChange={(name) => {
            set.renameFolderName(name);
            set.errorMessage('');
          }}
          onCancel={() => {
            set.showRenameFolderDialog(false);
            set.errorMessage('');
          }}
          onSubmit={submitRenameFolder}
        />
      )}
      {state.showDeleteNoteDialog && (
        <ConfirmDialog
          title={t('panel.deleteNoteConfirm')}
          warning={t('panel.deleteNoteWarning')}
          error={state.errorMessage}
          onCancel={() => set.showDeleteNoteDialog(false)}
          onDelete={() => void confirmDeleteNote()}
        />
      )}
      {state.showDeleteFolderDialog && (
        <ConfirmDialog
          title={t('panel.deleteFolderConfirm')}
          warning={t('panel.deleteFolderWarning')}
          onCancel={() => {
            set.showDeleteFolderDialog(false);
            set.folderToDelete(null);
          }}
          onDelete={confirmDeleteFolder}
        />
      )}
    </>
  );
}
