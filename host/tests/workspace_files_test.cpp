/*
 * Checks the way a workspace takes between the app's database and a folder of files. safeFileStem
 * and SiblingNames make single names, layOut joins them into paths, writeWorkspaceFolder puts
 * notes, attachments and a manifest on disk, and readWorkspaceFolder turns a folder back into a
 * workspace with a list of what it skipped. The manifest carries what file names lose, such as
 * ids, exact titles and dates; without a usable one the folder is read as plain text files. The
 * last tests put readWorkspace and importWorkspace at the two ends.
 */
#include "query_rows.hpp"
#include "temp_dir.hpp"

#include "attachments/attachment_store.hpp"
#include "migrations/app_migrations.hpp"
#include "migrations/apply_migrations.hpp"
#include "workspace_files/file_names.hpp"
#include "workspace_files/workspace_database.hpp"
#include "workspace_files/workspace_folder.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace nimbo;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders, so a test can name a nested file directly. Binary mode keeps \r\n
// and other bytes as given.
void writeFile(fs::path const& file, std::string const& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readFile(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Gives the digest as 64 lowercase hex digits, the form attachment ids have, so the tests work out
// ids independently of the code they check.
std::string sha256(std::string const& bytes)
{
    std::array<unsigned char, 32> digest {};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned char byte : digest) {
        // The high half of the byte comes first: 0xAF gives "a", then "f".
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 0xf];
    }
    return hex;
}

// These bytes hold line ends, a zero and invalid UTF-8, so a copy that treats them as text would
// not match. The explicit lengths matter most for the second string, which would otherwise end at
// its inner zero.
std::string const png = std::string("\x89PNG\r\n\x1a\n", 8) + "a picture";
std::string const binary = std::string("PK\x03\x04\x00\xFF zip", 11);

// Attachments as a store would hand them, by id.
struct StoredBytes {
    std::map<std::string, std::string> byId;

    // The id is the hash of the bytes, so adding the same bytes under another name reuses the
    // stored entry.
    WorkspaceAttachment add(std::string const& bytes, std::string type, std::string name)
    {
        byId[sha256(bytes)] = bytes;
        return { sha256(bytes), std::move(type), std::move(name) };
    }
    // The returned function points back at this object, which must outlive it.
    AttachmentPieces pieces() const
    {
        // Returning false without writing tells the caller that the attachment is not there, which
        // is different from an empty one.
        return [this](std::string const& id, auto const& write) {
            auto const found = byId.find(id);
            if (found == byId.end())
                return false;
            // Handing the bytes over in two pieces catches a writer that keeps only the last
            // piece. The second substr throws below three bytes, so stored samples must be at
            // least that long.
            write(std::string_view(found->second).substr(0, 3));
            write(std::string_view(found->second).substr(3));
            return true;
        };
    }
};

// Sorted, so that a comparison does not depend on the order in which entries were skipped.
std::vector<std::string> skippedOf(WorkspaceRead const& read)
{
    std::vector<std::string> skipped;
    for (auto const& [path, reason] : read.skipped)
        skipped.push_back(path + ": " + reason);
    std::sort(skipped.begin(), skipped.end());
    return skipped;
}

std::vector<std::string> notePaths(WorkspaceLayout const& layout)
{
    // generic_string puts forward slashes between the parts on every system, so the expected paths
    // can be written one way.
    std::vector<std::string> paths;
    for (auto const& [id, path] : layout.notes)
        paths.push_back(path.generic_string());
    return paths;
}

}

