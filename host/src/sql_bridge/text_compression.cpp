/*
 * Defines two SQL functions that pack and unpack text with Brotli, and registers them on a
 * connection. Packing encodes the whole value in one call into a buffer sized beforehand;
 * unpacking streams, because the blob does not tell how long its text is. A Brotli failure becomes
 * an SQL error, which fails the statement that called the function.
 */
#include "sql_bridge/text_compression.hpp"

#include "sql_bridge/database_error.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace nimbo {

namespace {

// Fast enough to run inside a save, and still several times smaller on text.
constexpr int quality = 4;

void compressText(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    auto const* bytes = static_cast<std::uint8_t const*>(sqlite3_value_blob(arguments[0]));
    auto const size = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
    std::size_t packedSize = BrotliEncoderMaxCompressedSize(size);
    // A bound of zero means that it does not fit a size_t; the buffer then gets the input's size
    // plus 1024 bytes.
    std::vector<std::uint8_t> packed(packedSize == 0 ? size + 1024 : packedSize);
    packedSize = packed.size();
    // `packedSize` goes in as the room in the buffer and comes out as the number of bytes written.
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, size, bytes, &packedSize, packed.data()))
        return sqlite3_result_error(context, "compress_text: the text could not be compressed", -1);
    sqlite3_result_blob64(context, packed.data(), packedSize, SQLITE_TRANSIENT);
}

void decompressText(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    auto const* next = static_cast<std::uint8_t const*>(sqlite3_value_blob(arguments[0]));
    std::size_t available = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    std::vector<std::uint8_t> text;
    std::uint8_t chunk[1 << 16];
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass yields at most one chunk of 65,536 bytes: a text of 150,000 bytes arrives as
    // 65,536, 65,536 and 18,928.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* out = chunk;
        std::size_t outputLeft = sizeof chunk;
        result = BrotliDecoderDecompressStream(decoder.get(), &available, &next, &outputLeft, &out, nullptr);
        text.insert(text.end(), chunk, out);
    }
    // A blob that was cut short ends the loop asking for more input, and one with extra bytes
    // after the stream leaves `available` above zero; both are refused.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available != 0)
        return sqlite3_result_error(context, "decompress_text: not a compressed text", -1);
    sqlite3_result_text64(context, reinterpret_cast<char const*>(text.data()), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}

void addTextCompression(sqlite3* db)
{
    // Innocuous: the history's trigger calls them, and a schema is trusted with nothing else.
    int const flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (sqlite3_create_function_v2(db, "compress_text", 1, flags, nullptr, compressText, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function_v2(db, "decompress_text", 1, flags, nullptr, decompressText, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw databaseError(db);
}

}
