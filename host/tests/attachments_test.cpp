/*
 * Runs the attachment code against a real SQLite file in a temporary directory, from reading bytes
 * and references up to storing, serving, streaming and removing. Two fixtures reach it at
 * different depths: one applies the migrations to its own connection and calls the free functions,
 * the other loads the database through the SQL bridge and goes through request answering and
 * dropped files. Both build a new database for each test, so row ids and counts can be written as
 * plain literals. Refusals are checked together with the table contents, since a refused file must
 * leave no row behind.
 */
#include "query_rows.hpp"
#include "temp_dir.hpp"

#include "attachments/attachment_files.hpp"
#include "attachments/attachment_requests.hpp"
#include "attachments/attachment_store.hpp"
#include "attachments/attachments.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "migrations/migration_registry.hpp"
#include "sql_bridge/sql_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

// The span borrows the string's memory and copies nothing. A temporary, as in bytesOf("abd"),
// lives until the end of the full expression, so pass the result straight to a call and don't keep
// it.
std::span<unsigned char const> bytesOf(std::string const& text) { return { reinterpret_cast<unsigned char const*>(text.data()), text.size() }; }

// The length 8 covers the PNG signature; the text after it is 17 bytes, which gives the size 25
// expected in the stored rows below.
std::string const png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
// The space after \xE0 ends the hex escape. Without it the following "a" would be read as another
// hex digit.
std::string const jpeg = "\xFF\xD8\xFF\xE0 a jpeg";
// Holds a script on purpose: the bytes must come back unchanged when served, whatever they
// contain.
std::string const svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
// SHA-256 of "abc".
std::string const abcId = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Works on one connection with the app's migrations applied, so the tests can also write notes and
// versions with plain SQL.
class AttachmentStoreTest : public ::testing::Test {
protected:
    void SetUp() override { applyMigrations(m_db, appMigrations()); }

    // An empty type stands for a file whose sender declared none.
    AttachmentInfo store(std::string const& bytes, std::string_view type = "", std::string_view name = "file")
    {
        return storeAttachment(m_db, bytesOf(bytes), type, name);
    }
    // Each row comes back as one text with its columns joined by "|", for example
    // hash|image/png|shot.png|25, in the order of the row ids.
    std::vector<std::string> stored() { return rows(m_db, "SELECT hash, type, name, size FROM attachment ORDER BY id"); }

    // Declared before the connection: members are destroyed in reverse order, so the database is
    // closed before its directory goes.
    TempDir m_dir;
    Connection m_db { m_dir.path() / "app.db", OpenMode::CreateIfMissing };
};

}

TEST(AttachmentTypes, OnlyTheFiveImageTypesAreImagesAndOnlyByTheirBytes)
{
    struct Case {
        std::string bytes;
        char const* type; // Empty: not an image.
    };
    // The RIFF pair differs only after the four size bytes, so "RIFF" alone does not make a WebP.
    // Those bytes are nonzero because a std::string built from a literal stops at the first zero.
    // For SVG, a byte order mark, XML declaration, comment and doctype may come before the root,
    // but the root must be exactly "svg": "svgx" and an svg inside html don't count.
    Case const cases[] = {
        { png, "image/png" },
        { jpeg, "image/jpeg" },
        { "GIF89a....", "image/gif" },
        { "GIF87a....", "image/gif" },
        { "RIFF\x10\x01\x02\x03WEBPVP8 ", "image/webp" },
        { "RIFF\x10\x01\x02\x03WAVEfmt ", "" },
        { svg, "image/svg+xml" },
        { "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn -->\n<!DOCTYPE svg>\n<svg\nwidth=\"1\"/>", "image/svg+xml" },
        { "<svgx/>", "" },
        { "<html><svg></svg></html>", "" },
        { "<!-- never closed <svg>", "" },
        { "\x89PNG", "" },
        { "plain text", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.bytes);
        // No type becomes the empty text, which is how the table marks bytes that are not an
        // image.
        EXPECT_EQ(imageTypeOf(bytesOf(c.bytes)).value_or(""), c.type);
    }
}