TEST(SafeFileStem, EveryDesktopSystemCanHoldTheName)
{
    struct Case {
        char const* title;
        std::string expected;
    };
    // Reserved Windows device names match in any case and up to the first dot, ignoring spaces
    // before it, so the underscore lands there: "con.txt" becomes "con_.txt". CONSOLE and NULL
    // only begin like one. In the last case C3 needs a continuation byte and 28 is a plain "(", so
    // only C3 is replaced.
    Case const cases[] = {
        { "Plan", "Plan" },
        { "a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j" },
        { "tab\there\x7f", "tab_here_" },
        { ".bashrc", "_bashrc" },
        { "..", "__" },
        { "...hidden", "___hidden" },
        { "trailing   ", "trailing" },
        { "dots and spaces. . .", "dots and spaces" },
        { "   ", "Untitled" },
        { "", "Untitled" },
        { "CON", "CON_" },
        { "con.txt", "con_.txt" },
        { "Com1 .notes", "Com1_ .notes" },
        { "LPT9", "LPT9_" },
        { "CONSOLE", "CONSOLE" },
        { "NULL", "NULL" },
        { "emoji 🚀 ünïcödé", "emoji 🚀 ünïcödé" },
        { "bad \xC3\x28 byte", "bad _( byte" },
    };
    for (auto const& [title, expected] : cases)
        EXPECT_EQ(safeFileStem(title), expected) << title;
}

TEST(SafeFileStem, ALongNameIsCutAtACharacterWithRoomForASuffix)
{
    // 300 bytes of two-byte letters, then a 255-byte ASCII name.
    std::string letters;
    for (int i = 0; i < 150; ++i)
        letters += "é";
    std::string const cut = safeFileStem(letters);
    // The longest suffix allowed for takes 17 bytes, 8 for " (99999)" and 9 for ".markdown", which
    // leaves at most 238 for the stem within the usual 255-byte limit.
    EXPECT_LE(cut.size() + std::string(" (99999).markdown").size(), 255u);
    EXPECT_TRUE(isValidUtf8(cut));
    // Each letter takes two bytes, so an odd length would mean one was cut in half.
    EXPECT_EQ(cut.size() % 2, 0u);

    std::string const ascii = safeFileStem(std::string(255, 'x'));
    SiblingNames names;
    // The first claim takes the plain name, so the second has to add " (2)" and still fit.
    names.claim(ascii, ".md");
    EXPECT_LE(names.claim(ascii, ".md").size(), 255u);
}

TEST(SiblingNames, TwoNotesWithOneTitleGetTwoNamesWhateverTheCase)
{
    // One object stands for one directory and remembers the names it gave out, so the order of
    // these calls decides the numbers.
    SiblingNames names;
    EXPECT_EQ(names.claim("Plan", ".md"), "Plan.md");
    EXPECT_EQ(names.claim("Plan", ".md"), "Plan (2).md");
    // Ignoring case, "plan.md" and "plan (2).md" are both taken, since some file systems would
    // treat them as the same file. The spelling asked for is kept.
    EXPECT_EQ(names.claim("plan", ".md"), "plan (3).md");
    // A folder named like a note's file is a different name.
    EXPECT_EQ(names.claim("Plan", ""), "Plan");
    // This title equals a name already made up for another note, so it gets a number of its own
    // after the one it has.
    EXPECT_EQ(names.claim("Plan (2)", ".md"), "Plan (2) (2).md");
}

TEST(WorkspaceLayout, FoldersAreDirectoriesAndNotesFilesUniqueInEachDirectory)
{
    Workspace workspace;
    // f3 differs from f1 only in case, so it is the one that gets a number. f2 sits inside f1, and
    // its path has to build on the name f1 ended up with.
    workspace.folders = { { "f1", "Work", "", "2026-01-01 00:00:00" }, { "f2", "Rust: async", "f1", "2026-01-01 00:00:00" },
        { "f3", "work", "", "2026-01-01 00:00:00" } };
    // n1 and n2 clash within Work; n3 has the same title in another directory and keeps the plain
    // name.
    workspace.notes = { { "n1", "Plan", "f1", "", "", "", false }, { "n2", "Plan", "f1", "", "", "", false }, { "n3", "Plan", "f2", "", "", "", false },
        { "n4", "CON", "f3", "", "", "", false } };
    WorkspaceLayout const layout = layOut(workspace);
    EXPECT_EQ(layout.folders.at("f2").generic_string(), "Work/Rust_ async");
    EXPECT_EQ(layout.folders.at("f3").generic_string(), "work (2)");
    EXPECT_EQ(notePaths(layout), (std::vector<std::string> { "Work/Plan.md", "Work/Plan (2).md", "Work/Rust_ async/Plan.md", "work (2)/CON_.md" }));
}

