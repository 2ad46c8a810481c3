import { opened } from './handle';
import type { SqlDatabase } from './sqlDatabase';
import { sqlTime } from './sqlTime';

// An earlier text of a note. Versions are written by the save's own trigger (see saveNoteContent).
export interface NoteVersion {
  id: number;
  // When this text was replaced, UTC as SQLite writes it.
  saved_at: string;
}

// Every version from the last day stays; older ones keep the newest of each hour for a week,
// then the newest of each day. The other machine's text of a note marked changed there stays
// until the mark is cleared.
const THIN_VERSIONS = `DELETE FROM note_version WHERE id IN (
  SELECT id FROM (
    SELECT id, row_number() OVER (PARTITION BY note_id, span ORDER BY saved_at DESC, id DESC) AS newest
    FROM (SELECT id, note_id, saved_at,
        CASE WHEN saved_at > datetime($1, '-1 day') THEN 'version ' || id
             WHEN saved_at > datetime($1, '-7 days') THEN strftime('%Y-%m-%d %H', saved_at)
             ELSE strftime('%Y-%m-%d', saved_at) END AS span
      FROM note_version))
  WHERE newest > 1)
  AND id NOT IN (SELECT elsewhere_version FROM note WHERE elsewhere_version IS NOT NULL)`;

export async function listVersions(db: SqlDatabase | null, noteId: number): Promise<NoteVersion[]> {
  try {
    return await opened(db).select<NoteVersion>('SELECT id, saved_at FROM note_version WHERE note_id = $1 ORDER BY saved_at DESC, id DESC', [noteId]);
  } catch (error) {
    console.error('Failed to read the history:', error);
    throw new Error('Failed to read the history');
  }
}

// A version's text; null when its bytes are not valid UTF-8.
export async function loadVersionText(db: SqlDatabase | null, versionId: number): Promise<string | null> {
  const [row] = await opened(db).select<{ content: string | null }>(
    'SELECT decompress_text(content) AS content FROM note_version WHERE id = $1',
    [versionId],
  );
  if (!row) throw new Error(`version ${versionId} no longer exists`);
  return row.content;
}

export async function thinVersions(db: SqlDatabase, now: Date): Promise<void> {
  await db.execute(THIN_VERSIONS, [sqlTime(now)]);
}
