#pragma once

struct sqlite3;

namespace nimbo {

// Adds `compress_text(value)` and `decompress_text(blob)` to a connection. Earlier texts of a note
// are kept compressed: a note's history holds many near copies of it, and Brotli shrinks text
// several times. Both read a value's bytes as they are, so text that is not valid UTF-8 comes back
// byte for byte. NULL in, NULL out; a blob that is not Brotli data is an error.
void addTextCompression(sqlite3* db);

}