TEST(WorkspaceAttachments, FileNamesComeFromTheBytesAloneAndNoFolderTakesTheirPlace)
{
    std::string const id(64, 'c');
    struct Case {
        char const* type;
        char const* name;
        char const* path;
    };
    // The extension follows the type and not the name: a PNG called shot.jpg ends in .png. Types
    // outside the known images get no extension, and a name with "../" in it never reaches the
    // path.
    Case const cases[] = {
        { "image/png", "shot.jpg", "attachments/cccc.png" },
        { "image/jpeg", "photo", "attachments/cccc.jpg" },
        { "image/gif", "a.gif", "attachments/cccc.gif" },
        { "image/webp", "a.webp", "attachments/cccc.webp" },
        { "image/svg+xml", "a.svg", "attachments/cccc.svg" },
        // Another file's name differs from machine to machine for the same bytes.
        { "application/octet-stream", "report.pdf", "attachments/cccc" },
        { "text/html", "../../escape.html", "attachments/cccc" },
    };
    for (auto const& [type, name, path] : cases) {
        std::string expected = path;
        // The short "cccc" in the table stands for the full 64-character id.
        expected.replace(expected.find("cccc"), 4, id);
        EXPECT_EQ(attachmentPath({ id, type, name }), expected) << type;
    }

    Workspace workspace;
    // The top-level name "attachments" is taken before any folder asks, in whatever case, so f1
    // becomes number 2 and f2 number 3. Inside f1 the name is free again.
    workspace.folders = { { "f1", "attachments", "", "" }, { "f2", "Attachments", "", "" }, { "f3", "attachments", "f1", "" } };
    workspace.notes = { { "n1", "attachments", "", "", "", "", false } };
    WorkspaceLayout const layout = layOut(workspace);
    EXPECT_EQ(layout.folders.at("f1").generic_string(), "attachments (2)");
    EXPECT_EQ(layout.folders.at("f2").generic_string(), "Attachments (3)");
    EXPECT_EQ(layout.folders.at("f3").generic_string(), "attachments (2)/attachments");
    // A note's extension already sets it apart from the reserved directory.
    EXPECT_EQ(layout.notes.at("n1").generic_string(), "attachments.md");
}

