#include "migrations/app_migrations.hpp"

namespace nimbo {

namespace {

// Leading line feed, 16 or 20 spaces of indentation, and 12 trailing spaces: part of the bytes.
constexpr char const createFoldersTable[] =
    "\n"
    "                CREATE TABLE IF NOT EXISTS folders (\n"
    "                    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                    name TEXT UNIQUE,\n"
    "                    date_created DATETIME NOT NULL,\n"
    "                    parent_id INTEGER,\n"
    "                    FOREIGN KEY(parent_id) REFERENCES folders(id) ON DELETE CASCADE\n"
    "                );\n"
    "            ";

constexpr char const createNoteTable[] =
    "\n"
    "                CREATE TABLE IF NOT EXISTS note (\n"
    "                    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "                    content TEXT NOT NULL,\n"
    "                    date_created DATETIME NOT NULL,\n"
    "                    folder_id INTEGER NOT NULL,\n"
    "                    FOREIGN KEY(folder_id) REFERENCES folders(id) ON DELETE CASCADE\n"
    "                );\n"
    "            ";

constexpr char const addTitleToNoteTable[] =
    "\n"
    "                ALTER TABLE note ADD COLUMN title TEXT NOT NULL DEFAULT 'Untitled Note';\n"
    "                UPDATE note SET title = substr(content, 1, instr(content, char(10)) - 1);\n"
    "                UPDATE note SET title = replace(title, '#', '') WHERE title LIKE '#%';\n"
    "                UPDATE note SET title = trim(title);\n"
    "                UPDATE note SET title = 'Untitled Note' WHERE title IS NULL OR title = '';\n"
    "            ";

// The search index reads title and content from `note` itself (external content), so the text
// is stored once; the triggers keep it in step with every write to `note`.
constexpr char const addNoteIndexes[] =
    "\n"
    "                CREATE INDEX IF NOT EXISTS note_folder_id ON note(folder_id);\n"
    "                CREATE VIRTUAL TABLE note_search USING fts5(title, content, content='note', content_rowid='id', tokenize='trigram');\n"
    "                CREATE TRIGGER note_search_after_insert AFTER INSERT ON note BEGIN\n"
    "                    INSERT INTO note_search (rowid, title, content) VALUES (new.id, new.title, new.content);\n"
    "                END;\n"
    "                CREATE TRIGGER note_search_after_delete AFTER DELETE ON note BEGIN\n"
    "                    INSERT INTO note_search (note_search, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);\n"
    "                END;\n"
    "                CREATE TRIGGER note_search_after_update AFTER UPDATE OF title, content ON note BEGIN\n"
    "                    INSERT INTO note_search (note_search, rowid, title, content) VALUES ('delete', old.id, old.title, old.content);\n"
    "                    INSERT INTO note_search (rowid, title, content) VALUES (new.id, new.title, new.content);\n"
    "                END;\n"
    "                INSERT INTO note_search (note_search) VALUES ('rebuild');\n"
    "            ";

// Deleting moves a note or a folder to the Trash: `deleted_at` is set, and every read of the
// workspace leaves such rows out. A folder in the Trash keeps its notes, whose own `deleted_at`
// stays empty, so restoring the folder brings back just what went with it. Folder names are
// unique among live folders only, so the table is rebuilt without its UNIQUE column, ids and
// the id sequence kept.
constexpr char const addTrash[] =
    "CREATE TABLE folders_rebuilt (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT,\n"
    "    date_created DATETIME NOT NULL,\n"
    "    parent_id INTEGER,\n"
    "    deleted_at DATETIME,\n"
    "    FOREIGN KEY(parent_id) REFERENCES folders(id) ON DELETE CASCADE\n"
    ");\n"
    "INSERT INTO folders_rebuilt (id, name, date_created, parent_id) SELECT id, name, date_created, parent_id FROM folders;\n"
    "UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = 'folders') WHERE name = 'folders_rebuilt'\n"
    "    AND EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'folders');\n"
    "DROP TABLE folders;\n"
    "ALTER TABLE folders_rebuilt RENAME TO folders;\n"
    "CREATE UNIQUE INDEX folders_live_name ON folders(name) WHERE deleted_at IS NULL;\n"
    "ALTER TABLE note ADD COLUMN deleted_at DATETIME;\n";

// Earlier texts of each note, compressed. A save goes through the view `note_save`, whose
// trigger keeps the replaced text as a version in the save's own statement when one is due: the
// first save after the note was opened (`keep`), the first in 5 minutes, or a save that removes
// more than half of the text; never a text equal to the newest version. `saved_at` is the
// save's time, given by tests, else now.
constexpr char const addNoteHistory[] =
    "CREATE TABLE note_version (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    note_id INTEGER NOT NULL,\n"
    "    content BLOB NOT NULL,\n"
    "    saved_at DATETIME NOT NULL,\n"
    "    FOREIGN KEY(note_id) REFERENCES note(id) ON DELETE CASCADE\n"
    ");\n"
    "CREATE INDEX note_version_by_note ON note_version(note_id, saved_at);\n"
    "CREATE VIEW note_save (id, content, saved_at, keep) AS SELECT id, content, NULL, 0 FROM note;\n"
    "CREATE TRIGGER note_save_content INSTEAD OF UPDATE ON note_save BEGIN\n"
    "    INSERT INTO note_version (note_id, content, saved_at)\n"
    "    SELECT note.id, compress_text(note.content), coalesce(new.saved_at, datetime('now')) FROM note\n"
    "    WHERE note.id = new.id\n"
    "        AND note.content IS NOT new.content\n"
    "        AND (new.keep\n"
    "            OR length(new.content) * 2 < length(note.content)\n"
    "            OR NOT EXISTS (SELECT 1 FROM note_version WHERE note_id = new.id\n"
    "                AND saved_at > datetime(coalesce(new.saved_at, datetime('now')), '-5 minutes')))\n"
    "        AND compress_text(note.content) IS NOT (SELECT content FROM note_version WHERE note_id = new.id\n"
    "            ORDER BY saved_at DESC, id DESC LIMIT 1);\n"
    "    UPDATE note SET content = new.content WHERE id = new.id;\n"
    "END;\n";

// When a note's text last changed: set by the save's trigger, in the same row write, only when
// the text differs; a new note and every existing one start at their creation.
constexpr char const addDateModified[] =
    "ALTER TABLE note ADD COLUMN date_modified DATETIME;\n"
    "UPDATE note SET date_modified = date_created;\n"
    "CREATE INDEX note_by_date_modified ON note(date_modified);\n"
    "CREATE TRIGGER note_date_modified_at_insert AFTER INSERT ON note WHEN new.date_modified IS NULL BEGIN\n"
    "    UPDATE note SET date_modified = new.date_created WHERE id = new.id;\n"
    "END;\n"
    "DROP TRIGGER note_save_content;\n"
    "CREATE TRIGGER note_save_content INSTEAD OF UPDATE ON note_save BEGIN\n"
    "    INSERT INTO note_version (note_id, content, saved_at)\n"
    "    SELECT note.id, compress_text(note.content), coalesce(new.saved_at, datetime('now')) FROM note\n"
    "    WHERE note.id = new.id\n"
    "        AND note.content IS NOT new.content\n"
    "        AND (new.keep\n"
    "            OR length(new.content) * 2 < length(note.content)\n"
    "            OR NOT EXISTS (SELECT 1 FROM note_version WHERE note_id = new.id\n"
    "                AND saved_at > datetime(coalesce(new.saved_at, datetime('now')), '-5 minutes')))\n"
    "        AND compress_text(note.content) IS NOT (SELECT content FROM note_version WHERE note_id = new.id\n"
    "            ORDER BY saved_at DESC, id DESC LIMIT 1);\n"
    "    UPDATE note SET content = new.content,\n"
    "        date_modified = CASE WHEN content IS NOT new.content THEN coalesce(new.saved_at, datetime('now')) ELSE date_modified END\n"
    "    WHERE id = new.id;\n"
    "END;\n";

// A pinned note is listed first in its folder.
constexpr char const addPinnedNotes[] = "ALTER TABLE note ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;\n";

// A folder may sit inside another (`parent_id`). Names are unique among a folder's live
// siblings only, top-level folders being siblings of one another.
constexpr char const nestFolders[] =
    "DROP INDEX folders_live_name;\n"
    "CREATE UNIQUE INDEX folders_live_sibling_name ON folders(ifnull(parent_id, 0), name) WHERE deleted_at IS NULL;\n"
    "CREATE INDEX folders_by_parent ON folders(parent_id);\n";

// The tags written in each note's text (`#word`), for the panel's tag list and search. The page
// reads them with the text and hands them to the save as a JSON array: the save's trigger
// replaces the note's tags in the same statement as its text, so the two never disagree. A save
// without tags (NULL) leaves the note not indexed, for the page to index in the background, as
// every existing note starts; a partial index finds those at start without reading every note.
constexpr char const addNoteTags[] =
    "CREATE TABLE note_tag (\n"
    "    note_id INTEGER NOT NULL,\n"
    "    tag TEXT NOT NULL,\n"
    "    PRIMARY KEY (tag, note_id),\n"
    "    FOREIGN KEY(note_id) REFERENCES note(id) ON DELETE CASCADE\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX note_tag_by_note ON note_tag(note_id);\n"
    "ALTER TABLE note ADD COLUMN tags_indexed INTEGER NOT NULL DEFAULT 0;\n"
    "CREATE INDEX note_tags_unindexed ON note(id) WHERE tags_indexed = 0;\n"
    "DROP VIEW note_save;\n"
    "CREATE VIEW note_save (id, content, saved_at, keep, tags) AS SELECT id, content, NULL, 0, NULL FROM note;\n"
    "CREATE TRIGGER note_save_content INSTEAD OF UPDATE ON note_save BEGIN\n"
    "    INSERT INTO note_version (note_id, content, saved_at)\n"
    "    SELECT note.id, compress_text(note.content), coalesce(new.saved_at, datetime('now')) FROM note\n"
    "    WHERE note.id = new.id\n"
    "        AND note.content IS NOT new.content\n"
    "        AND (new.keep\n"
    "            OR length(new.content) * 2 < length(note.content)\n"
    "            OR NOT EXISTS (SELECT 1 FROM note_version WHERE note_id = new.id\n"
    "                AND saved_at > datetime(coalesce(new.saved_at, datetime('now')), '-5 minutes')))\n"
    "        AND compress_text(note.content) IS NOT (SELECT content FROM note_version WHERE note_id = new.id\n"
    "            ORDER BY saved_at DESC, id DESC LIMIT 1);\n"
    "    UPDATE note SET content = new.content,\n"
    "        date_modified = CASE WHEN content IS NOT new.content THEN coalesce(new.saved_at, datetime('now')) ELSE date_modified END,\n"
    "        tags_indexed = new.tags IS NOT NULL\n"
    "    WHERE id = new.id;\n"
    "    DELETE FROM note_tag WHERE note_id = new.id;\n"
    "    INSERT OR IGNORE INTO note_tag (note_id, tag)\n"
    "    SELECT note.id, json_each.value FROM note, json_each(new.tags)\n"
    "    WHERE note.id = new.id AND json_each.type = 'text';\n"
    "END;\n";

// Files pasted or dropped into notes, each stored once: `hash` is the SHA-256 of the bytes, in
// hex, and a note refers to it as `attachment:<hash>`. `created_at` lets the removal of unused
// attachments leave alone what was stored after it began.
constexpr char const addAttachments[] =
    "CREATE TABLE attachment (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    hash TEXT NOT NULL UNIQUE,\n"
    "    type TEXT NOT NULL,\n"
    "    name TEXT NOT NULL,\n"
    "    size INTEGER NOT NULL,\n"
    "    bytes BLOB NOT NULL,\n"
    "    created_at DATETIME NOT NULL\n"
    ");\n";

// A stable id for every folder and note (a random UUID), the same on every machine the
// workspace is copied or synced to, so that a rename there is a rename here.
constexpr char const addStableIds[] =
    "ALTER TABLE folders ADD COLUMN uuid TEXT;\n"
    "ALTER TABLE note ADD COLUMN uuid TEXT;\n"
    "UPDATE folders SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + abs(random() % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)));\n"
    "UPDATE note SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + abs(random() % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)));\n"
    "CREATE UNIQUE INDEX folders_by_uuid ON folders(uuid);\n"
    "CREATE UNIQUE INDEX note_by_uuid ON note(uuid);\n"
    "CREATE TRIGGER folders_uuid_at_insert AFTER INSERT ON folders WHEN new.uuid IS NULL BEGIN\n"
    "    UPDATE folders SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + abs(random() % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))) WHERE id = new.id;\n"
    "END;\n"
    "CREATE TRIGGER note_uuid_at_insert AFTER INSERT ON note WHEN new.uuid IS NULL BEGIN\n"
    "    UPDATE note SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + abs(random() % 4), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))) WHERE id = new.id;\n"
    "END;\n";

// Set by a sync that found this note changed in the same lines on another machine: the other
// text is then the newest version in its history.
constexpr char const addSyncMarks[] = "ALTER TABLE note ADD COLUMN changed_elsewhere INTEGER NOT NULL DEFAULT 0;\n";

// `sync_unseen` is set by a sync that wrote a note's text, until the page has taken that text
// in: a save over it before then was typed on the text the sync replaced, so the save keeps the
// synced text as a version and marks the note, in its own statement. `elsewhere_version` is the
// version holding the other machine's text of a marked note.
constexpr char const addSyncReloads[] =
    "ALTER TABLE note ADD COLUMN sync_unseen INTEGER NOT NULL DEFAULT 0;\n"
    "ALTER TABLE note ADD COLUMN elsewhere_version INTEGER;\n"
    "DROP TRIGGER note_save_content;\n"
    "CREATE TRIGGER note_save_content INSTEAD OF UPDATE ON note_save BEGIN\n"
    "    INSERT INTO note_version (note_id, content, saved_at)\n"
    "    SELECT note.id, compress_text(note.content), coalesce(new.saved_at, datetime('now')) FROM note\n"
    "    WHERE note.id = new.id\n"
    "        AND note.content IS NOT new.content\n"
    "        AND (new.keep\n"
    "            OR note.sync_unseen\n"
    "            OR length(new.content) * 2 < length(note.content)\n"
    "            OR NOT EXISTS (SELECT 1 FROM note_version WHERE note_id = new.id\n"
    "                AND saved_at > datetime(coalesce(new.saved_at, datetime('now')), '-5 minutes')))\n"
    "        AND compress_text(note.content) IS NOT (SELECT content FROM note_version WHERE note_id = new.id\n"
    "            ORDER BY saved_at DESC, id DESC LIMIT 1);\n"
    "    UPDATE note SET changed_elsewhere = 1,\n"
    "        elsewhere_version = (SELECT id FROM note_version WHERE note_id = new.id ORDER BY saved_at DESC, id DESC LIMIT 1)\n"
    "    WHERE id = new.id AND sync_unseen AND content IS NOT new.content;\n"
    "    UPDATE note SET content = new.content,\n"
    "        date_modified = CASE WHEN content IS NOT new.content THEN coalesce(new.saved_at, datetime('now')) ELSE date_modified END,\n"
    "        tags_indexed = new.tags IS NOT NULL,\n"
    "        sync_unseen = 0\n"
    "    WHERE id = new.id;\n"
    "    DELETE FROM note_tag WHERE note_id = new.id;\n"
    "    INSERT OR IGNORE INTO note_tag (note_id, tag)\n"
    "    SELECT note.id, json_each.value FROM note, json_each(new.tags)\n"
    "    WHERE note.id = new.id AND json_each.type = 'text';\n"
    "END;\n";


// The git blob id of the note's text as a sync last stored or read it, so that the next sync
// hashes only the texts changed since. Any write of the text clears it, in the same statement.
constexpr char const addSyncBlobs[] =
    "ALTER TABLE note ADD COLUMN sync_blob BLOB;\n"
    "CREATE TRIGGER note_sync_blob_at_change AFTER UPDATE OF content ON note WHEN new.sync_blob IS NOT NULL BEGIN\n"
    "    UPDATE note SET sync_blob = NULL WHERE id = new.id;\n"
    "END;\n";
}

std::vector<SchemaMigration> appMigrations()
{
    return {
        { 1, "create_folders_table", createFoldersTable, MigrationKind::Up },
        { 2, "create_note_table", createNoteTable, MigrationKind::Up },
        { 3, "add_title_to_note_table", addTitleToNoteTable, MigrationKind::Up },
        { 4, "add_note_indexes", addNoteIndexes, MigrationKind::Up },
        { 5, "add_trash", addTrash, MigrationKind::Up, true },
        { 6, "add_note_history", addNoteHistory, MigrationKind::Up },
        { 7, "add_date_modified", addDateModified, MigrationKind::Up },
        { 8, "add_pinned_notes", addPinnedNotes, MigrationKind::Up },
        { 9, "nest_folders", nestFolders, MigrationKind::Up },
        { 10, "add_note_tags", addNoteTags, MigrationKind::Up },
        { 11, "add_attachments", addAttachments, MigrationKind::Up },
        { 12, "add_stable_ids", addStableIds, MigrationKind::Up },
        { 13, "add_sync_marks", addSyncMarks, MigrationKind::Up },
        { 14, "add_sync_reloads", addSyncReloads, MigrationKind::Up },
        { 15, "add_sync_blobs", addSyncBlobs, MigrationKind::Up },
    };
}

}
