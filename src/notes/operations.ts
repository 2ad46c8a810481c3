import type { Dispatch, SetStateAction } from 'react';
import type { Folder, Note, NoteSummary, NotesByFolder } from './records';
import { SqlDatabase } from './sqlDatabase';
import { vacuumIfDue } from './vacuum';

// Each operation is one whole user action: validation, the SQL, the state update and its messages.
// The caller hands in the setters of the workspace state it changes.
type Setter<T> = Dispatch<SetStateAction<T>>;

// Lists carry titles only; a note's content is read when it is opened. The id breaks ties
// between notes created within the same second, so they keep the order they were made in.
const SELECT_FOLDER_NOTES = 'SELECT id, title, folder_id FROM note WHERE folder_id = $1 ORDER BY date_created ASC, id ASC';
const SELECT_ALL_NOTES = 'SELECT id, title, folder_id FROM note ORDER BY date_created ASC, id ASC';
const SELECT_NOTE = 'SELECT id, title, content, folder_id FROM note WHERE id = $1';

// Saves still in flight by note id, so that opening a note reads what was just saved.
const pendingSaves = new Map<number, Promise<unknown>>();

// After a failed load there is no handle; operations then fail like any failed command.
function opened(db: SqlDatabase | null): SqlDatabase {
  if (!db) throw new Error('database is not loaded');
  return db;
}

// Reads every folder and the titles of every note. On failure nothing is set but the error,
// so the workspace shows it instead of an empty list that invites the user to start over.
export async function loadWorkspace(
  setFolders: Setter<Folder[]>,
  setNotesByFolder: Setter<NotesByFolder>,
  setDb: Setter<SqlDatabase | null>,
  setLoadError: Setter<string | null>,
): Promise<SqlDatabase | null> {
  try {
    const db = await SqlDatabase.load('sqlite:app.db');
    const folders = await db.select<Folder>('SELECT id, name FROM folders ORDER BY date_created ASC');
    const notes = await db.select<NoteSummary>(SELECT_ALL_NOTES);
    const notesByFolder: NotesByFolder = Object.fromEntries(folders.map((folder) => [folder.id, []]));
    for (const note of notes) notesByFolder[note.folder_id]?.push(note);
    setFolders(folders);
    setNotesByFolder(notesByFolder);
    setDb(db);
    return db;
  } catch (error) {
    console.error('Failed to initialize database:', error);
    setLoadError(String(error));
    return null;
  }
}

export async function createFolder(
  typedName: string,
  setNewFolderName: Setter<string>,
  setShowAddFolderDialog: Setter<boolean>,
  folders: Folder[],
  setFolders: Setter<Folder[]>,
  setErrorMessage: Setter<string>,
  db: SqlDatabase | null,
): Promise<void> {
  const name = typedName.trim();
  if (!name) {
    setErrorMessage('Folder name cannot be empty');
    return;
  }
  try {
    const database = opened(db);
    const existing = await database.select<{ name: string }>('SELECT name FROM folders WHERE name = $1', [name]);
    if (existing.length > 0) {
      setErrorMessage('A folder with this name already exists');
      return;
    }
    console.log('Inserting folder...');
    await database.execute("INSERT INTO folders (name, date_created) VALUES ($1, datetime('now'))", [name]);
    console.log('Fetching new folder...');
    const created = await database.select<Folder>('SELECT id, name FROM folders WHERE name = $1', [name]);
    console.log('New folder:', created);
    setFolders([...folders, created[0]]);
    setNewFolderName('');
    setErrorMessage('');
    setShowAddFolderDialog(false);
    console.log('Folder created successfully');
  } catch (error) {
    console.error('Failed to insert folder:', error);
    setErrorMessage('Database error: could not add folder');
  }
}

export async function renameFolder(
  typedName: string,
  folderId: number,
  setRenameFolderName: Setter<string>,
  setShowRenameFolderDialog: Setter<boolean>,
  folders: Folder[],
  setFolders: Setter<Folder[]>,
  setErrorMessage: Setter<string>,
  db: SqlDatabase | null,
): Promise<void> {
  const name = typedName.trim();
  if (!name) {
    setErrorMessage('Folder name cannot be empty');
    return;
  }
  // Names are unique in the table; checking here gives the user the plain message first.
  if (folders.some((folder) => folder.name === name && folder.id !== folderId)) {
    setErrorMessage('A folder with this name already exists');
    return;
  }
  try {
    await opened(db).execute('UPDATE folders SET name = $1 WHERE id = $2', [name, folderId]);
    setFolders(folders.map((folder) => (folder.id === folderId ? { ...folder, name } : folder)));
    setRenameFolderName('');
    setErrorMessage('');
    setShowRenameFolderDialog(false);
  } catch (error) {
    console.error('Failed to rename folder:', error);
    setErrorMessage('Database error: could not rename folder');
  }
}

export async function deleteFolder(
  folderId: number,
  setFolders: Setter<Folder[]>,
  notesByFolder: NotesByFolder,
  folders: Folder[],
  db: SqlDatabase | null,
  setOpenFolderMenu: Setter<number | null>,
  setNotesByFolder: Setter<NotesByFolder>,
  selectedNote: Note | null,
  setSelectedNote: Setter<Note | null>,
): Promise<void> {
  try {
    const database = opened(db);
    // Each statement commits by itself: if the second fails, the notes are already gone.
    await database.execute('DELETE FROM note WHERE folder_id = $1', [folderId]);
    await database.execute('DELETE FROM folders WHERE id = $1', [folderId]);
    setFolders(folders.filter((folder) => folder.id !== folderId));
    const remaining = { ...notesByFolder };
    const deletedNotes = remaining[folderId] ?? [];
    delete remaining[folderId];
    setNotesByFolder(remaining);
    if (selectedNote && deletedNotes.some((note) => note.id === selectedNote.id)) setSelectedNote(null);
    setOpenFolderMenu(null);
    await vacuumIfDue(database, 'folders');
  } catch (error) {
    console.error('Failed to delete folder:', error);
    throw new Error('Failed to delete folder');
  }
}