TEST(WorkspaceFolder, RoundTripKeepsEveryByteIdTitleAndDate)
{
    Workspace workspace;
    workspace.folders = { { "f1", "Work/Notes", "", "2026-01-01 10:00:00" }, { "f2", "Deep", "f1", "2026-01-02 10:00:00" } };
    // None of these titles survives as a file name: two are equal and hold a colon and a slash,
    // and the third starts with a dot. Getting them back relies on the manifest. The content of n3
    // is not valid UTF-8 and must come back all the same.
    workspace.notes = {
        { "n1", "CRLF: a/b", "f1", "line one\r\nline two\r\n", "2026-02-01 00:00:00", "2026-02-03 00:00:00", true },
        { "n2", "CRLF: a/b", "f1", "", "2026-02-02 00:00:00", "2026-02-02 00:00:00", false },
        { "n3", ".hidden 🚀", "f2", std::string("bytes \xFF\x00 kept", 13), "2026-02-02 00:00:00", "2026-02-04 00:00:00", false },
    };
    StoredBytes stored;
    workspace.attachments = { stored.add(png, "image/png", "shot.png"), stored.add(binary, "application/octet-stream", "a/b\\c.zip") };
    std::sort(workspace.attachments.begin(), workspace.attachments.end(), [](auto const& a, auto const& b) { return a.id < b.id; });
    TempDir dir;
    std::vector<std::size_t> progress;
    // Packs each report into one number: 15 is 1 of 5, 55 is 5 of 5. This works while the total
    // stays below 10.
    writeWorkspaceFolder(workspace, dir.path(), stored.pieces(), [&](std::size_t done, std::size_t total) { progress.push_back(done * 10 + total); });
    // The total of 5 is three notes and two attachments; the two folders are not counted.
    EXPECT_EQ(progress, (std::vector<std::size_t> { 15, 25, 35, 45, 55 }));
    // Comparing inside EXPECT_TRUE keeps raw bytes out of the failure output.
    EXPECT_TRUE(readFile(dir.path() / "attachments" / (sha256(png) + ".png")) == png);
    EXPECT_TRUE(readFile(dir.path() / "attachments" / sha256(binary)) == binary);

    WorkspaceRead const read = readWorkspaceFolder(dir.path());
    EXPECT_EQ(read.workspace.folders, workspace.folders);
    EXPECT_EQ(read.workspace.notes, workspace.notes);
    EXPECT_EQ(read.workspace.attachments, workspace.attachments);
    EXPECT_EQ(skippedOf(read), std::vector<std::string> {});

    // Writing again over the same folder changes nothing.
    writeWorkspaceFolder(read.workspace, dir.path(), stored.pieces());
    EXPECT_EQ(readWorkspaceFolder(dir.path()).workspace.notes, workspace.notes);

    // An attachment gone from the store meanwhile fails the export, naming it.
    workspace.attachments.push_back({ std::string(64, 'd'), "image/png", "gone.png" });
    // The inner catch looks at the message and then rethrows, because EXPECT_THROW checks only the
    // type and would otherwise see no exception.
    EXPECT_THROW(
        try { writeWorkspaceFolder(workspace, dir.path() / "again", stored.pieces()); } catch (std::runtime_error const& e) {
            EXPECT_NE(std::string(e.what()).find("\"gone.png\""), std::string::npos);
            throw;
        },
        std::runtime_error);
}

// With a manifest, "attachments" holds only what it lists, each file checked against its id;
// without one it is a folder as any other.
TEST(WorkspaceFolder, AttachmentsAreReadOnlyAsTheManifestListsThem)
{
    StoredBytes stored;
    Workspace workspace;
    workspace.folders = { { "f1", "Work", "", "2026-01-01 10:00:00" } };
    workspace.notes = { { "n1", "Plan", "f1", "![](attachment:" + sha256(png) + ")", "2026-02-01 00:00:00", "2026-02-01 00:00:00", false } };
    WorkspaceAttachment const kept = stored.add(png, "image/png", "shot.png");
    WorkspaceAttachment const changed = stored.add("changed", "application/octet-stream", "changed.txt");
    WorkspaceAttachment const gone = stored.add("gone", "application/octet-stream", "gone.txt");
    workspace.attachments = { kept, changed, gone };
    TempDir dir;
    writeWorkspaceFolder(workspace, dir.path(), stored.pieces());
    // The file keeps its listed name, but its bytes no longer hash to the id in that name.
    writeFile(dir.path() / attachmentPath(changed), "changed later");
    fs::remove(dir.path() / attachmentPath(gone));
    // Same bytes as the listed picture, yet it is skipped: the manifest has to list the path, and
    // matching content alone is not enough.
    writeFile(dir.path() / "attachments" / "stray.png", png);
    writeFile(dir.path() / "attachments" / "deep" / "note.md", "not a note here");

    WorkspaceRead const read = readWorkspaceFolder(dir.path());
    EXPECT_EQ(read.workspace.attachments, std::vector<WorkspaceAttachment> { kept });
    EXPECT_EQ(read.workspace.notes, workspace.notes);
    EXPECT_EQ(read.workspace.folders, workspace.folders);
    // The two hash-named paths have no obvious place among the others, so this list is sorted in
    // the same way as skippedOf sorts its own.
    std::vector<std::string> skipped { attachmentPath(changed) + ": notAttachment", attachmentPath(gone) + ": missing",
        "attachments/deep/note.md: notAttachment", "attachments/stray.png: notAttachment" };
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skippedOf(read), skipped);
    // attachmentFile gives a reader bound to the folder, which importWorkspace later uses to fetch
    // the bytes of what was listed.
    EXPECT_TRUE(attachmentFile(dir.path())(kept) == png);

    // With the manifest gone, "attachments" loses its special meaning: it and "deep" become
    // folders, and the note.md skipped before becomes a note.
    fs::remove_all(dir.path() / ".nimbo");
    WorkspaceRead const plain = readWorkspaceFolder(dir.path());
    EXPECT_TRUE(plain.workspace.attachments.empty());
    std::vector<std::string> folders;
    for (auto const& folder : plain.workspace.folders)
        folders.push_back(folder.name);
    EXPECT_EQ(folders, (std::vector<std::string> { "Work", "attachments", "deep" }));
    ASSERT_EQ(plain.workspace.notes.size(), 2u);
    EXPECT_EQ(plain.workspace.notes[1].content, "not a note here");
}

