/*
 * Checks how values cross between JSON and SQLite through the bridge, in both directions. Rows
 * come back as an array of objects keyed by column name, and parameters go in as a JSON array
 * matched to the placeholders by number. Most cases run through the fixture's select helper, while
 * refusals go through failure, which yields the error text. On the way out, a value that JSON or a
 * double cannot carry faithfully becomes null or text instead of a wrong number.
 */
#include "sql_bridge_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nimbo;

TEST_F(SqlBridgeTest, RowsConvertByStorageClass)
{
    // 9e999 is too large for a double, so SQLite reads it as infinity, which JSON has no number
    // for. An empty blob must stay an empty array and not turn into null.
    EXPECT_EQ(select("SELECT 42 AS integer, 1.5 AS real, 'text' AS text, x'01ff' AS blob, x'' AS empty, NULL AS null_value, "
                     "9e999 AS infinite, -9e999 AS negative_infinite, CAST(x'ff' AS TEXT) AS invalid, 'é€😀' AS unicode"),
        Json::parse(R"([{"integer":42,"real":1.5,"text":"text","blob":[1,255],"empty":[],"null_value":null,
                         "infinite":null,"negative_infinite":null,"invalid":null,"unicode":"é€😀"}])"));

    // Declared types do not matter, only what each value is stored as.
    execute("CREATE TABLE typed (created DATETIME, flag BOOLEAN, amount REAL)");
    // SQLite reads TRUE as the integer 1, and the REAL column turns the integer 2 into 2.0 as it
    // is stored.
    execute("INSERT INTO typed VALUES ('2024-01-02 03:04:05', TRUE, 2)");
    EXPECT_EQ(select("SELECT created, flag, amount FROM typed"), Json::parse(R"([{"created":"2024-01-02 03:04:05","flag":1,"amount":2.0}])"));
    // JSON comparison takes 2 and 2.0 as equal, so the line above would pass for an integer too.
    EXPECT_TRUE(select("SELECT amount FROM typed")[0]["amount"].is_number_float());

    // An object holds one value per key, so of two columns named x the last one wins.
    EXPECT_EQ(select("SELECT 1 AS x, 2 AS y, 3 AS x"), Json::parse(R"([{"x":3,"y":2}])"));
    EXPECT_EQ(select("SELECT 1 WHERE 0"), Json::array());
}

TEST_F(SqlBridgeTest, InvalidUtf8TextBecomesNull)
{
    struct Case {
        char const* hex;
        bool valid;
    };
    // The valid rows reach both ends of the range, U+0000 and U+10FFFF (f48fbfbf). The invalid
    // ones are a bad continuation byte, two overlong forms, a surrogate, a code point above
    // U+10FFFF, a cut-off sequence and a lone continuation byte.
    Case const cases[] = {
        { "c3a9", true }, { "f09f9880", true }, { "f48fbfbf", true }, { "00", true },
        { "c328", false }, { "c0af", false }, { "e08080", false }, { "eda080", false }, { "f4908080", false }, { "e282", false }, { "80", false },
    };
    for (auto const& c : cases) {
        // The cast relabels the blob as text without checking its bytes, which is how malformed
        // text gets into a result.
        auto const value = select(std::string("SELECT CAST(x'") + c.hex + "' AS TEXT) AS t")[0]["t"];
        EXPECT_EQ(value.is_string(), c.valid) << c.hex;
    }
}

TEST_F(SqlBridgeTest, ValuesBindByNumber)
{
    struct Case {
        char const* query;
        char const* values;
        char const* row;
    };
    // Numbers bind as doubles, so 2^53 + 1 arrives as 2^53. A bare ? counts only the bare ones
    // before it: in "?, ?2, ?" the last is the second bare one and takes 20, not 30. Values left
    // over are ignored.
    Case const cases[] = {
        { "SELECT $1 AS v, typeof($1) AS t", "[true]", R"({"v":"true","t":"text"})" },
        { "SELECT $1 AS v, typeof($1) AS t", "[[1,2]]", R"({"v":"[1,2]","t":"text"})" },
        { "SELECT $1 AS v, typeof($1) AS t", R"([{"a":"b"}])", R"({"v":"{\"a\":\"b\"}","t":"text"})" },
        { "SELECT $1 AS v, typeof($1) AS t", "[3]", R"({"v":3.0,"t":"real"})" },
        { "SELECT $1 AS v, typeof($1) AS t", "[null]", R"({"v":null,"t":"null"})" },
        { "SELECT $1 AS v, typeof($1) AS t", R"(["x"])", R"({"v":"x","t":"text"})" },
        { "SELECT $1 AS v", "[9007199254740993]", R"({"v":9007199254740992.0})" },
        { "SELECT $2 AS a, ? AS b, $1 AS c, ? AS d", R"(["one","two"])", R"({"a":"two","b":"one","c":"one","d":"two"})" },
        { "SELECT ? AS a, ?2 AS b, ? AS c", "[10,20,30]", R"({"a":10.0,"b":20.0,"c":20.0})" },
        { "SELECT $1 AS a, $1 AS b", "[5,6,7]", R"({"a":5.0,"b":5.0})" },
        // Binding stops at the first number past the end: $2 stays NULL although it exists.
        { "SELECT $1 AS a, $3 AS b, $2 AS c", "[1,2]", R"({"a":1.0,"b":null,"c":null})" },
        { "SELECT ? AS a, ? AS b", "[]", R"({"a":null,"b":null})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(select(c.query, Json::parse(c.values).get<std::vector<Json>>()), Json::array({ Json::parse(c.row) })) << c.query << " " << c.values;
}

TEST_F(SqlBridgeTest, NamedParametersAreRefused)
{
    // $0 is refused with the names because numbering starts at 1.
    for (std::string const name : { ":x", "@x", "$x", "$1x", "$0" })
        EXPECT_EQ(failure(m_bridge.select(loaded, "SELECT " + name, { 1 })), "unsupported parameter name: " + name);
}

TEST_F(SqlBridgeTest, IntegersBeyondWhatADoubleHoldsCrossAsText)
{
    struct Case {
        char const* sql;
        Json value;
    };
    // 2^53 itself already crosses as text, because 2^53 + 1 would round to the same double; 2^53 -
    // 1 is the last plain number.
    Case const cases[] = {
        { "9223372036854775807", "9223372036854775807" },
        { "-9223372036854775808", "-9223372036854775808" },
        { "9007199254740992", "9007199254740992" },
        { "-9007199254740992", "-9007199254740992" },
        { "9007199254740991", 9007199254740991 },
        { "-9007199254740991", -9007199254740991 },
        { "0", 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(select(std::string("SELECT ") + c.sql + " AS v")[0]["v"], c.value) << c.sql;

    // The text finds its row again: an INTEGER column compares it as the integer it spells.
    execute("CREATE TABLE big (id INTEGER PRIMARY KEY, body TEXT)");
    execute("INSERT INTO big VALUES (9223372036854775807, 'max')");
    auto const id = select("SELECT id FROM big")[0]["id"];
    // Bound as a double, the id would round up to 2^63 and match no row.
    EXPECT_EQ(select("SELECT body FROM big WHERE id = $1", { id }), Json::parse(R"([{"body":"max"}])"));
}
