import type { Folder, Note, NoteSummary, NotesByFolder } from './records';
import { writesSettled } from './noteSaver';
import { SqlDatabase } from './sqlDatabase';
import { vacuumIfDue, type DeletionKind } from './vacuum';

// Each operation is one whole user action on the database: validation, the SQL and its console
// messages. It resolves to what it changed, for the page to apply to its state, or fails with an
// error whose message is the text to show the user.

// Lists carry titles only; a note's content is read when it is opened. The id breaks ties
// between notes created within the same second, so they keep the order they were made in.
const SELECT_FOLDER_NOTES = 'SELECT id, title, folder_id FROM note WHERE folder_id = $1 ORDER BY date_created ASC, id ASC';
const SELECT_ALL_NOTES = 'SELECT id, title, folder_id FROM note ORDER BY date_created ASC, id ASC';
const SELECT_NOTE = 'SELECT id, title, content, folder_id FROM note WHERE id = $1';

// After a failed load there is no handle; operations then fail like any failed command.
function opened(db: SqlDatabase | null): SqlDatabase {
  if (!db) throw new Error('database is not loaded');
  return db;
}

// A deletion counts toward compacting the file; the page never waits for a VACUUM, which never fails.
function compactInBackground(database: SqlDatabase, kind: DeletionKind) {
  void vacuumIfDue(database, kind);
}

export interface LoadedWorkspace {
  db: SqlDatabase;
  folders: Folder[];
  notesByFolder: NotesByFolder;
}

// Reads every folder and the titles of every note. Fails with the bridge's own error, which the
// workspace shows instead of an empty list that invites the user to start over.
export async function loadWorkspace(): Promise<LoadedWorkspace> {
  try {
    const db = await SqlDatabase.load('sqlite:app.db');
    const folders = await db.select<Folder>('SELECT id, name FROM folders ORDER BY date_created ASC');
    const notes = await db.select<NoteSummary>(SELECT_ALL_NOTES);
    const notesByFolder: NotesByFolder = Object.fromEntries(folders.map((folder) => [folder.id, []]));
    for (const note of notes) notesByFolder[note.folder_id]?.push(note);
    return { db, folders, notesByFolder };
  } catch (error) {
    console.error('Failed to initialize database:', error);
    throw error;
  }
}

const FOLDER_EXISTS = 'A folder with this name already exists';

// The new folder, or null when the name is taken.
async function insertFolder(database: SqlDatabase, name: string): Promise<Folder | null> {
  const existing = await database.select<{ name: string }>('SELECT name FROM folders WHERE name = $1', [name]);
  if (existing.length > 0) return null;
  console.log('Inserting folder...');
  await database.execute("INSERT INTO folders (name, date_created) VALUES ($1, datetime('now'))", [name]);
  console.log('Fetching new folder...');
  const created = await database.select<Folder>('SELECT id, name FROM folders WHERE name = $1', [name]);
  console.log('New folder:', created);
  return created[0];
}

export async function createFolder(db: SqlDatabase | null, typedName: string): Promise<Folder> {
  const name = typedName.trim();
  if (!name) throw new Error('Folder name cannot be empty');
  let created: Folder | null;
  try {
    created = await insertFolder(opened(db), name);
  } catch (error) {
    console.error('Failed to insert folder:', error);
    throw new Error('Database error: could not add folder');
  }
  if (!created) throw new Error(FOLDER_EXISTS);
  console.log('Folder created successfully');
  return created;
}

// Resolves to the new name.
export async function renameFolder(db: SqlDatabase | null, folders: Folder[], folderId: number, typedName: string): Promise<string> {
  const name = typedName.trim();
  if (!name) throw new Error('Folder name cannot be empty');
  // Names are unique in the table; checking here gives the user the plain message first.
  if (folders.some((folder) => folder.name === name && folder.id !== folderId)) throw new Error(FOLDER_EXISTS);
  try {
    await opened(db).execute('UPDATE folders SET name = $1 WHERE id = $2', [name, folderId]);
  } catch (error) {
    console.error('Failed to rename folder:', error);
    throw new Error('Database error: could not rename folder');
  }
  return name;
}