TEST(WorkspaceFolder, AFolderOfMarkdownFilesIsImportedAndWhatIsNotANoteIsSkippedWithTheReason)
{
    TempDir dir;
    fs::path const root = dir.path() / "Notes";
    writeFile(root / "top.md", "# Top");
    writeFile(root / "Work" / "plan.markdown", "plan");
    // The extension counts in any case, and the \r\n must stay in the content.
    writeFile(root / "Work" / "Deep" / "todo.TXT", "todo\r\n");
    writeFile(root / "Work" / "diagram.png", "png");
    // E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never comes. Without
    // a manifest such a file is skipped instead of imported damaged.
    writeFile(root / "Work" / "latin1.md", "caf\xE9");
    writeFile(root / ".git" / "HEAD", "ref");
    // A link is skipped for being one, whatever it points to, so an import cannot pull in files
    // from outside the folder.
    fs::create_symlink("/etc/passwd", root / "Work" / "passwd.md");

    WorkspaceRead const read = readWorkspaceFolder(root);
    // Notes and folders refer to a parent by id, and ids are new on each read here, so the checks
    // translate them to names. An unknown id gives "?" and fails the comparison.
    auto const nameOf = [&](std::string const& id) {
        for (auto const& folder : read.workspace.folders)
            if (folder.id == id)
                return folder.name;
        return std::string("?");
    };
    std::vector<std::string> folders;
    for (auto const& folder : read.workspace.folders)
        folders.push_back(folder.parentId.empty() ? folder.name : nameOf(folder.parentId) + "/" + folder.name);
    // Files at the top go into a folder named after the folder read.
    EXPECT_EQ(folders, (std::vector<std::string> { "Work", "Work/Deep", "Notes" }));
    std::vector<std::string> notes;
    for (auto const& note : read.workspace.notes)
        notes.push_back(nameOf(note.folderId) + ": " + note.title + "=" + note.content);
    EXPECT_EQ(notes, (std::vector<std::string> { "Deep: todo=todo\r\n", "Work: plan=plan", "Notes: top=# Top" }));
    // With no manifest to supply ids, each is a random version 4 UUID: the third group starts with
    // 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(read.workspace.notes[0].id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    std::vector<std::string> skipped;
    for (auto const& [path, reason] : read.skipped)
        skipped.push_back(path + ": " + reason);
    // This list is left unsorted, so the order of the reports is checked too. A hidden folder is
    // reported once and not entered, so HEAD does not appear.
    EXPECT_EQ(skipped, (std::vector<std::string> { ".git: hidden", "Work/diagram.png: notNote", "Work/latin1.md: notUtf8", "Work/passwd.md: link" }));
}

