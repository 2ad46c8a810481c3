export interface Folder {
  id: number;
  name: string;
  // The folder this one sits in; null at the top level.
  parent_id: number | null;
}

export interface Note {
  id: number;
  title: string;
  // Null when the stored bytes are not valid UTF-8 (written by another tool, say): the bridge
  // cannot give them as text.
  content: string | null;
  folder_id: number;
  // UTC, as SQLite writes it; read with the note's text.
  date_created?: string;
  // When the text last changed.
  date_modified?: string;
}

// What the panel lists: a note's content is read only when the note is opened.
export type NoteSummary = Omit<Note, 'content' | 'date_created'> & {
  // 1 when the note is pinned to the top of its folder.
  pinned?: number;
};

// Folder id to that folder's notes: pinned ones first, then oldest first.
export type NotesByFolder = Record<number, NoteSummary[]>;
