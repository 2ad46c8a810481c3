/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { SqlDatabase } from '../sqlDatabase';

// The tables as the app's migrations leave them, less what SQL alone cannot run (the history's
// compressing trigger): enough for the statements of the Trash and the history.
export const WORKSPACE_TABLES = `
  CREATE TABLE folders (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, date_created DATETIME NOT NULL, parent_id INTEGER,
    deleted_at DATETIME, FOREIGN KEY(parent_id) REFERENCES folders(id) ON DELETE CASCADE);
  CREATE UNIQUE INDEX folders_live_sibling_name ON folders(ifnull(parent_id, 0), name) WHERE deleted_at IS NULL;
  CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, date_created DATETIME NOT NULL,
    folder_id INTEGER NOT NULL, title TEXT NOT NULL DEFAULT 'Untitled Note', deleted_at DATETIME, date_modified DATETIME, pinned INTEGER NOT NULL DEFAULT 0,
    tags_indexed INTEGER NOT NULL DEFAULT 0, changed_elsewhere INTEGER NOT NULL DEFAULT 0, sync_unseen INTEGER NOT NULL DEFAULT 0,
    elsewhere_version INTEGER, FOREIGN KEY(folder_id) REFERENCES folders(id) ON DELETE CASCADE);
  CREATE TABLE note_tag (note_id INTEGER NOT NULL, tag TEXT NOT NULL, PRIMARY KEY (tag, note_id),
    FOREIGN KEY(note_id) REFERENCES note(id) ON DELETE CASCADE) WITHOUT ROWID;
  CREATE TABLE note_version (id INTEGER PRIMARY KEY AUTOINCREMENT, note_id INTEGER NOT NULL, content BLOB NOT NULL,
    saved_at DATETIME NOT NULL, FOREIGN KEY(note_id) REFERENCES note(id) ON DELETE CASCADE);`;

const literal = (value: unknown) =>
  value === null ? 'NULL' : typeof value === 'number' ? String(value) : `'${String(value).replaceAll("'", "''")}'`;

// A database file run by the sqlite3 CLI, the same SQLite the app links, behind the page's handle.
export function sqliteFile(script: string) {
  const file = join(mkdtempSync(join(tmpdir(), 'nimbo-notes-')), 'app.db');
  const run = (sql: string, values: unknown[] = []) => {
    const parameters = values.length
      ? `.parameter init\nINSERT INTO temp.sqlite_parameters (key, value) VALUES ${values.map((value, i) => `('$${i + 1}', ${literal(value)})`).join(', ')};\n`
      : '';
    const out = execFileSync('sqlite3', ['-bail', '-json', file], { input: `PRAGMA foreign_keys = ON;\n${parameters}${sql};\n`, encoding: 'utf8' });
    return out.trim() ? JSON.parse(out) : [];
  };
  run(script);
  const db = {
    select: async (query: string, values: unknown[] = []) => run(query, values),
    execute: async (query: string, values: unknown[] = []) => {
      const [{ changes, id }] = run(`${query};\nSELECT changes() AS changes, last_insert_rowid() AS id`, values);
      return { rowsAffected: changes, lastInsertId: id };
    },
  } as unknown as SqlDatabase;
  return { db, rows: (sql: string) => run(sql) as Record<string, unknown>[] };
}
