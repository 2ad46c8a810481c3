import { opened } from './handle';
import type { SqlDatabase } from './sqlDatabase';

// A sync that writes a note's text sets `sync_unseen` until the page takes that text in; a save
// over it before then keeps the synced text as a version and marks the note changed on another
// machine (the save's trigger). `elsewhere_version` holds that other text.

export interface SyncedNote {
  // Null when the bytes are not text.
  content: string | null;
  // The synced text is in the note and not yet in the editor.
  unseen: boolean;
  changedElsewhere: boolean;
  // In the Trash.
  trashed: boolean;
}

export async function readSyncedNote(db: SqlDatabase | null, noteId: number): Promise<SyncedNote | null> {
  const [row] = await opened(db).select<{ content: string | null; sync_unseen: number; changed_elsewhere: number; trashed: number }>(
    'SELECT content, sync_unseen, changed_elsewhere, deleted_at IS NOT NULL AS trashed FROM note WHERE id = $1',
    [noteId],
  );
  return row
    ? { content: row.content, unseen: row.sync_unseen === 1, changedElsewhere: row.changed_elsewhere === 1, trashed: row.trashed === 1 }
    : null;
}

export async function syncedTextTakenIn(db: SqlDatabase | null, noteId: number): Promise<void> {
  await opened(db).execute('UPDATE note SET sync_unseen = 0 WHERE id = $1', [noteId]);
}

// Every synced text is taken in but those of the notes `held` by an editor, open or with text
// not yet saved: no editor can write any other over what the sync wrote.
// Read first: most starts have nothing to settle, and a write would wait on another process's lock.
export async function settleSyncedNotes(db: SqlDatabase | null, held: number[]): Promise<void> {
  const database = opened(db);
  const [unseen] = await database.select<{ id: number }>('SELECT id FROM note WHERE sync_unseen = 1 LIMIT 1');
  if (!unseen) return;
  await database.execute('UPDATE note SET sync_unseen = 0 WHERE sync_unseen = 1 AND id NOT IN (SELECT value FROM json_each($1))', [
    JSON.stringify(held),
  ]);
}

// The other machine's text of a note marked changed there; null when its bytes are not text.
export async function otherMachineText(db: SqlDatabase | null, noteId: number): Promise<string | null> {
  const [row] = await opened(db).select<{ content: string | null }>(
    'SELECT decompress_text(v.content) AS content FROM note n JOIN note_version v ON v.id = n.elsewhere_version WHERE n.id = $1',
    [noteId],
  );
  return row?.content ?? null;
}

export async function clearChangedElsewhere(db: SqlDatabase | null, noteId: number): Promise<void> {
  await opened(db).execute('UPDATE note SET changed_elsewhere = 0, elsewhere_version = NULL WHERE id = $1', [noteId]);
}
