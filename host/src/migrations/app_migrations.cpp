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

}

std::vector<SchemaMigration> appMigrations()
{
    return {
        { 1, "create_folders_table", createFoldersTable, MigrationKind::Up },
        { 2, "create_note_table", createNoteTable, MigrationKind::Up },
        { 3, "add_title_to_note_table", addTitleToNoteTable, MigrationKind::Up },
        { 4, "add_note_indexes", addNoteIndexes, MigrationKind::Up },
    };
}

}
