import { useEffect, useRef } from 'react';
import { EditorPane } from '../editor/EditorPane';
import { FolderPanel, PanelMenuButton } from './FolderPanel';
import { loadWorkspace, saveNoteContent } from './operations';
import { WorkspaceDialogs } from './WorkspaceDialogs';
import { useWorkspaceState } from './workspaceState';

export function WorkspacePage() {
  const [state, set] = useWorkspaceState();
  const { selectedNote, notesByFolder, db } = state;

  // StrictMode runs effects twice on one mount; the database is loaded once.
  const loadStarted = useRef(false);
  useEffect(() => {
    if (loadStarted.current) return;
    loadStarted.current = true;
    void loadWorkspace(set.folders, set.notesByFolder, set.db).then((handle) => console.log(handle));
  }, [set]);

  const saveNote = (noteId: number, content: string) => {
    saveNoteContent(db, noteId, content, set.notesByFolder).catch((error: unknown) => {
      console.error('Failed to update note:', error);
      alert('Failed to save note');
    });
  };

  // The editor keeps the record it was opened with, so its text survives a save or a rename;
  // the title alone follows the latest record.
  const activeNoteTitle = selectedNote
    ? notesByFolder[selectedNote.folder_id]?.find((note) => note.id === selectedNote.id)?.title
    : undefined;

  return (
    <div className="ml-[80px] flex h-screen bg-(--background) text-(--on-background)">
      <FolderPanel state={state} set={set} />
      <PanelMenuButton panelOpen={state.panelOpen} set={set} />
      <main className="ml-[224px] h-full flex-1 overflow-x-hidden bg-(--surface) md:ml-[288px]">
        <EditorPane
          activeNote={selectedNote}
          activeNoteTitle={activeNoteTitle}
          onSaveNote={saveNote}
          onCloseNote={() => set.selectedNote(null)}
        />
      </main>
      <WorkspaceDialogs state={state} set={set} />
    </div>
  );
}
