#pragma once

struct sqlite3;

namespace nimbo {

// Limits a connection to what the page's SQL needs. SQLite's defensive mode stops ordinary SQL
// from corrupting the file, and an authorizer refuses ATTACH and DETACH (so the page reaches
// no other file; the nameless temporary database a plain VACUUM attaches stays allowed, and
// with it VACUUM), VACUUM INTO a file, extension loading, pragmas that write the schema,
// journal modes other than WAL, and the pragmas that move SQLite's temporary or data files.
// Creating tables, triggers and virtual tables stays allowed, so migrations run. Throws the
// database error text when SQLite refuses a setting.
void makeDefensive(sqlite3* db);

}