export async function createNote(
  typedTitle: string,
  folderId: number,
  setNewNoteTitle: Setter<string>,
  setShowAddNoteDialog: Setter<boolean>,
  setErrorMessage: Setter<string>,
  setNotesByFolder: Setter<NotesByFolder>,
  setExpandedFolders: Setter<Record<number, boolean>>,
  db: SqlDatabase | null,
): Promise<NoteSummary | null> {
  const title = typedTitle.trim();
  if (!title) {
    setErrorMessage('Note name cannot be empty');
    return null;
  }
  try {
    const database = opened(db);
    const { lastInsertId } = await database.execute(
      "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)",
      [title, '', folderId],
    );
    const notes = await database.select<Note>(SELECT_FOLDER_NOTES, [folderId]);
    setNotesByFolder((latest) => ({ ...latest, [folderId]: notes }));
    setExpandedFolders((latest) => ({ ...latest, [folderId]: true }));
    setNewNoteTitle('');
    setErrorMessage('');
    setShowAddNoteDialog(false);
    // The caller opens it.
    return notes.find((note) => note.id === lastInsertId) ?? null;
  } catch (error) {
    console.error('Failed to create note:', error);
    setErrorMessage('Failed to create note');
    return null;
  }
}

export async function saveNoteContent(db: SqlDatabase | null, noteId: number, content: string): Promise<void> {
  const saved = (async () => opened(db).execute('UPDATE note SET content = $1 WHERE id = $2', [content, noteId]))();
  pendingSaves.set(noteId, saved);
  try {
    await saved;
  } catch (error) {
    console.error('Failed to update note:', error);
    throw new Error('Failed to save note');
  } finally {
    if (pendingSaves.get(noteId) === saved) pendingSaves.delete(noteId);
  }
}

// The whole note, read when it is opened. Waits for a save of it still in flight, so the text
// read is the one just saved, whether that save succeeds or not.
export async function loadNote(db: SqlDatabase | null, noteId: number): Promise<Note> {
  try {
    await pendingSaves.get(noteId)?.catch(() => {});
    const [note] = await opened(db).select<Note>(SELECT_NOTE, [noteId]);
    if (!note) throw new Error(`note ${noteId} no longer exists`);
    return note;
  } catch (error) {
    console.error('Failed to open note:', error);
    throw new Error('Failed to open note');
  }
}

export async function renameNote(
  db: SqlDatabase | null,
  noteId: number,
  title: string,
  setNotesByFolder: Setter<NotesByFolder>,
): Promise<void> {
  try {
    await opened(db).execute('UPDATE note SET title = $1 WHERE id = $2', [title, noteId]);
  } catch (error) {
    console.error('Failed to rename note:', error);
    throw new Error('Failed to rename note');
  }
  setNotesByFolder((latest) => {
    const entry = Object.entries(latest).find(([, notes]) => notes.some((note) => note.id === noteId));
    if (!entry) return latest;
    const [folderId, notes] = entry;
    return { ...latest, [folderId]: notes.map((note) => (note.id === noteId ? { ...note, title } : note)) };
  });
}

export async function deleteNote(
  db: SqlDatabase | null,
  noteId: number,
  folderId: number,
  setNotesByFolder: Setter<NotesByFolder>,
  selectedNote: Note | null,
  setSelectedNote: Setter<Note | null>,
): Promise<void> {
  try {
    const database = opened(db);
    await database.execute('DELETE FROM note WHERE id = $1', [noteId]);
    setNotesByFolder((latest) =>
      latest[folderId] ? { ...latest, [folderId]: latest[folderId].filter((note) => note.id !== noteId) } : latest,
    );
    if (selectedNote?.id === noteId) setSelectedNote(null);
    await vacuumIfDue(database, 'notes');
  } catch (error) {
    console.error('Failed to delete note:', error);
    throw new Error('Failed to delete note');
  }
}

// Moves a note to another folder. The lists are ordered oldest first and ids grow with creation,
// so the note goes in by its id and nothing is read again. The open note keeps its text and
// follows the move; the folder it went to is expanded to show it there.
export async function moveNote(
  db: SqlDatabase | null,
  noteId: number,
  toFolderId: number,
  setNotesByFolder: Setter<NotesByFolder>,
  setExpandedFolders: Setter<Record<number, boolean>>,
  setSelectedNote: Setter<Note | null>,
): Promise<void> {
  try {
    await opened(db).execute('UPDATE note SET folder_id = $1 WHERE id = $2', [toFolderId, noteId]);
  } catch (error) {
    console.error('Failed to move note:', error);
    throw new Error('Failed to move note');
  }
  setNotesByFolder((latest) => {
    const moved = Object.values(latest)
      .flat()
      .find((note) => note.id === noteId);
    if (!moved) return latest;
    const next: NotesByFolder = {};
    for (const [folderId, notes] of Object.entries(latest)) next[Number(folderId)] = notes.filter((note) => note.id !== noteId);
    const target = next[toFolderId] ?? [];
    const at = target.findIndex((note) => note.id > noteId);
    const placed = { ...moved, folder_id: toFolderId };
    next[toFolderId] = at === -1 ? [...target, placed] : [...target.slice(0, at), placed, ...target.slice(at)];
    return next;
  });
  setExpandedFolders((latest) => ({ ...latest, [toFolderId]: true }));
  setSelectedNote((latest) => (latest?.id === noteId ? { ...latest, folder_id: toFolderId } : latest));
}