export async function deleteFolder(db: SqlDatabase | null, folderId: number): Promise<void> {
  try {
    const database = opened(db);
    // Each statement commits by itself: if the second fails, the notes are already gone.
    await database.execute('DELETE FROM note WHERE folder_id = $1', [folderId]);
    await database.execute('DELETE FROM folders WHERE id = $1', [folderId]);
    compactInBackground(database, 'folders');
  } catch (error) {
    console.error('Failed to delete folder:', error);
    throw new Error('Failed to delete folder');
  }
}

export interface CreatedNote {
  // The folder's notes as read after the insert.
  notes: NoteSummary[];
  created: NoteSummary | null;
}

export async function createNote(db: SqlDatabase | null, folderId: number, typedTitle: string): Promise<CreatedNote> {
  const title = typedTitle.trim();
  if (!title) throw new Error('Note name cannot be empty');
  try {
    const database = opened(db);
    const { lastInsertId } = await database.execute(
      "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)",
      [title, '', folderId],
    );
    const notes = await database.select<NoteSummary>(SELECT_FOLDER_NOTES, [folderId]);
    return { notes, created: notes.find((note) => note.id === lastInsertId) ?? null };
  } catch (error) {
    console.error('Failed to create note:', error);
    throw new Error('Failed to create note');
  }
}

export async function saveNoteContent(db: SqlDatabase | null, noteId: number, content: string): Promise<void> {
  try {
    await opened(db).execute('UPDATE note SET content = $1 WHERE id = $2', [content, noteId]);
  } catch (error) {
    console.error('Failed to update note:', error);
    throw new Error('Failed to save note');
  }
}

// The whole note, read when it is opened. Waits for a save of it still in flight, so the text
// read is the one just saved, whether that save succeeds or not.
export async function loadNote(db: SqlDatabase | null, noteId: number): Promise<Note> {
  try {
    await writesSettled(noteId);
    const [note] = await opened(db).select<Note>(SELECT_NOTE, [noteId]);
    if (!note) throw new Error(`note ${noteId} no longer exists`);
    return note;
  } catch (error) {
    console.error('Failed to open note:', error);
    throw new Error('Failed to open note');
  }
}

export async function renameNote(db: SqlDatabase | null, noteId: number, title: string): Promise<void> {
  try {
    await opened(db).execute('UPDATE note SET title = $1 WHERE id = $2', [title, noteId]);
  } catch (error) {
    console.error('Failed to rename note:', error);
    throw new Error('Failed to rename note');
  }
}

export async function deleteNote(db: SqlDatabase | null, noteId: number): Promise<void> {
  try {
    const database = opened(db);
    await database.execute('DELETE FROM note WHERE id = $1', [noteId]);
    compactInBackground(database, 'notes');
  } catch (error) {
    console.error('Failed to delete note:', error);
    throw new Error('Failed to delete note');
  }
}

export async function moveNote(db: SqlDatabase | null, noteId: number, toFolderId: number): Promise<void> {
  try {
    await opened(db).execute('UPDATE note SET folder_id = $1 WHERE id = $2', [toFolderId, noteId]);
  } catch (error) {
    console.error('Failed to move note:', error);
    throw new Error('Failed to move note');
  }
}

// A note whose bytes are not valid UTF-8 (the bridge gives its content as null): its bytes read
// as text, each invalid sequence replaced by U+FFFD, and stored. Resolves to that text.
export async function repairNoteText(db: SqlDatabase | null, noteId: number): Promise<string> {
  try {
    const database = opened(db);
    const [row] = await database.select<{ bytes: string }>('SELECT hex(CAST(content AS BLOB)) AS bytes FROM note WHERE id = $1', [noteId]);
    if (!row) throw new Error(`note ${noteId} no longer exists`);
    const bytes = Uint8Array.from(row.bytes.match(/../g) ?? [], (pair) => parseInt(pair, 16));
    const text = new TextDecoder().decode(bytes);
    await database.execute('UPDATE note SET content = $1 WHERE id = $2', [text, noteId]);
    return text;
  } catch (error) {
    console.error('Failed to repair note:', error);
    throw new Error('Failed to repair note');
  }
}