TEST(AttachmentReferences, AreTheIdsAfterThePrefixExactly)
{
    std::string const other(64, 'e');
    struct Case {
        std::string text;
        std::set<std::string> ids;
    };
    // An id is exactly 64 lowercase hex digits. 63 digits, 65 digits and capitals give nothing,
    // while the end of the text ends an id as well as a bracket or quote does. The result is a
    // set, so an id named twice appears once.
    Case const cases[] = {
        { "![shot.png](attachment:" + abcId + ")", { abcId } },
        { "[a.pdf](attachment:" + abcId + ") and <img src=\"attachment:" + other + "\">", { abcId, other } },
        { "twice attachment:" + abcId + " attachment:" + abcId, { abcId } },
        { "attachment:" + abcId.substr(0, 63) + ")", {} },
        { "attachment:" + abcId + "0", {} },
        { "attachment:" + std::string(64, 'E'), {} },
        { "attachment:" + abcId, { abcId } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(attachmentIdsIn(c.text), c.ids);
    }
}

TEST_F(AttachmentStoreTest, TheIdIsTheContentHashAndTheSameBytesAreStoredOnce)
{
    auto const first = store("abc", "text/plain", "a.txt");
    EXPECT_EQ(first.id, abcId);
    // The declared text/plain is not kept: bytes that are not one of the known images are stored
    // as application/octet-stream.
    EXPECT_EQ(first.type, "application/octet-stream");
    // The same bytes give the same hash, so the existing row is returned with its first name, and
    // the new name is dropped.
    auto const again = store("abc", "", "other name.txt");
    EXPECT_EQ(again.id, abcId);
    EXPECT_EQ(again.name, "a.txt");
    auto const picture = store(png, "image/png", "shot.png");
    EXPECT_EQ(stored(), (std::vector<std::string> { abcId + "|application/octet-stream|a.txt|3", picture.id + "|image/png|shot.png|25" }));

    auto const read = readAttachment(m_db, picture.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->bytes.begin(), read->bytes.end()), png);
    // A well-formed id without a row and a text that is no hash at all both read as nothing, not
    // as an error.
    EXPECT_FALSE(readAttachment(m_db, std::string(64, '0')));
    EXPECT_FALSE(readAttachment(m_db, "' OR 1 --"));
}

TEST_F(AttachmentStoreTest, RefusedFilesWriteNothing)
{
    struct Case {
        std::string bytes;
        char const* declared;
        AttachmentRefused::Reason reason;
    };
    // A declared image type is a claim the bytes must prove. JPEG bytes declared as PNG fail, and
    // so does image/x-icon, which is not among the recognised types. The first case is one byte
    // over the limit.
    Case const cases[] = {
        { std::string(maxAttachmentBytes + 1, 'x'), "", AttachmentRefused::Reason::TooLarge },
        { "", "", AttachmentRefused::Reason::Empty },
        { jpeg, "image/png", AttachmentRefused::Reason::NotThatImage },
        { "<html><script>alert(1)</script></html>", "image/svg+xml", AttachmentRefused::Reason::NotThatImage },
        { "plain", "image/x-icon", AttachmentRefused::Reason::NotThatImage },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.declared);
        try {
            store(c.bytes, c.declared);
            // Reached only when nothing was thrown; without it a file wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << "stored";
        } catch (AttachmentRefused const& refused) {
            EXPECT_EQ(refused.reason, c.reason);
        }
    }
    EXPECT_TRUE(stored().empty());

    // The limit itself is allowed; a file of a type no one declared is kept as bytes.
    auto const largest = store(std::string(maxAttachmentBytes, 'x'), "", "big.bin");
    EXPECT_EQ(largest.size, static_cast<std::int64_t>(maxAttachmentBytes));
    // A declared type that names no image is not held against the file: the bytes decide, and this
    // one is stored as a PNG.
    EXPECT_EQ(store(png, "application/octet-stream").type, "image/png");
}

