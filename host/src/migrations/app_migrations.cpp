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

}

std::vector<SchemaMigration> appMigrations()
{
    return {
        { 1, "create_folders_table", createFoldersTable, MigrationKind::Up },
        { 2, "create_note_table", createNoteTable, MigrationKind::Up },
        { 3, "add_title_to_note_table", addTitleToNoteTable, MigrationKind::Up },
    };
}

}
