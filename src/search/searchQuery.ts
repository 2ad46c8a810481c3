// The statement that finds notes holding the user's text, case-insensitively, in their title or
// content. The text is only ever a bound value, never part of the SQL, and is matched literally:
// from three characters on it goes to the trigram index as one quoted FTS string; shorter texts,
// which the index cannot serve, are matched by a plain LIKE scan with its wildcards escaped.
//
// Title matches come first, then notes matching in their content alone, each newest first, and
// one row more than is shown, to tell whether there are more. "Newest" is the highest id: ids
// follow creation and, unlike date_created, let each half walk the table or the index from its
// end and stop at the limit instead of ranking every match. The excerpt, a stretch of content
// around the first match, is cut for the rows returned only.

//
// Folders whose name holds the text come before the notes, by name, a few at most. A text that
// is a tag's start (`#ru`) finds the notes carrying a tag that begins so instead: those with the
// tag itself first, then the newest, with their matching tags as the excerpt.

export const SHOWN_RESULTS = 50;
export const SHOWN_FOLDERS = 5;

export interface SearchResult {
  id: number;
  // A folder's name, for a folder.
  title: string;
  // The folder itself, for a folder.
  folder_id: number;
  // Empty for a folder.
  folder_name: string;
  // Null when the note's bytes are not valid UTF-8, and for a folder.
  excerpt: string | null;
  kind?: 'note' | 'folder';
}

export interface SearchQuery {
  query: string;
  values: string[];
}

const LIMIT = SHOWN_RESULTS + 1;

// The compound's own LIMIT ends it as soon as the title half alone fills it.
const rankedNotes = (inTitle: string, inContentOnly: string) => `SELECT * FROM (SELECT id, name AS title, id AS folder_id,
    '' AS folder_name, NULL AS excerpt, 'folder' AS kind
  FROM folders WHERE deleted_at IS NULL AND instr(lower(name), lower($2)) > 0 ORDER BY name LIMIT ${SHOWN_FOLDERS})
  UNION ALL
  SELECT * FROM (SELECT note.id, note.title, note.folder_id,
    folders.name AS folder_name,
    substr(note.content, max(1, instr(lower(note.content), lower($2)) - 80), 240) AS excerpt, 'note' AS kind
  FROM (
    SELECT id, 1 AS in_title FROM (${inTitle} ORDER BY id DESC LIMIT ${LIMIT})
    UNION ALL
    SELECT id, 0 AS in_title FROM (${inContentOnly} ORDER BY id DESC LIMIT ${LIMIT})
    LIMIT ${LIMIT}
  ) AS hit
  JOIN note ON note.id = hit.id
  JOIN folders ON folders.id = note.folder_id
  ORDER BY hit.in_title DESC, hit.id DESC)`;

// Notes in the Trash, and notes of a folder in the Trash, are never found. Checked hit by hit,
// so each half still stops at its limit.
const live = (id: string) =>
  `EXISTS (SELECT 1 FROM note AS live JOIN folders ON folders.id = live.folder_id
    WHERE live.id = ${id} AND live.deleted_at IS NULL AND folders.deleted_at IS NULL)`;

// SQLite's lower() folds ASCII only; where it finds no match the excerpt starts at the top.
const TRIGRAM_QUERY = rankedNotes(
  `SELECT rowid AS id FROM note_search WHERE note_search MATCH 'title : ' || $1 AND ${live('note_search.rowid')}`,
  `SELECT rowid AS id FROM note_search WHERE note_search MATCH 'content : ' || $1 || ' NOT title : ' || $1 AND ${live('note_search.rowid')}`,
);

const SCAN_QUERY = rankedNotes(
  `SELECT id FROM note WHERE title LIKE $1 ESCAPE '\\' AND ${live('note.id')}`,
  `SELECT id FROM note WHERE content LIKE $1 ESCAPE '\\' AND title NOT LIKE $1 ESCAPE '\\' AND ${live('note.id')}`,
);

// Tags are kept in lower case; the range holds every tag that begins with $1.
const TAG_QUERY = `SELECT note.id, note.title, note.folder_id, folders.name AS folder_name,
    group_concat('#' || note_tag.tag, ' ') AS excerpt, 'note' AS kind
  FROM note_tag JOIN note ON note.id = note_tag.note_id JOIN folders ON folders.id = note.folder_id
  WHERE note_tag.tag >= $1 AND note_tag.tag < $1 || char(1114111) AND note.deleted_at IS NULL AND folders.deleted_at IS NULL
  GROUP BY note.id ORDER BY max(note_tag.tag = $1) DESC, note.id DESC LIMIT ${LIMIT}`;

const TAG_START = /^#([\p{L}\p{M}\p{N}_/-]+)$/u;
const TRIGRAM = 3;

// Null when there is nothing to look for.
export function buildSearchQuery(text: string): SearchQuery | null {
  if (text.trim() === '') return null;
  const tag = TAG_START.exec(text.trim());
  if (tag) return { query: TAG_QUERY, values: [tag[1].normalize('NFC').toLowerCase()] };
  if ([...text].length >= TRIGRAM) return { query: TRIGRAM_QUERY, values: [`"${text.replaceAll('"', '""')}"`, text] };
  return { query: SCAN_QUERY, values: [`%${text.replace(/[\\%_]/g, '\\$&')}%`, text] };
}
