import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useRef, useState } from 'react';
import { keysTypedBeforeClick } from '../bridge';
import { EditorMode, EditorPane } from '../editor';
import { SearchPalette } from '../search';
import { ErrorBoundary } from '../ui';
import { FolderPanel, PanelMenuButton } from './FolderPanel';
import { takeWorkspaceLoad } from './firstLoad';
import { rememberExpandedFolders, withFolderShown } from './expandedFolders';
import { isLastNoteRestored, rememberLastNote, takeLastNoteToRestore } from './lastNote';
import { loadNote, type NoteSummary, readWorkspace, saveNoteContent, sqlTime } from '../notes';
import { noteSaved, onSynced, startAutomaticSync } from '../sync';
import { WorkspaceDialogs } from './WorkspaceDialogs';
import { announceTagChange } from './tagChanges';
import { isDialogOpen, newNoteFolder, useWorkspaceState, withNoteChanged } from './workspaceState';

export function WorkspacePage() {
  const [state, set] = useWorkspaceState();
  const { selectedNote, notesByFolder, db } = state;

  // StrictMode runs effects twice on one mount; the database is loaded once.
  const loadStarted = useRef(false);
  useEffect(() => {
    if (loadStarted.current) return;
    loadStarted.current = true;
    takeWorkspaceLoad().then(
      ({ db, folders, notesByFolder, tagsIndexed }) => {
        set.folders(folders);
        set.expandedFolders((latest) => Object.fromEntries(folders.filter((folder) => latest[folder.id]).map((folder) => [folder.id, true])));
        set.notesByFolder(notesByFolder);
        set.db(db);
        console.log(db);
        void tagsIndexed.then((indexed) => {
          if (indexed > 0) announceTagChange();
        });
      },
      (error: unknown) => {
        set.loadError(String(error));
        console.log(null);
      },
    );
  }, [set]);

  // Syncs begin once the workspace is read; a sync that changed notes here redraws the lists.
  useEffect(() => {
    if (!db) return;
    startAutomaticSync();
    return onSynced(() => {
      readWorkspace(db).then(
        ({ folders, notesByFolder }) => {
          set.folders(folders);
          set.notesByFolder(notesByFolder);
          announceTagChange();
        },
        (error: unknown) => console.error('Failed to read the synced workspace:', error),
      );
    });
  }, [db, set]);

  // Ctrl+K (Meta+K) opens the search anywhere on this page, the editor included; over another
  // dialog it waits, as Ctrl+N does.
  useEffect(() => {
    if (!db) return;
    const openSearch = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== 'k') return;
      event.preventDefault();
      event.stopPropagation();
      set.dialog((open) => open ?? { kind: 'search' });
    };
    window.addEventListener('keydown', openSearch, true);
    return () => window.removeEventListener('keydown', openSearch, true);
  }, [db, set]);

  // Ctrl+N (Meta+N) opens the create-note dialog for the open note's folder, or else the first
  // folder; with no folder yet, a note has nowhere to go, so the create-folder dialog opens.
  const onNewNoteKey = useEffectEvent((event: KeyboardEvent) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'n') return;
    event.preventDefault();
    if (isDialogOpen(state)) return;
    const folderId = newNoteFolder(state.folders, selectedNote);
    set.openFolderMenu(null);
    set.dialog(folderId === null ? { kind: 'addFolder' } : { kind: 'addNote', folderId });
  });
  useEffect(() => {
    if (!db) return;
    window.addEventListener('keydown', onNewNoteKey, true);
    return () => window.removeEventListener('keydown', onNewNoteKey, true);
  }, [db]);

  // Once the folders are read, so that those of a workspace still loading are not forgotten.
  useEffect(() => {
    if (db) rememberExpandedFolders(state.expandedFolders, state.folders);
  }, [db, state.expandedFolders, state.folders]);

  // The editor's view, as the user last chose it, is remembered with the open note.
  const viewMode = useRef<EditorMode>(EditorMode.EDIT);
  const [restoredMode, setRestoredMode] = useState<EditorMode>();

  // The note open when the app was last used opens again once the workspace is read; one that
  // no longer exists is forgotten.
  const restoreLastNote = useEffectEvent(() => {
    const last = takeLastNoteToRestore();
    if (last === null) return;
    const note = Object.values(notesByFolder)
      .flat()
      .find((listed) => listed.id === last.id);
    if (!note) {
      rememberLastNote(null);
      return;
    }
    viewMode.current = last.mode;
    setRestoredMode(last.mode);
    void openNote(note);
  });
  useEffect(() => {
    if (db) restoreLastNote();
  }, [db]);
  const rememberOpenNote = useEffectEvent(() => {
    if (isLastNoteRestored()) rememberLastNote(selectedNote ? { id: selectedNote.id, mode: viewMode.current } : null);
  });
  // In the commit itself: a note closed after an await would otherwise be forgotten only after
  // the next paint, and a quit right then would reopen it at the next start.
  useLayoutEffect(() => rememberOpenNote(), [selectedNote?.id]);

  // The content is read when a note is opened; the last note asked for is the one shown.
  const lastOpened = useRef(0);
  // Keys typed in the open note before a click on another may reach the page after the click:
  // the note changes once they are in the text they were typed in.
  // Its folder, and each folder holding that one, open to show it in the panel.
  const openNote = async (note: NoteSummary) => {
    const ticket = ++lastOpened.current;
    set.expandedFolders((latest) => withFolderShown(latest, state.folders, note.folder_id));
    await keysTypedBeforeClick();
    try {
      const full = await loadNote(db, note.id);
      if (ticket === lastOpened.current) set.selectedNote(full);
    } catch {
      alert('Failed to open note');
    }
  };

  // History chosen in a note's menu opens that note; the editor then shows its history.
  const openNoteForHistory = useEffectEvent((noteId: number) => {
    if (selectedNote?.id === noteId) return;
    const note = Object.values(notesByFolder)
      .flat()
      .find((listed) => listed.id === noteId);
    if (note) void openNote(note);
  });
  const historyNoteId = state.dialog?.kind === 'history' ? state.dialog.noteId : null;
  useEffect(() => {
    if (historyNoteId !== null) openNoteForHistory(historyNoteId);
  }, [historyNoteId]);

  // Rejects after logging, so the editor keeps the note dirty, says so above the text, and retries.
  // The first save after opening makes the note the one changed last, for a folder sorted so.
  const saveNote = (noteId: number, content: string, keepVersion: boolean) =>
    saveNoteContent(db, noteId, content, keepVersion).then(
      () => {
        if (keepVersion) set.notesByFolder((latest) => withNoteChanged(latest, noteId, sqlTime(new Date())));
        announceTagChange();
        noteSaved();
      },
      (error: unknown) => {
        console.error('Failed to update note:', error);
        throw error;
      },
    );

  // A chip clicked in the preview lists its tag's notes in the panel, which slides in on a
  // narrow window. The same function each render, so the preview is not drawn again for it.
  const showTag = useCallback(
    (tag: string) => {
      set.tagToShow({ tag });
      set.panelOpen(true);
    },
    [set],
  );

  // A folder chosen in the search is shown in the panel, expanded (by the caller) and scrolled to
  // once drawn so.
  const showFolder = (folderId: number) => {
    set.expandedFolders((latest) => withFolderShown(latest, state.folders, folderId));
    set.panelOpen(true);
    requestAnimationFrame(() => document.querySelector(`[data-folder-id="${folderId}"]`)?.scrollIntoView?.({ block: 'start' }));
  };

  // The editor keeps the record it was opened with, so its text survives a save or a rename;
  // the title alone follows the latest record.
  const activeNoteTitle = selectedNote
    ? notesByFolder[selectedNote.folder_id]?.find((note) => note.id === selectedNote.id)?.title
    : undefined;

  return (
    // Below 768 px the rail and the panel are off screen until called, so the editor takes the
    // whole width; the panel then slides in over it, as the rail does, above a scrim.
    <div className="flex h-screen bg-(--background) text-(--on-background) md:ml-[80px]">
      <FolderPanel state={state} set={set} onOpenNote={(note) => void openNote(note)} />
      {state.panelOpen && (
        <div data-testid="panel-scrim" onClick={() => set.panelOpen(false)} className="fixed inset-0 z-30 bg-black/50 md:hidden" />
      )}
      <PanelMenuButton panelOpen={state.panelOpen} set={set} />
      <main className="h-full min-w-0 flex-1 overflow-x-hidden bg-(--surface) md:ml-[288px]">
        <ErrorBoundary view="editor" resetKey={selectedNote?.id}>
          <EditorPane
            activeNote={selectedNote}
            activeNoteTitle={activeNoteTitle}
            onSaveNote={saveNote}
            onCloseNote={() => set.selectedNote(null)}
            restoredMode={restoredMode}
            onModeChange={(mode) => {
              viewMode.current = mode;
              rememberOpenNote();
            }}
            db={db}
            historyOpen={historyNoteId !== null && historyNoteId === selectedNote?.id}
            onHistoryOpenChange={(open) => set.dialog(open && selectedNote ? { kind: 'history', noteId: selectedNote.id } : null)}
            onTagClick={showTag}
          />
        </ErrorBoundary>
      </main>
      <WorkspaceDialogs state={state} set={set} onNoteCreated={(note) => void openNote(note)} />
      {state.dialog?.kind === 'search' && db && (
        <SearchPalette
          db={db}
          onClose={() => set.dialog(null)}
          onOpen={(found) => {
            set.dialog(null);
            if (found.kind === 'folder') showFolder(found.folder_id);
            else void openNote(found);
          }}
        />
      )}
    </div>
  );
}