TEST_F(AttachmentStoreTest, UnusedAttachmentsGoUnlessANoteOrAVersionOrTheTrashStillRefers)
{
    // The first folder gets id 1, which the notes below use as their folder_id.
    m_db.executeScript("INSERT INTO folders (name, date_created) VALUES ('f', '2026-01-01 00:00:00')");
    std::map<std::string, std::string> ids;
    // Each name is also the content, so the six files have six different hashes and rows.
    for (auto const* name : { "in note", "in version", "in trash", "in nothing", "in a note deleted for good", "stored late" })
        ids[name] = store(name, "", name).id;
    // The cutoff used below is 2 January. Fixed times put five files before it and "stored late"
    // after it, independent of the clock.
    m_db.executeScript("UPDATE attachment SET created_at = '2026-01-01 00:00:00' WHERE name != 'stored late'");
    m_db.executeScript("UPDATE attachment SET created_at = '2026-01-03 00:00:00' WHERE name = 'stored late'");
    // deletedAt is pasted in as SQL, so callers pass either NULL or a date with its own quotes.
    auto note = [&](std::string const& text, char const* deletedAt) {
        m_db.executeScript("INSERT INTO note (title, content, date_created, folder_id, deleted_at) VALUES ('n', '" + text
            + "', '2026-01-01 00:00:00', 1, " + deletedAt + ")");
    };
    // Notes get ids 1 to 4 in the order they are inserted here, and the updates below rely on
    // that: 3 is the versioned note, 4 the one deleted for good.
    note("![a](attachment:" + ids["in note"] + ")", "NULL");
    note("[b](attachment:" + ids["in trash"] + ")", "'2026-01-02 00:00:00'");
    // The version keeps the text the save replaced.
    note("before ![c](attachment:" + ids["in version"] + ")", "NULL");
    m_db.executeScript("UPDATE note_save SET content = 'after', keep = 1 WHERE id = 3");
    note("![d](attachment:" + ids["in a note deleted for good"] + ")", "NULL");
    // Note 4 goes through the same save, so its old text is versioned too, and is then deleted
    // outright. The count of 1 below shows that its version went with it, leaving no reference to
    // its file.
    m_db.executeScript("UPDATE note_save SET content = 'gone', keep = 1 WHERE id = 4; DELETE FROM note WHERE id = 4");
    ASSERT_EQ(rows(m_db, "SELECT count(*) FROM note_version"), std::vector<std::string> { "1" });

    std::mutex writeTurn;
    // The two removed are "in nothing" and "in a note deleted for good". "stored late" has no
    // reference either and stays only because it is newer than the cutoff.
    EXPECT_EQ(removeUnusedAttachments(m_db, writeTurn, "2026-01-02 00:00:00"), 2u);
    std::vector<std::string> kept { ids["in note"], ids["in version"], ids["in trash"], ids["stored late"] };
    // The query orders by hash, so the expected ids must be sorted the same way.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(rows(m_db, "SELECT hash FROM attachment ORDER BY hash"), kept);
}

TEST(AttachmentFiles, ReferencesBecomeRelativePathsToUniqueSafeNames)
{
    std::string const a(64, 'a'), b(64, 'b'), c(64, 'c'), unknown(64, 'd');
    // Two ids share one name, to force a numbered one, and the third holds a parent path and a
    // colon, to force replaced characters.
    std::map<std::string, std::string> const names { { a, "shot.png" }, { b, "shot.png" }, { c, "../a:b.pdf" } };
    // An id without a name gives nullopt, and its reference then stays in the text as it was.
    auto const nameOf = [&](std::string const& id) -> std::optional<std::string> {
        auto const found = names.find(id);
        return found == names.end() ? std::nullopt : std::optional(found->second);
    };
    auto const result = attachmentFiles("![x](attachment:" + a + ") ![y](attachment:" + b + ")\n[z](attachment:" + c + ") <img src=\"attachment:" + a
            + "\"> [gone](attachment:" + unknown + ")",
        "My note_attachments", nameOf);
    // Only the paths in the text are percent-encoded: "shot (2).png" becomes shot%20%282%29.png,
    // so its closing bracket can't end the Markdown link early. The file names checked below stay
    // unencoded.
    EXPECT_EQ(result.text,
        "![x](My%20note_attachments/shot.png) ![y](My%20note_attachments/shot%20%282%29.png)\n[z](My%20note_attachments/_a_b.pdf) "
        "<img src=\"My%20note_attachments/shot.png\"> [gone](attachment:" + unknown + ")");
    // Four references resolve but only three files result, because the first id is used twice and
    // both uses point to the same path.
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_EQ(result.files[0].fileName, "shot.png");
    EXPECT_EQ(result.files[1].fileName, "shot (2).png");
    EXPECT_EQ(result.files[2].fileName, "_a_b.pdf");
    EXPECT_EQ(attachmentFolderName("Plan"), "Plan_attachments");
}

