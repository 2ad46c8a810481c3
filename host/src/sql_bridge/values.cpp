#include "sql_bridge/values.hpp"

#include "sql_bridge/database_error.hpp"
#include "sql_bridge/statement.hpp"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nimbo {

namespace {

// The value number of a "$N" or "?N" parameter, counting from 1.
std::size_t parameterNumber(std::string_view name)
{
    std::string_view const digits = name.substr(1);
    bool const numbered = (name.front() == '$' || name.front() == '?') && !digits.empty()
        && digits.find_first_not_of("0123456789") == std::string_view::npos;
    std::size_t number = 0;
    if (numbered) {
        // A number too large to represent is past the end of any list of values.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc {})
            return SIZE_MAX;
    }
    if (number == 0)
        throw std::runtime_error("unsupported parameter name: " + std::string(name));
    return number;
}

void bindValue(Statement& statement, int index, Json const& value)
{
    sqlite3_stmt* const handle = statement.handle();
    int result;
    if (value.is_null()) {
        result = sqlite3_bind_null(handle, index);
    } else if (value.is_string()) {
        auto const& text = value.get_ref<std::string const&>();
        result = sqlite3_bind_text64(handle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (value.is_number()) {
        result = sqlite3_bind_double(handle, index, value.get<double>());
    } else {
        // Booleans, arrays and objects are stored as their compact JSON text.
        std::string const text = value.dump();
        result = sqlite3_bind_text64(handle, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (result != SQLITE_OK)
        throw databaseError(sqlite3_db_handle(handle));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    auto const* byte = reinterpret_cast<unsigned char const*>(text.data());
    auto const* const end = byte + text.size();
    while (byte < end) {
        unsigned char const lead = *byte;
        std::size_t length;
        char32_t codePoint;
        if (lead < 0x80) {
            ++byte;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - byte) < length)
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte[i] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (byte[i] & 0x3F);
        }
        bool const overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        if (overlong || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
            return false;
        byte += length;
    }
    return true;
}

Json columnValue(sqlite3_stmt* handle, int column)
{
    switch (sqlite3_column_type(handle, column)) {
    case SQLITE_INTEGER: {
        // The page reads numbers as doubles, which hold integers exactly only up to 2^53; a
        // larger one crosses as its decimal text, so that no digit is lost on the way.
        constexpr std::int64_t largestExact = (std::int64_t { 1 } << 53) - 1;
        auto const integer = static_cast<std::int64_t>(sqlite3_column_int64(handle, column));
        return integer > largestExact || integer < -largestExact ? Json(std::to_string(integer)) : Json(integer);
    }
    case SQLITE_FLOAT: {
        double const number = sqlite3_column_double(handle, column);
        return std::isinf(number) ? Json() : Json(number);
    }
    case SQLITE_TEXT: {
        auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(handle, column));
        std::string_view const view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(handle, column)));
        return isValidUtf8(view) ? Json(std::string(view)) : Json();
    }
    case SQLITE_BLOB: {
        auto const* bytes = static_cast<unsigned char const*>(sqlite3_column_blob(handle, column));
        int const size = sqlite3_column_bytes(handle, column);
        Json array = Json::array();
        for (int i = 0; i < size; ++i)
            array.push_back(bytes[i]);
        return array;
    }
    default:
        return nullptr;
    }
}

}

void bindValues(Statement& statement, std::vector<Json> const& values)
{
    sqlite3_stmt* const handle = statement.handle();
    int const count = sqlite3_bind_parameter_count(handle);
    std::size_t bare = 0;
    bool stopped = false;
    for (int index = 1; index <= count; ++index) {
        // Nameless indices are the bare "?" ones (and any gap a high "?N" leaves before it).
        char const* const name = sqlite3_bind_parameter_name(handle, index);
        std::size_t const number = name ? parameterNumber(name) : ++bare;
        // Keep checking names after binding stops: a named parameter fails the statement anyway.
        if (stopped)
            continue;
        if (number > values.size()) {
            stopped = true;
            continue;
        }
        bindValue(statement, index, values[number - 1]);
    }
}

Json readRow(Statement& statement)
{
    sqlite3_stmt* const handle = statement.handle();
    Json row = Json::object();
    int const columns = sqlite3_column_count(handle);
    for (int column = 0; column < columns; ++column)
        // A repeated name keeps the later column's value.
        row[sqlite3_column_name(handle, column)] = columnValue(handle, column);
    return row;
}

}
