import { useTranslation } from 'react-i18next';
import { createFolder, createNote, folderWithDescendants, type NoteSummary, readWorkspace, renameFolder, renameNote, trashFolder, trashNote } from '../notes';
import { TrashDialog } from '../trash';
import { AS_TEXT, ConfirmDialog, FormDialog } from '../ui';
import { withNoteRenamed, withoutNote, type WorkspaceSetters, type WorkspaceState } from './workspaceState';

interface WorkspaceDialogsProps {
  state: WorkspaceState;
  set: WorkspaceSetters;
  // A note just created, for the page to open.
  onNoteCreated?: (note: NoteSummary) => void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// The create, rename and delete dialogs of the folder panel, drawn over the whole window. Each
// runs its operation and applies what it changed; a failure stays in the dialog's error line.
export function WorkspaceDialogs({ state, set, onNoteCreated }: WorkspaceDialogsProps) {
  const { t } = useTranslation();
  const { dialog, db } = state;
  const close = () => set.dialog(null);
  const showError = (error: unknown) => set.errorMessage(messageOf(error));

  switch (dialog?.kind) {
    case 'addFolder': {
      const parentId = dialog.parentId ?? null;
      const parent = state.folders.find((folder) => folder.id === parentId);
      return (
        <FormDialog
          title={parent ? t('organise.createFolderInside', { name: parent.name, ...AS_TEXT }) : t('panel.createFolder')}
          value={state.newFolderName}
          placeholder={t('panel.folderName')}
          inputLook="plain"
          error={state.errorMessage}
          confirm="create"
          onChange={set.newFolderName}
          onCancel={close}
          onSubmit={() =>
            void createFolder(db, state.newFolderName, parentId).then((folder) => {
              set.folders((latest) => [...latest, folder]);
              if (parentId !== null) set.expandedFolders((latest) => ({ ...latest, [parentId]: true }));
              set.newFolderName('');
              set.errorMessage('');
              close();
            }, showError)
          }
        />
      );
    }
    case 'addNote': {
      const { folderId } = dialog;
      return (
        <FormDialog
          title={t('panel.createNote')}
          value={state.newNoteTitle}
          placeholder={t('panel.noteTitle')}
          inputLook="plain"
          error={state.errorMessage}
          confirm="create"
          onChange={set.newNoteTitle}
          onCancel={close}
          onSubmit={() =>
            void createNote(db, folderId, state.newNoteTitle).then(({ notes, created }) => {
              set.notesByFolder((latest) => ({ ...latest, [folderId]: notes }));
              set.expandedFolders((latest) => ({ ...latest, [folderId]: true }));
              set.newNoteTitle('');
              set.errorMessage('');
              close();
              if (created) onNoteCreated?.(created);
            }, showError)
          }
        />
      );
    }
    case 'renameNote': {
      const { note } = dialog;
      const submit = () => {
        const title = state.renameTitle.trim();
        if (!title) {
          set.errorMessage('Note title cannot be empty');
          return;
        }
        void renameNote(db, note.id, title).then(() => {
          set.notesByFolder((latest) => withNoteRenamed(latest, note.id, title));
          close();
          set.renameTitle('');
          set.noteMenuNote(null);
        }, showError);
      };
      return (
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
            close();
            set.errorMessage('');
          }}
          onSubmit={submit}
        />
      );
    }
    case 'renameFolder': {
      const { folderId } = dialog;
      return (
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
            close();
            set.errorMessage('');
          }}
          onSubmit={() =>
            void renameFolder(db, state.folders, folderId, state.renameFolderName).then((name) => {
              set.folders((latest) => latest.map((folder) => (folder.id === folderId ? { ...folder, name } : folder)));
              set.renameFolderName('');
              set.errorMessage('');
              close();
            }, showError)
          }
        />
      );
    }
    case 'deleteNote': {
      const { note } = dialog;
      return (
        <ConfirmDialog
          title={t('panel.deleteNoteConfirm')}
          warning={t('trash.noteWarning')}
          error={state.errorMessage}
          onCancel={close}
          onDelete={() =>
            void trashNote(db, note.id).then(() => {
              set.notesByFolder((latest) => withoutNote(latest, note.folder_id, note.id));
              set.selectedNote((latest) => (latest?.id === note.id ? null : latest));
              close();
              set.noteMenuNote(null);
            }, showError)
          }
        />
      );
    }
    case 'deleteFolder': {
      const { folderId } = dialog;
      return (
        <ConfirmDialog
          title={t('panel.deleteFolderConfirm')}
          warning={t('trash.folderWarning')}
          onCancel={close}
          onDelete={() => {
            // Closed at once, so a confirmation opened while this deletion runs keeps its own folder.
            close();
            trashFolder(db, folderId).then(
              () => {
                const gone = folderWithDescendants(state.folders, folderId);
                set.folders((latest) => latest.filter((folder) => !gone.has(folder.id)));
                set.notesByFolder((latest) => Object.fromEntries(Object.entries(latest).filter(([id]) => !gone.has(Number(id)))));
                set.selectedNote((latest) => (latest && gone.has(latest.folder_id) ? null : latest));
                set.openFolderMenu(null);
              },
              () => alert('Failed to delete folder'),
            );
          }}
        />
      );
    }
    case 'trash':
      return (
        <TrashDialog
          db={db}
          onClose={close}
          onRestored={() => {
            if (!db) return;
            readWorkspace(db).then(
              ({ folders, notesByFolder }) => {
                set.folders(folders);
                set.notesByFolder(notesByFolder);
              },
              (error: unknown) => console.error('Failed to read the workspace:', error),
            );
          }}
        />
      );
    default:
      return null;
  }
}
