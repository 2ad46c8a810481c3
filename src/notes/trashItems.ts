import { compactInBackground, opened } from './handle';
import type { SqlDatabase } from './sqlDatabase';
import { sqlTime } from './sqlTime';

// What the Trash lists: folders deleted with their notes, and notes deleted on their own.
export interface TrashItem {
  kind: 'folder' | 'note';
  id: number;
  name: string;
  // UTC, as SQLite writes it.
  deleted_at: string;
  // For a folder, the notes that went with it; for a note, the folder it was in.
  notes: number;
  folder_name: string;
}

export const TRASH_DAYS = 30;

// A folder deleted with the one holding it shares its time of deletion and is listed with it,
// its notes counted there; one deleted earlier on its own is listed by itself.
const LIST_TRASH = `WITH RECURSIVE went_with(top, id) AS (
    SELECT id, id FROM folders WHERE deleted_at IS NOT NULL
    UNION
    SELECT went_with.top, child.id FROM folders AS child JOIN went_with ON child.parent_id = went_with.id
      JOIN folders AS top ON top.id = went_with.top WHERE child.deleted_at = top.deleted_at
  )
  SELECT 'folder' AS kind, id, name, deleted_at, folder_name, notes FROM (
    SELECT id, name, deleted_at, '' AS folder_name,
      (SELECT count(*) FROM note JOIN went_with ON note.folder_id = went_with.id
        WHERE went_with.top = folders.id AND note.deleted_at IS NULL) AS notes
    FROM folders WHERE deleted_at IS NOT NULL AND NOT EXISTS (
      SELECT 1 FROM folders AS parent WHERE parent.id = folders.parent_id AND parent.deleted_at = folders.deleted_at))
  UNION ALL
  SELECT 'note', note.id, note.title, note.deleted_at, folders.name, 1
    FROM note JOIN folders ON folders.id = note.folder_id WHERE note.deleted_at IS NOT NULL
  ORDER BY deleted_at DESC, id DESC`;

// Notes the Trash holds, on their own or in a trashed folder.
const COUNT_TRASHED_NOTES = `SELECT count(*) AS notes FROM note JOIN folders ON folders.id = note.folder_id
  WHERE note.deleted_at IS NOT NULL OR folders.deleted_at IS NOT NULL`;

export async function listTrash(db: SqlDatabase | null): Promise<TrashItem[]> {
  try {
    return await opened(db).select<TrashItem>(LIST_TRASH);
  } catch (error) {
    console.error('Failed to read the Trash:', error);
    throw new Error('Failed to read the Trash');
  }
}

export async function countTrashedNotes(db: SqlDatabase | null): Promise<number> {
  const [row] = await opened(db).select<{ notes: number }>(COUNT_TRASHED_NOTES);
  return row?.notes ?? 0;
}

// `name`, or the first of "name (2)", "name (3)", … that no live sibling holds.
export function freeName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name)) return name;
  for (let n = 2; ; n++) if (!taken.has(`${name} (${n})`)) return `${name} (${n})`;
}

// The folders that went to the Trash with this one: those inside it deleted at the same time.
const WENT_WITH = `WITH RECURSIVE went_with(id) AS (
    SELECT $1 UNION
    SELECT folders.id FROM folders JOIN went_with ON folders.parent_id = went_with.id WHERE folders.deleted_at = $2
  ) SELECT id FROM went_with`;

// A folder in a folder that is in the Trash too comes back inside it, so that one comes back first.
async function restoreTrashedFolder(database: SqlDatabase, folderId: number): Promise<void> {
  const [parent] = await database.select<{ parent_id: number | null }>('SELECT parent_id FROM folders WHERE id = $1 AND deleted_at IS NOT NULL', [folderId]);
  if (!parent) return;
  if (parent.parent_id !== null) await restoreTrashedFolder(database, parent.parent_id);
  const [folder] = await database.select<{ name: string; deleted_at: string }>(
    'SELECT name, deleted_at FROM folders WHERE id = $1 AND deleted_at IS NOT NULL',
    [folderId],
  );
  // It came back with the folder holding it.
  if (!folder) return;
  const live = await database.select<{ name: string }>(
    'SELECT name FROM folders WHERE deleted_at IS NULL AND ifnull(parent_id, 0) = ifnull($1, 0)',
    [parent.parent_id],
  );
  const name = freeName(folder.name, new Set(live.map((row) => row.name)));
  await database.execute(`UPDATE folders SET deleted_at = NULL WHERE id IN (${WENT_WITH}) AND id <> $1`, [folderId, folder.deleted_at]);
  await database.execute('UPDATE folders SET deleted_at = NULL, name = $2 WHERE id = $1', [folderId, name]);
}

// A note goes back into its folder; a folder in the Trash too comes back with it, under a name
// free among its siblings, with the folders and notes that were deleted with it.
export async function restoreFromTrash(db: SqlDatabase | null, item: Pick<TrashItem, 'kind' | 'id'>): Promise<void> {
  try {
    const database = opened(db);
    if (item.kind === 'folder') {
      await restoreTrashedFolder(database, item.id);
      return;
    }
    const [note] = await database.select<{ folder_id: number }>('SELECT folder_id FROM note WHERE id = $1', [item.id]);
    if (!note) throw new Error(`note ${item.id} no longer exists`);
    await restoreTrashedFolder(database, note.folder_id);
    await database.execute('UPDATE note SET deleted_at = NULL WHERE id = $1', [item.id]);
  } catch (error) {
    console.error('Failed to restore from the Trash:', error);
    throw new Error('Failed to restore');
  }
}

// Rows go for good, a folder's notes and every note's versions with them.
export async function deleteForever(db: SqlDatabase | null, item: Pick<TrashItem, 'kind' | 'id'>): Promise<void> {
  try {
    const database = opened(db);
    const table = item.kind === 'folder' ? 'folders' : 'note';
    await database.execute(`DELETE FROM ${table} WHERE id = $1 AND deleted_at IS NOT NULL`, [item.id]);
    compactInBackground(database, item.kind === 'folder' ? 'folders' : 'notes');
  } catch (error) {
    console.error('Failed to delete forever:', error);
    throw new Error('Failed to delete forever');
  }
}

export async function emptyTrash(db: SqlDatabase | null): Promise<void> {
  try {
    const database = opened(db);
    await database.execute('DELETE FROM note WHERE deleted_at IS NOT NULL');
    await database.execute('DELETE FROM folders WHERE deleted_at IS NOT NULL');
    compactInBackground(database, 'folders');
  } catch (error) {
    console.error('Failed to empty the Trash:', error);
    throw new Error('Failed to empty the Trash');
  }
}

// Deletes what has been in the Trash for 30 days as of `now`; resolves to whether anything went.
export async function purgeTrash(db: SqlDatabase, now: Date): Promise<boolean> {
  const cutoff = [sqlTime(now), `-${TRASH_DAYS} days`];
  const notes = await db.execute('DELETE FROM note WHERE deleted_at <= datetime($1, $2)', cutoff);
  const folders = await db.execute('DELETE FROM folders WHERE deleted_at <= datetime($1, $2)', cutoff);
  return notes.rowsAffected + folders.rowsAffected > 0;
}
