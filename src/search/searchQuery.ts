// The statement that finds notes holding the user's text, case-insensitively, in their title or
// content. The text is only ever a bound value, never part of the SQL, and is matched literally:
// from three characters on it goes to the trigram index as one quoted FTS string; shorter texts,
// which the index cannot serve, are matched by a plain LIKE scan with its wildcards escaped.
// Both rank title matches first, then the newest notes, and fetch one row more than they show,
// to tell whether there are more. Each row carries a stretch of content around the first match.

export const SHOWN_RESULTS = 50;

export interface SearchResult {
  id: number;
  title: string;
  folder_id: number;
  folder_name: string;
  excerpt: string;
}

export interface SearchQuery {
  query: string;
  values: string[];
}

// SQLite's lower() folds ASCII only; where it finds no match the excerpt starts at the top.
const COLUMNS = `note.id, note.title, note.folder_id, folders.name AS folder_name,
    substr(note.content, max(1, instr(lower(note.content), lower($2)) - 80), 240) AS excerpt`;
const ORDER = `ORDER BY in_title DESC, note.date_created DESC, note.id DESC LIMIT ${SHOWN_RESULTS + 1}`;

const TRIGRAM_QUERY = `SELECT ${COLUMNS},
    note.id IN (SELECT rowid FROM note_search WHERE note_search MATCH 'title : ' || $1) AS in_title
  FROM note_search
  JOIN note ON note.id = note_search.rowid
  JOIN folders ON folders.id = note.folder_id
  WHERE note_search MATCH $1
  ${ORDER}`;

const SCAN_QUERY = `SELECT ${COLUMNS},
    note.title LIKE $1 ESCAPE '\\' AS in_title
  FROM note
  JOIN folders ON folders.id = note.folder_id
  WHERE note.title LIKE $1 ESCAPE '\\' OR note.content LIKE $1 ESCAPE '\\'
  ${ORDER}`;

const TRIGRAM = 3;

// Null when there is nothing to look for.
export function buildSearchQuery(text: string): SearchQuery | null {
  if (text.trim() === '') return null;
  if ([...text].length >= TRIGRAM) return { query: TRIGRAM_QUERY, values: [`"${text.replaceAll('"', '""')}"`, text] };
  return { query: SCAN_QUERY, values: [`%${text.replace(/[\\%_]/g, '\\$&')}%`, text] };
}