TEST(WorkspaceFolder, AManifestPathOutsideTheFolderIsNeverRead)
{
    TempDir dir;
    // The file really exists, so the "missing" below comes from its path leaving the folder and
    // not from a failed lookup.
    writeFile(dir.path() / "secret.md", "secret");
    fs::path const root = dir.path() / "ws";
    writeFile(root / manifestPath,
        R"({"format":1,"folders":[{"id":"f","name":"F","parent":"","created":"x","path":"F"}],)"
        R"("notes":[{"id":"n","title":"t","folder":"f","created":"x","modified":"x","path":"../secret.md"}]})");
    // The folder F is there as the manifest says, which leaves the note as the single thing to
    // skip.
    fs::create_directories(root / "F");
    WorkspaceRead const read = readWorkspaceFolder(root);
    EXPECT_TRUE(read.workspace.notes.empty());
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_EQ(read.skipped[0].path, "../secret.md");
    EXPECT_EQ(read.skipped[0].reason, "missing");
}

TEST(WorkspaceFolder, AManifestThatCannotBeReadLeavesTheFolderReadAsAnyOther)
{
    TempDir dir;
    // The first folder can be read, the second cannot: neither is taken.
    writeFile(dir.path() / manifestPath, R"({"format":1,"folders":[{"id":"f","name":"F","created":"x","path":"Work"},{"id":"g"}],"notes":[]})");
    writeFile(dir.path() / "Work" / "a.md", "a");
    WorkspaceRead const read = readWorkspaceFolder(dir.path());
    ASSERT_EQ(read.workspace.notes.size(), 1u);
    EXPECT_EQ(read.workspace.notes[0].title, "a");
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_EQ(read.skipped[0].reason, "unreadableManifest");
    // The message names the key the second folder lacks, so a user can find the broken entry.
    EXPECT_NE(read.manifestError.find("'path' not found"), std::string::npos);
    ASSERT_EQ(read.workspace.folders.size(), 1u);
    // The manifest called this directory "F". Getting "Work" means that nothing of the half-read
    // manifest was kept.
    EXPECT_EQ(read.workspace.folders[0].name, "Work");
}