namespace {

// Reaches the attachments through the bridge, as requests and dropped files do, with no connection
// of its own.
class AttachmentRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the load, so that the database has its tables when the first request
        // arrives.
        m_migrations.registerMigrations(appDatabaseUrl, appMigrations());
        ASSERT_TRUE(m_bridge->load(appDatabaseUrl).ok);
    }

    // The body is always declared as image/svg+xml, so only SVG text can be stored through this
    // helper. `over` reports a body beyond the limit without having to send one.
    AssetResponse post(std::string const& name, std::string const& body, std::string_view origin = "nimbo://localhost", bool over = false,
        std::string_view referer = "")
    {
        return answerAttachmentRequest(m_attachments, { "POST", "nimbo://localhost/attachments/" + name, origin, referer, "image/svg+xml", bytesOf(body), over });
    }
    std::string text(AssetResponse const& response) { return std::string(response.body->begin(), response.body->end()); }
    Json count() { return m_bridge->select(appDatabaseUrl, "SELECT count(*) AS n FROM attachment", {}).value[0]["n"]; }

    // The order of these members matters: the bridge's callback reads m_dir and its constructor
    // takes m_migrations, and m_attachments is built from the bridge.
    TempDir m_dir;
    MigrationRegistry m_migrations;
    std::shared_ptr<SqlBridge> m_bridge = std::make_shared<SqlBridge>([this] { return std::optional(m_dir.path()); }, m_migrations);
    Attachments m_attachments { m_bridge };
};

}

TEST_F(AttachmentRequestTest, OnlyThePageStoresAndAnSvgComesBackAsItsOwnTypeOnly)
{
    // In turn: a foreign origin, neither header, a host that merely begins like the page's, and a
    // foreign Origin beside a good Referer. The last shows that Referer can't make up for a wrong
    // Origin.
    EXPECT_EQ(post("x.svg", svg, "https://example.com").status, 403);
    EXPECT_EQ(post("x.svg", svg, "").status, 403);
    EXPECT_EQ(post("x.svg", svg, "", false, "nimbo://localhost.example.com/").status, 403);
    EXPECT_EQ(post("x.svg", svg, "https://example.com", false, "nimbo://localhost/").status, 403);
    // The origin is right and the body small; the flag alone leads to 413.
    EXPECT_EQ(post("x.svg", svg, "nimbo://localhost", true).status, 413);
    EXPECT_EQ(count(), 0);

    // WebKit sends the page's own requests with a Referer and no Origin.
    auto const stored = post("my%20drawing.svg", svg, "", false, "nimbo://localhost/");
    ASSERT_EQ(stored.status, 200) << text(stored);
    auto const answer = Json::parse(text(stored));
    // The name comes from the URL with its percent-encoding undone, so %20 is a space again.
    EXPECT_EQ(answer["name"], "my drawing.svg");
    EXPECT_EQ(answer["type"], "image/svg+xml");

    // Reading needs neither Origin nor Referer, unlike storing.
    auto const served = answerAttachmentRequest(m_attachments, { "GET", "nimbo://localhost/attachments/" + answer["id"].get<std::string>(), "", "", "", {}, false });
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.contentType, "image/svg+xml");
    EXPECT_EQ(text(served), svg);
    // Compared as exact text because each part counts: under this policy a browser runs no script
    // in an SVG opened as a document, while inline styles still apply.
    EXPECT_STREQ(attachmentPolicy, "default-src 'none'; style-src 'unsafe-inline'; sandbox");

    // A path without scheme and host is understood too: the answer is 404 for a missing row.
    EXPECT_EQ(answerAttachmentRequest(m_attachments, { "GET", "/attachments/" + std::string(64, '0'), "", "", "", {}, false }).status, 404);
    EXPECT_TRUE(isAttachmentUrl("nimbo://localhost/attachments/abc"));
    // "attachments" must be the first part of the path; finding the word further along is not
    // enough.
    EXPECT_FALSE(isAttachmentUrl("nimbo://localhost/assets/attachments.js"));
}

