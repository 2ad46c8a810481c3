import type { Folder, Note, NoteSummary, NotesByFolder } from './records';
import { writesSettled } from './noteSaver';
import { SqlDatabase } from './sqlDatabase';
import { compactInBackground, opened } from './handle';
import { removeUnusedAttachments } from './attachments';
import { purgeTrash } from './trashItems';
import { thinVersions } from './versions';
import { folderMoveProblem, isNameTakenAmongSiblings } from './folderTree';
import { indexTags, tagsOfText } from './tagLists';
import { settleSyncedNotes } from './syncMarks';

// Each operation is one whole user action on the database: validation, the SQL and its console
// messages. It resolves to what it changed, for the page to apply to its state, or fails with an
// error whose message is the text to show the user.

// Lists carry titles only; a note's content is read when it is opened. The id breaks ties
// between notes created within the same second, so they keep the order they were made in.
// Notes and folders in the Trash carry `deleted_at`; a note in a trashed folder is dropped with
// its folder.
// A pinned note comes first in its folder.
const SELECT_FOLDER_NOTES =
  'SELECT id, title, folder_id, pinned, date_modified FROM note WHERE folder_id = $1 AND deleted_at IS NULL ORDER BY pinned DESC, date_created ASC, id ASC';
const SELECT_ALL_NOTES =
  'SELECT id, title, folder_id, pinned, date_modified FROM note WHERE deleted_at IS NULL ORDER BY pinned DESC, date_created ASC, id ASC';
const SELECT_FOLDERS = 'SELECT id, name, parent_id FROM folders WHERE deleted_at IS NULL ORDER BY date_created ASC, id ASC';
const SELECT_NOTE = 'SELECT id, title, content, folder_id, date_created, date_modified FROM note WHERE id = $1';
const RECENT_NOTES = `SELECT note.id, note.title, note.folder_id FROM note JOIN folders ON folders.id = note.folder_id
  WHERE note.deleted_at IS NULL AND folders.deleted_at IS NULL ORDER BY note.date_modified DESC, note.id DESC LIMIT $1`;
export const RECENT_COUNT = 20;
// The text's tags go with it, replaced in the same statement.
const SAVE_NOTE = 'UPDATE note_save SET content = $1, keep = $3, tags = $4 WHERE id = $2';

export interface WorkspaceLists {
  folders: Folder[];
  notesByFolder: NotesByFolder;
}

export interface LoadedWorkspace extends WorkspaceLists {
  db: SqlDatabase;
  // Settles once the notes not indexed yet are, with how many there were (0 on a failure).
  tagsIndexed: Promise<number>;
}

// The live folders and the titles of their notes.
export async function readWorkspace(db: SqlDatabase): Promise<WorkspaceLists> {
  const folders = await db.select<Folder>(SELECT_FOLDERS);
  const notes = await db.select<NoteSummary>(SELECT_ALL_NOTES);
  const notesByFolder: NotesByFolder = Object.fromEntries(folders.map((folder) => [folder.id, []]));
  for (const note of notes) notesByFolder[note.folder_id]?.push(note);
  return { folders, notesByFolder };
}

// Once a start: notes not indexed yet get their tags, then what has been in the Trash for 30
// days goes, older versions are thinned, and then the attachments nothing refers to any more.
// None is waited for, and a failure only leaves it for the next start.
function tidyInBackground(db: SqlDatabase): Promise<number> {
  const tagsIndexed = indexTags(db).catch((error: unknown) => {
    console.error('Failed to index tags:', error);
    return 0;
  });
  void tagsIndexed.then(async () => {
    try {
      if (await purgeTrash(db, new Date())) compactInBackground(db, 'notes');
      await thinVersions(db, new Date());
      await removeUnusedAttachments();
    } catch (error) {
      console.error('Failed to tidy the Trash and history:', error);
    }
  });
  return tagsIndexed;
}

// Reads every folder and the titles of every note. Fails with the bridge's own error, which the
// workspace shows instead of an empty list that invites the user to start over.
export async function loadWorkspace(): Promise<LoadedWorkspace> {
  try {
    const db = await SqlDatabase.load('sqlite:app.db');
    // No editor holds a text yet. A failure (app.db locked) leaves the marks to the next sync.
    void settleSyncedNotes(db, []).catch((error: unknown) => console.error('Failed to settle synced notes:', error));
    const lists = await readWorkspace(db);
    return { db, ...lists, tagsIndexed: tidyInBackground(db) };
  } catch (error) {
    console.error('Failed to initialize database:', error);
    throw error;
  }
}

const FOLDER_EXISTS = 'A folder with this name already exists';

// Live folders with this name beside the new one: top-level folders are siblings too.
const SIBLING_NAMED = 'SELECT id, name, parent_id FROM folders WHERE name = $1 AND ifnull(parent_id, 0) = ifnull($2, 0) AND deleted_at IS NULL';

// The new folder, or null when the name is taken.
async function insertFolder(database: SqlDatabase, name: string, parentId: number | null): Promise<Folder | null> {
  const existing = await database.select<Folder>(SIBLING_NAMED, [name, parentId]);
  if (existing.length > 0) return null;
  console.log('Inserting folder...');
  await database.execute("INSERT INTO folders (name, date_created, parent_id) VALUES ($1, datetime('now'), $2)", [name, parentId]);
  console.log('Fetching new folder...');
  const created = await database.select<Folder>(SIBLING_NAMED, [name, parentId]);
  console.log('New folder:', created);
  return created[0];
}