// app.db → files → another app.db gives the same workspace, byte for byte; importing it again
// makes copies beside the first, with new ids and free names.
TEST(WorkspaceDatabase, ExportThenImportIntoAnotherDatabaseKeepsEverything)
{
    TempDir dir;
    Connection source(dir.path() / "a.db", OpenMode::CreateIfMissing);
    applyMigrations(source, appMigrations());
    // Rows number from 1, so Work is 1, Gone 2 and Rust 3, under Work. Of the four notes two
    // should be exported: "trashed" is deleted itself, and "in gone" is live but lies in a deleted
    // folder. The cast stores the invalid bytes C3 28 as text.
    source.executeScript(
        "INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00'), ('Gone', '2026-01-01 00:00:01');"
        "INSERT INTO folders (name, date_created, parent_id) VALUES ('Rust', '2026-01-01 00:00:02', 1);"
        "UPDATE folders SET deleted_at = '2026-02-01 00:00:00' WHERE name = 'Gone';"
        "INSERT INTO note (title, content, date_created, folder_id, pinned) VALUES"
        " ('a', 'one\r\ntwo', '2026-01-02 00:00:00', 1, 1), ('a', CAST(X'C328' AS TEXT), '2026-01-02 00:00:01', 3, 0),"
        " ('trashed', 'x', '2026-01-02 00:00:02', 1, 0), ('in gone', 'y', '2026-01-02 00:00:03', 2, 0);"
        "UPDATE note SET deleted_at = '2026-02-01 00:00:00' WHERE title = 'trashed'");
    // One attachment a live note refers to, one only the Trash does: the export takes the first.
    std::string const live = storeAttachment(source, { reinterpret_cast<unsigned char const*>(png.data()), png.size() }, "image/png", "shot.png").id;
    std::string const trashed = storeAttachment(source, { reinterpret_cast<unsigned char const*>(binary.data()), binary.size() }, "", "old.zip").id;
    // Both live notes are titled "a", so the date picks the one that gets the link.
    source.executeScript("UPDATE note SET content = content || ' ![shot](attachment:" + live + ")' WHERE date_created = '2026-01-02 00:00:00';"
        "UPDATE note SET content = '[old](attachment:" + trashed + ")' WHERE title = 'trashed'");
    // The inserts gave no uuid, so the database has to fill one in for each note, those in the
    // Trash included.
    EXPECT_EQ(rows(source, "SELECT count(DISTINCT uuid) FROM note WHERE length(uuid) = 36 AND substr(uuid, 15, 1) = '4' AND uuid NOT GLOB '*[^0-9a-f-]*'"), std::vector<std::string> { "4" });

    Workspace const exported = readWorkspace(source);
    ASSERT_EQ(exported.notes.size(), 2u);
    EXPECT_EQ(exported.notes[1].content, "\xC3\x28");
    EXPECT_EQ(exported.attachments, (std::vector<WorkspaceAttachment> { { live, "image/png", "shot.png" } }));
    // Streams straight from the source database, so that connection must stay open until the write
    // is done.
    writeWorkspaceFolder(exported, dir.path() / "files",
        [&](std::string const& id, auto const& write) { return streamAttachment(source, id, write); });

    Connection target(dir.path() / "b.db", OpenMode::CreateIfMissing);
    applyMigrations(target, appMigrations());
    // Reads the folder afresh on each call, so the second import starts from the same files and
    // ids as the first.
    auto const importFiles = [&] { return importWorkspace(target, readWorkspaceFolder(dir.path() / "files").workspace, attachmentFile(dir.path() / "files")); };
    ImportCounts const counts = importFiles();
    EXPECT_EQ(counts.folders, 2u);
    EXPECT_EQ(counts.notes, 2u);
    EXPECT_EQ(counts.attachments, 1u);
    Workspace const imported = readWorkspace(target);
    // Equality here covers the ids: a first import keeps those from the files, which lets the same
    // note be recognised in both databases.
    EXPECT_EQ(imported.folders, exported.folders);
    EXPECT_EQ(imported.notes, exported.notes);
    std::string const attachmentRows = "SELECT hash, type, name, size, hex(bytes) FROM attachment";
    // The source still holds the attachment from the Trash, so only the live one is compared.
    EXPECT_EQ(rows(target, attachmentRows), rows(source, attachmentRows + " WHERE hash = '" + live + "'"));

    // The second import meets ids that are already in use. Notes and folders are added as copies,
    // while the attachment, known by its hash, is stored once.
    importFiles();
    EXPECT_EQ(rows(target, "SELECT count(*) FROM attachment"), std::vector<std::string> { "1" });
    // Only the top folder needs a new name. The second Rust keeps its own because it lies under
    // "Work (2)", where the name is free.
    EXPECT_EQ(rows(target, "SELECT f.name, ifnull(p.name, '') FROM folders f LEFT JOIN folders p ON p.id = f.parent_id ORDER BY f.id"),
        (std::vector<std::string> { "Work|", "Rust|Work", "Work (2)|", "Rust|Work (2)" }));
    EXPECT_EQ(rows(target, "SELECT count(DISTINCT uuid) FROM note"), std::vector<std::string> { "4" });
    // One of the two notes contains "two", so after two imports the search index must find it
    // twice.
    EXPECT_EQ(rows(target, "SELECT count(*) FROM note_search WHERE note_search MATCH 'two'"), std::vector<std::string> { "2" });
}

TEST(WorkspaceDatabase, AnImportThatFailsAddsNothing)
{
    TempDir dir;
    Connection db(dir.path() / "a.db", OpenMode::CreateIfMissing);
    applyMigrations(db, appMigrations());
    Workspace workspace;
    workspace.folders = { { "f", "Work", "", "2026-01-01 00:00:00" } };
    // The folder and n1 are fine by themselves, while n2 names a folder that does not exist. A
    // count of 0 afterwards therefore means the good rows were not left behind either.
    workspace.notes = { { "n1", "fine", "f", "", "x", "x", false }, { "n2", "lost", "nowhere", "", "x", "x", false } };
    EXPECT_THROW(importWorkspace(db, workspace), std::runtime_error);
    EXPECT_EQ(rows(db, "SELECT (SELECT count(*) FROM folders) + (SELECT count(*) FROM note)"), std::vector<std::string> { "0" });
}
