import type { Note } from '../workspace/records';

export interface EditorPaneProps {
  activeNote: Note | null;
  onSaveNote: (noteId: number, content: string) => void;
  onCloseNote: () => void;
}

export function EditorPane(_props: EditorPaneProps) {
  return <div className="h-full bg-(--surface-container-low)" />;
}