// A top-level folder, or one inside `parentId`.
export async function createFolder(db: SqlDatabase | null, typedName: string, parentId: number | null = null): Promise<Folder> {
  const name = typedName.trim();
  if (!name) throw new Error('Folder name cannot be empty');
  let created: Folder | null;
  try {
    created = await insertFolder(opened(db), name, parentId);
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
  // Names are unique among siblings in the table; checking here gives the user the plain message first.
  const parentId = folders.find((folder) => folder.id === folderId)?.parent_id ?? null;
  if (isNameTakenAmongSiblings(folders, name, parentId, folderId)) throw new Error(FOLDER_EXISTS);
  try {
    await opened(db).execute('UPDATE folders SET name = $1 WHERE id = $2', [name, folderId]);
  } catch (error) {
    console.error('Failed to rename folder:', error);
    throw new Error('Database error: could not rename folder');
  }
  return name;
}

// The folder and the live folders inside it, at any depth, as SQL reads them.
const FOLDER_AND_DESCENDANTS = `WITH RECURSIVE subtree(id) AS (
    SELECT $1 UNION SELECT folders.id FROM folders JOIN subtree ON folders.parent_id = subtree.id WHERE folders.deleted_at IS NULL
  ) SELECT id FROM subtree`;

// Moves the folder to the Trash, its folders and notes with it. The folders inside take the same
// time of deletion, which tells the Trash they went together and come back together.
export async function trashFolder(db: SqlDatabase | null, folderId: number): Promise<void> {
  try {
    await opened(db).execute(`UPDATE folders SET deleted_at = datetime('now') WHERE deleted_at IS NULL AND id IN (${FOLDER_AND_DESCENDANTS})`, [folderId]);
  } catch (error) {
    console.error('Failed to delete folder:', error);
    throw new Error('Failed to delete folder');
  }
}

// Moves the folder into `toParentId`, or to the top level when that is null. The statement itself
// refuses a move into the folder or one of its own folders, whatever the page's lists say.
export async function moveFolder(db: SqlDatabase | null, folders: Folder[], folderId: number, toParentId: number | null): Promise<void> {
  const problem = folderMoveProblem(folders, folderId, toParentId);
  if (problem === 'alreadyThere') return;
  if (problem === 'nameTaken') throw new Error(FOLDER_EXISTS);
  if (problem === 'intoItself') throw new Error('A folder cannot go inside itself');
  let moved: number;
  try {
    ({ rowsAffected: moved } = await opened(db).execute(
      `UPDATE folders SET parent_id = $2 WHERE id = $1 AND deleted_at IS NULL AND ($2 IS NULL OR $2 NOT IN (${FOLDER_AND_DESCENDANTS}))`,
      [folderId, toParentId],
    ));
  } catch (error) {
    console.error('Failed to move folder:', error);
    throw new Error('Failed to move folder');
  }
  if (moved === 0) throw new Error('Failed to move folder');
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

// Saved through `note_save`, whose trigger keeps the replaced text as a version when one is due;
// `keepVersion` asks for one (the first save after opening, a restore).
export async function saveNoteContent(db: SqlDatabase | null, noteId: number, content: string, keepVersion = false): Promise<void> {
  try {
    await opened(db).execute(SAVE_NOTE, [content, noteId, keepVersion ? 1 : 0, tagsOfText(content)]);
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

export async function trashNote(db: SqlDatabase | null, noteId: number): Promise<void> {
  try {
    await opened(db).execute("UPDATE note SET deleted_at = datetime('now') WHERE id = $1", [noteId]);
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

// Pins the note to the top of its folder, or unpins it; resolves to the folder's notes as now listed.
export async function pinNote(db: SqlDatabase | null, note: NoteSummary, pinned: boolean): Promise<NoteSummary[]> {
  try {
    const database = opened(db);
    await database.execute('UPDATE note SET pinned = $1 WHERE id = $2', [pinned ? 1 : 0, note.id]);
    return await database.select<NoteSummary>(SELECT_FOLDER_NOTES, [note.folder_id]);
  } catch (error) {
    console.error('Failed to pin note:', error);
    throw new Error('Failed to pin note');
  }
}

// The notes whose text changed last, newest first.
export async function recentNotes(db: SqlDatabase | null): Promise<NoteSummary[]> {
  try {
    return await opened(db).select<NoteSummary>(RECENT_NOTES, [RECENT_COUNT]);
  } catch (error) {
    console.error('Failed to read recent notes:', error);
    throw new Error('Failed to read recent notes');
  }
}

// Makes `text` the note's text; the text it replaces is kept as a version, so a restore can be
// undone from the history as well.
export function restoreVersion(db: SqlDatabase | null, noteId: number, text: string): Promise<void> {
  return saveNoteContent(db, noteId, text, true);
}

// A note whose bytes are not valid UTF-8 (the bridge gives its content as null): its bytes read
// as text, each invalid sequence replaced by U+FFFD, and stored; the bytes are kept as a version.
// Resolves to that text.
export async function repairNoteText(db: SqlDatabase | null, noteId: number): Promise<string> {
  try {
    const database = opened(db);
    const [row] = await database.select<{ bytes: string }>('SELECT hex(CAST(content AS BLOB)) AS bytes FROM note WHERE id = $1', [noteId]);
    if (!row) throw new Error(`note ${noteId} no longer exists`);
    const bytes = Uint8Array.from(row.bytes.match(/../g) ?? [], (pair) => parseInt(pair, 16));
    const text = new TextDecoder().decode(bytes);
    await database.execute(SAVE_NOTE, [text, noteId, 1, tagsOfText(text)]);
    return text;
  } catch (error) {
    console.error('Failed to repair note:', error);
    throw new Error('Failed to repair note');
  }
}
