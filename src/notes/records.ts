export interface Folder {
  id: number;
  name: string;
}

export interface Note {
  id: number;
  title: string;
  content: string;
  folder_id: number;
}

// What the panel lists: a note's content is read only when the note is opened.
export type NoteSummary = Omit<Note, 'content'>;

// Folder id to that folder's notes, oldest first.
export type NotesByFolder = Record<number, NoteSummary[]>;
