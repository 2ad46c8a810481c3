import { noteTags } from '../markdown';
import { opened } from './handle';
import type { NoteSummary } from './records';
import type { SqlDatabase } from './sqlDatabase';

// The tags of live notes: a note in the Trash, or in a folder in the Trash, counts for none.
const LIVE_TAGGED = `FROM note_tag JOIN note ON note.id = note_tag.note_id JOIN folders ON folders.id = note.folder_id
  WHERE note.deleted_at IS NULL AND folders.deleted_at IS NULL`;
const TAG_COUNTS = `SELECT note_tag.tag AS tag, count(*) AS count ${LIVE_TAGGED} GROUP BY note_tag.tag ORDER BY note_tag.tag`;
const TAGGED_NOTES = `SELECT note.id, note.title, note.folder_id, note.pinned, note.date_modified ${LIVE_TAGGED}
  AND note_tag.tag = $1 ORDER BY note.title COLLATE NOCASE, note.id`;

export interface TagCount {
  tag: string;
  count: number;
}

// What a save hands the database with the text: its tags as a JSON array.
export function tagsOfText(text: string): string {
  return JSON.stringify(noteTags(text));
}

export async function listTags(db: SqlDatabase | null): Promise<TagCount[]> {
  try {
    return await opened(db).select<TagCount>(TAG_COUNTS);
  } catch (error) {
    console.error('Failed to read tags:', error);
    throw new Error('Failed to read tags');
  }
}

// The live notes carrying the tag, across folders, by title.
export async function notesTagged(db: SqlDatabase | null, tag: string): Promise<NoteSummary[]> {
  try {
    return await opened(db).select<NoteSummary>(TAGGED_NOTES, [tag]);
  } catch (error) {
    console.error('Failed to read tagged notes:', error);
    throw new Error('Failed to read tagged notes');
  }
}

export const INDEX_BATCH = 50;
const UNINDEXED = 'SELECT id, content FROM note WHERE tags_indexed = 0 AND id > $1 ORDER BY id LIMIT $2';
// The text stays as it is (no version, no change of date); a save since the read has indexed
// the note with its newer text, and is left alone.
const INDEX_NOTE =
  'UPDATE note_save SET tags = $2, keep = 0 WHERE id = $1 AND id IN (SELECT id FROM note WHERE tags_indexed = 0)';

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Notes saved before tags were indexed (or by a save that did not say its tags) are indexed once,
// a batch at a time with a pause for the page between, each note by a statement of its own.
// Resolves to how many were indexed.
export async function indexTags(db: SqlDatabase): Promise<number> {
  let indexed = 0;
  for (let after = 0; ; ) {
    const notes = await db.select<{ id: number; content: string | null }>(UNINDEXED, [after, INDEX_BATCH]);
    for (const note of notes) {
      // A note whose bytes are not text holds no tag that can be read.
      await db.execute(INDEX_NOTE, [note.id, tagsOfText(note.content ?? '')]);
      indexed++;
    }
    if (notes.length < INDEX_BATCH) return indexed;
    after = notes.at(-1)!.id;
    await nextTask();
  }
}
