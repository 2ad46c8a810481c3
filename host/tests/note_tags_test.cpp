/*
 * Checks how tags given with a save of a note reach note_tag, and when the note counts as indexed.
 * The fixture migrates a new database and adds two notes; the tests save through note_save and
 * compare what tags() and indexed() read back. Tags travel as a JSON array in the same update as
 * the text, so the two change or fail together. The last test uses a narrower update that gives
 * tags without any text.
 */
#include "query_rows.hpp"
#include "temp_dir.hpp"

#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "sql_bridge/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

class NoteTagsTest : public ::testing::Test {
protected:
    // Declared before m_db so that the directory outlives the open database in it.
    TempDir m_dir;
    Connection m_db { m_dir.path() / "app.db", OpenMode::CreateIfMissing };

    void SetUp() override
    {
        applyMigrations(m_db, appMigrations());
        m_db.executeScript("INSERT INTO folders (name, date_created) VALUES ('f', '2026-01-01 00:00:00');"
                           "INSERT INTO note (title, content, date_created, folder_id) VALUES ('a', 'one', '2026-01-01 00:00:00', 1),"
                           " ('b', 'two', '2026-01-01 00:00:00', 1)");
    }

    // A save as the page makes it; no tags is a NULL, as an older page saves.
    void save(int id, std::string const& text, std::optional<std::string> const& tags)
    {
        // No saved_at is given here, so tests can compare the resulting date_modified with
        // date_created but not expect an exact time.
        Statement update(m_db.handle(), "UPDATE note_save SET content = ?1, keep = 0, tags = ?3 WHERE id = ?2");
        sqlite3_bind_text(update.handle(), 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(update.handle(), 2, id);
        // A parameter left unbound is NULL in SQLite, which is how a save without tags is told
        // from one with an empty array.
        if (tags)
            sqlite3_bind_text(update.handle(), 3, tags->data(), static_cast<int>(tags->size()), SQLITE_TRANSIENT);
        update.step();
    }

    std::vector<std::string> tags() { return rows(m_db, "SELECT note_id, tag FROM note_tag ORDER BY note_id, tag"); }
    // One "id|flag" string per note: "2|0" is note 2, not yet indexed.
    std::vector<std::string> indexed() { return rows(m_db, "SELECT id, tags_indexed FROM note ORDER BY id"); }
};

}

TEST_F(NoteTagsTest, ASaveReplacesTheNotesTagsWithItsText)
{
    EXPECT_EQ(indexed(), (std::vector<std::string> { "1|0", "2|0" }));

    save(1, "#todo #rust", R"(["rust", "todo", "todo", 7])");
    save(2, "#todo", R"(["todo"])");
    EXPECT_EQ(tags(), (std::vector<std::string> { "1|rust", "1|todo", "2|todo" }));
    EXPECT_EQ(indexed(), (std::vector<std::string> { "1|1", "2|1" }));

    save(1, "#rust only", R"(["rust"])");
    // An empty array removes the tags but still counts as indexed, unlike the NULL further down.
    save(2, "none", "[]");
    EXPECT_EQ(tags(), (std::vector<std::string> { "1|rust" }));
    EXPECT_EQ(indexed(), (std::vector<std::string> { "1|1", "2|1" }));

    // A save that does not say its tags leaves none that may be stale, and the note to index.
    save(1, "#rust changed", std::nullopt);
    EXPECT_EQ(tags(), std::vector<std::string> {});
    EXPECT_EQ(indexed(), (std::vector<std::string> { "1|0", "2|1" }));
    EXPECT_EQ(rows(m_db, "SELECT content FROM note WHERE id = 1"), std::vector<std::string> { "#rust changed" });
}

TEST_F(NoteTagsTest, TagsThatAreNotJsonFailTheWholeSave)
{
    save(1, "#todo", R"(["todo"])");
    // The text is not a JSON array, so the update throws from step() and must leave content, tags
    // and versions as the first save left them.
    EXPECT_THROW(save(1, "#other", "todo, other"), std::runtime_error);
    EXPECT_EQ(rows(m_db, "SELECT content, tags_indexed FROM note WHERE id = 1"), std::vector<std::string> { "#todo|1" });
    EXPECT_EQ(tags(), std::vector<std::string> { "1|todo" });
    // The first save's version only: the failed one kept none.
    EXPECT_EQ(rows(m_db, "SELECT decompress_text(content) FROM note_version"), std::vector<std::string> { "one" });
}

TEST_F(NoteTagsTest, ASaveWithTagsKeepsVersionsAndTheLastChangeAsBefore)
{
    save(1, "#todo", R"(["todo"])");
    EXPECT_EQ(rows(m_db, "SELECT decompress_text(content) FROM note_version WHERE note_id = 1"), std::vector<std::string> { "one" });
    EXPECT_EQ(rows(m_db, "SELECT date_modified > date_created FROM note WHERE id = 1"), std::vector<std::string> { "1" });
    // Note 2 was not saved, so its time must not move with that of note 1.
    EXPECT_EQ(rows(m_db, "SELECT date_modified = date_created FROM note WHERE id = 2"), std::vector<std::string> { "1" });
}

TEST_F(NoteTagsTest, TagsGoWithTheirNote)
{
    save(1, "#todo", R"(["todo"])");
    save(2, "#todo", R"(["todo"])");
    m_db.executeScript("DELETE FROM note WHERE id = 1");
    EXPECT_EQ(tags(), std::vector<std::string> { "2|todo" });
    // Deleting the folder reaches the tags in two steps, through the notes it holds.
    m_db.executeScript("DELETE FROM folders");
    EXPECT_EQ(tags(), std::vector<std::string> {});
}

// How the page indexes a note saved before tags existed: in place, without a version or a new
// last change, and never over a save that came first.
TEST_F(NoteTagsTest, IndexingInPlaceKeepsTheTextAndYieldsToASave)
{
    // The subquery lets the update match only a note whose tags_indexed is still 0; for others it
    // changes no row and raises no error. Content is not set, so the text stays as it is.
    std::string const indexNote = "UPDATE note_save SET tags = ?2, keep = 0 WHERE id = ?1 AND id IN (SELECT id FROM note WHERE tags_indexed = 0)";
    auto const index = [&](int id, char const* tags) {
        Statement update(m_db.handle(), indexNote.c_str());
        sqlite3_bind_int(update.handle(), 1, id);
        sqlite3_bind_text(update.handle(), 2, tags, -1, SQLITE_TRANSIENT);
        update.step();
    };
    index(1, R"(["old"])");
    // Only the flag differs from the row the fixture inserted; date_modified still equals the
    // creation time.
    EXPECT_EQ(rows(m_db, "SELECT content, tags_indexed, date_modified FROM note WHERE id = 1"), std::vector<std::string> { "one|1|2026-01-01 00:00:00" });
    EXPECT_EQ(rows(m_db, "SELECT count(*) FROM note_version"), std::vector<std::string> { "0" });

    save(2, "#new", R"(["new"])");
    // The save has already set tags_indexed to 1 for note 2, so this update finds nothing and
    // "new" stays.
    index(2, R"(["stale"])");
    EXPECT_EQ(tags(), (std::vector<std::string> { "1|old", "2|new" }));
}
