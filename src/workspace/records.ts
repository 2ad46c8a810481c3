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

// Folder id to that folder's notes, oldest first.
export type NotesByFolder = Record<number, Note[]>;