// Bytes from elsewhere are stored only when they are the bytes of the id they came as; a stored
// file comes back in pieces, never whole, and joined they are the bytes.
TEST_F(AttachmentStoreTest, ListedBytesAreStoredOnlyUnderTheirOwnIdAndComeBackInPieces)
{
    EXPECT_FALSE(storeListedAttachment(m_db, abcId, bytesOf("abd"), "changed.bin"));
    // This id really is the SHA-256 of no bytes, so the hash matches and the file is refused for
    // being empty.
    EXPECT_FALSE(storeListedAttachment(m_db, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", bytesOf(""), "empty"));
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(storeListedAttachment(m_db, abcId, bytesOf("abc"), "abc.txt"));
    EXPECT_EQ(stored(), std::vector<std::string> { abcId + "|application/octet-stream|abc.txt|3" });

    std::string large(2'500'000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the piece size of 1048576, so
    // pieces that were swapped or repeated would not join to the same bytes.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 % 251);
    AttachmentInfo const info = store(large);
    std::vector<std::size_t> pieces;
    std::string joined;
    EXPECT_TRUE(streamAttachment(m_db, info.id, [&](std::string_view piece) {
        pieces.push_back(piece.size());
        joined += piece;
    }));
    // Two full pieces of 1048576 bytes make 2097152, which leaves 402848 of the 2500000.
    EXPECT_EQ(pieces, (std::vector<std::size_t> { 1048576, 1048576, 402848 }));
    // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of data.
    EXPECT_TRUE(joined == large);
    // For an unknown id the callback must not run at all, not even with an empty piece.
    EXPECT_FALSE(streamAttachment(m_db, std::string(64, 'a'), [](std::string_view) { FAIL(); }));

    std::filesystem::path const file = m_dir.path() / "large.bin";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before it is hashed.
    std::ofstream(file, std::ios::binary) << large;
    EXPECT_EQ(attachmentIdOfFile(file), info.id);
}

// A file dropped from another program is read by the host and stored as a paste is; one over
// the limit, an empty one and what is not a readable file are refused, storing nothing.
TEST_F(AttachmentRequestTest, ADroppedFileIsStoredAsAPasteIsAndOneOverTheLimitIsRefusedByItsSize)
{
    std::filesystem::path const folder = m_dir.path() / "dropped";
    std::filesystem::create_directories(folder / "a folder");
    std::ofstream(folder / "shot.png", std::ios::binary) << png;
    std::ofstream(folder / "empty.txt", std::ios::binary).flush();
    // The comma expression first creates the file, then yields its path. Growing it by resize_file
    // gives a size one byte over the limit without the test writing that many bytes.
    std::filesystem::resize_file((std::ofstream(folder / "huge.bin", std::ios::binary).flush(), folder / "huge.bin"), maxAttachmentBytes + 1);
    struct Case {
        char const* file;
        char const* problem;
    };
    // An empty problem means stored. Only the last file is, hence the count of 1 afterwards.
    Case const cases[] = { { "huge.bin", "too-large" }, { "empty.txt", "empty" }, { "a folder", "failed" }, { "not there.png", "failed" }, { "shot.png", "" } };
    for (auto const& [file, problem] : cases) {
        auto const result = m_attachments.storeFile(folder / file);
        // The name is the last part of the path and is filled in for refused files too.
        EXPECT_EQ(result.name, file);
        EXPECT_EQ(result.problem, problem) << file;
        EXPECT_EQ(result.stored.has_value(), std::string_view(problem).empty()) << file;
    }
    EXPECT_EQ(count(), 1);
    // Storing the same picture again still gives a stored result, that of the existing row.
    auto const stored = m_attachments.storeFile(folder / "shot.png").stored;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, "image/png");
    EXPECT_EQ(stored->name, "shot.png");
    EXPECT_EQ(m_attachments.read(stored->id)->bytes, std::vector<unsigned char>(png.begin(), png.end()));
}
