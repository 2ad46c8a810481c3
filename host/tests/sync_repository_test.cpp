#include "temp_dir.hpp"

#include "sync/sync_repository.hpp"

#include <git2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

WorkspaceNote note(std::string id, std::string folder, std::string content)
{
    return { id, "Note " + id, std::move(folder), std::move(content), "2026-01-01 00:00:00", "2026-01-01 00:00:00", false };
}

// One machine: its repository and its workspace as its database would hold it, with the
// attachments' bytes by id.
struct Machine {
    SyncRepository repository;
    Workspace workspace;
    std::vector<NoteConflict> conflicts;
    std::map<std::string, std::string> stored = {};
    // Attachments whose bytes the repository asked for.
    std::vector<std::string> piecesRead = {};

    AttachmentPieces pieces()
    {
        return [this](std::string const& id, auto const& write) {
            piecesRead.push_back(id);
            auto const found = stored.find(id);
            if (found != stored.end())
                write(found->second);
            return found != stored.end();
        };
    }

    void sync(std::string const& remote)
    {
        repository.sync(workspace, {}, remote, pieces(), [&](SyncChange const& change) { apply(change); });
    }

    // As app.db takes a change: attachments only ever arrive, under the names listed.
    void apply(SyncChange const& change)
    {
        auto const held = workspace.attachments;
        workspace = change.after.workspace;
        workspace.attachments = attachmentUnion(workspace.attachments, held);
        conflicts.insert(conflicts.end(), change.after.conflicts.begin(), change.after.conflicts.end());
        for (auto const& attachment : workspace.attachments)
            if (!stored.contains(attachment.id))
                stored[attachment.id] = change.attachmentBytes(attachment).value_or("not there");
    }

    void attach(std::string const& id, std::string const& bytes, std::string const& name)
    {
        stored[id] = bytes;
        workspace.attachments.push_back({ id, "application/octet-stream", name });
        std::sort(workspace.attachments.begin(), workspace.attachments.end(), [](auto const& x, auto const& y) { return x.id < y.id; });
    }

    std::vector<std::string> attachmentIds() const
    {
        std::vector<std::string> ids;
        for (auto const& attachment : workspace.attachments)
            ids.push_back(attachment.id);
        return ids;
    }

    std::string& text(std::string const& id)
    {
        for (auto& candidate : workspace.notes)
            if (candidate.id == id)
                return candidate.content;
        throw std::runtime_error("no note " + id);
    }
};

class SyncRepositoryTest : public ::testing::Test {
protected:
    TempDir m_dir;
    std::string m_remote = (m_dir.path() / "remote.git").string();
    Machine a { SyncRepository(m_dir.path() / "a.git"), {}, {} };
    Machine b { SyncRepository(m_dir.path() / "b.git"), {}, {} };

    std::string remoteTip() const
    {
        git_repository* remote = nullptr;
        git_oid tip {};
        if (git_repository_open_bare(&remote, m_remote.c_str()) == 0)
            git_reference_name_to_id(&tip, remote, "refs/heads/main");
        git_repository_free(remote);
        return git_oid_tostr_s(&tip);
    }

    void SetUp() override
    {
        git_repository* remote = nullptr;
        ASSERT_EQ(git_repository_init(&remote, m_remote.c_str(), 1), 0);
        git_repository_free(remote);
        a.workspace.folders = { { "work", "Work", "", "2026-01-01 00:00:00" } };
        a.workspace.notes = { note("1", "work", "one\ntwo\nthree\n"), note("2", "work", "crlf\r\nbytes \xFF\r\n") };
    }
};

}

TEST_F(SyncRepositoryTest, WhatOneMachineMadeReachesTheOtherByteForByte)
{
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(b.workspace.notes, a.workspace.notes);
    EXPECT_EQ(b.workspace.folders, a.workspace.folders);
}

TEST_F(SyncRepositoryTest, EditsToDifferentLinesMergeAndBothMachinesEndAlike)
{
    a.sync(m_remote);
    b.sync(m_remote);
    a.text("1") = "ONE\ntwo\nthree\n";
    b.text("1") = "one\ntwo\nTHREE\n";
    a.sync(m_remote);
    b.sync(m_remote);
    a.sync(m_remote);
    EXPECT_EQ(a.text("1"), "ONE\ntwo\nTHREE\n");
    EXPECT_EQ(b.text("1"), "ONE\ntwo\nTHREE\n");
    EXPECT_TRUE(a.conflicts.empty() && b.conflicts.empty());
}

TEST_F(SyncRepositoryTest, EditsToTheSameLineKeepThisMachinesTextAndHandOverTheOther)
{
    a.sync(m_remote);
    b.sync(m_remote);
    a.text("1") = "one\nfrom a\nthree\n";
    b.text("1") = "one\nfrom b\nthree\n";
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(b.text("1"), "one\nfrom b\nthree\n");
    EXPECT_EQ(b.conflicts, (std::vector<NoteConflict> { { "1", "one\nfrom a\nthree\n" } }));
    a.sync(m_remote);
    EXPECT_EQ(a.text("1"), "one\nfrom b\nthree\n");
}

TEST_F(SyncRepositoryTest, AFirstSyncAgainstAnotherMachinesRemoteKeepsBothSets)
{
    a.sync(m_remote);
    b.workspace.folders = { { "own", "Own", "", "2026-01-01 00:00:00" } };
    b.workspace.notes = { note("b1", "own", "mine\n") };
    b.sync(m_remote);
    EXPECT_EQ(b.workspace.notes.size(), 3u);
    a.sync(m_remote);
    EXPECT_EQ(a.workspace.notes, b.workspace.notes);
}

// The remote moves between this machine's fetch and its push: the push is refused, and the
// sync fetches and merges again.
TEST_F(SyncRepositoryTest, APushRefusedBecauseTheRemoteMovedStartsAgainFromTheFetch)
{
    a.sync(m_remote);
    b.sync(m_remote);
    a.text("1") = "ONE\ntwo\nthree\n";
    a.sync(m_remote);
    b.text("2") = "changed by b\n";
    bool raced = false;
    b.repository.sync(b.workspace, {}, m_remote, b.pieces(), [&](SyncChange const& change) {
        b.apply(change);
        if (!raced) {
            raced = true;
            a.text("1") = "one\ntwo\nTHREE by a\n";
            a.sync(m_remote);
        }
    });
    a.sync(m_remote);
    EXPECT_TRUE(raced);
    EXPECT_EQ(b.text("1"), "one\ntwo\nTHREE by a\n");
    EXPECT_EQ(a.workspace.notes, b.workspace.notes);
    EXPECT_EQ(a.text("2"), "changed by b\n");
}

// A remote on this disk sends what the fetching repository lacks, not the whole history again,
// also when this machine has a commit of its own the remote has not seen yet.
TEST_F(SyncRepositoryTest, ASyncBringingOneChangedNoteFetchesOnlyWhatIsNew)
{
    for (int i = 0; i < 200; ++i)
        a.workspace.notes.push_back(note("n" + std::to_string(i), "work", "note " + std::to_string(i) + "\n"));
    a.sync(m_remote);
    b.sync(m_remote);
    auto const objectsInB = [&] {
        git_repository* repository = nullptr;
        git_odb* odb = nullptr;
        EXPECT_EQ(git_repository_open_bare(&repository, (m_dir.path() / "b.git").c_str()), 0);
        EXPECT_EQ(git_repository_odb(&odb, repository), 0);
        // Each pack counts its objects, so objects sent twice count twice.
        std::size_t count = 0;
        git_odb_foreach(odb, [](git_oid const*, void* payload) { return ++*static_cast<std::size_t*>(payload), 0; }, &count);
        git_odb_free(odb);
        git_repository_free(repository);
        return count;
    };
    for (int round = 0; round < 2; ++round) {
        a.text("1") = "changed " + std::to_string(round) + "\n";
        a.sync(m_remote);
        b.text("2") = "changed on b " + std::to_string(round) + "\n";
        std::size_t const before = objectsInB();
        b.sync(m_remote);
        // A few commits of five changed objects each (commit, trees, manifest, note), B's own and
        // its merge among them; the 200 notes sent again would be over 200.
        EXPECT_LE(objectsInB() - before, 40u) << "round " << round;
        EXPECT_EQ(b.text("1"), a.text("1"));
    }
}

TEST_F(SyncRepositoryTest, ARemoteThatCannotBeReachedFailsWithGitsText)
{
    try {
        a.sync((m_dir.path() / "nowhere.git").string());
        ADD_FAILURE() << "the sync went through";
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()).rfind("fetching: ", 0), 0u) << error.what();
    }
}

// Attachments are content: both machines end with both sides' files, the same bytes one file
// in the remote, and one that a machine stopped listing comes back while the other lists it.
TEST_F(SyncRepositoryTest, AttachmentsTravelBothWaysAsOneFilePerBytesAndStayWhileEitherSideListsThem)
{
    std::string const x(64, 'a'), y(64, 'b');
    a.sync(m_remote);
    b.sync(m_remote);
    a.attach(x, "x bytes", "x.png");
    b.attach(x, "x bytes", "x named on b.png");
    b.attach(y, std::string("y\0bytes", 7), "y.zip");
    a.sync(m_remote);
    b.sync(m_remote);
    a.sync(m_remote);
    EXPECT_EQ(a.attachmentIds(), (std::vector<std::string> { x, y }));
    EXPECT_EQ(b.workspace.attachments, a.workspace.attachments);
    EXPECT_EQ(a.stored, b.stored);
    EXPECT_EQ(a.stored.at(y), std::string("y\0bytes", 7));

    git_repository* remote = nullptr;
    ASSERT_EQ(git_repository_open_bare(&remote, m_remote.c_str()), 0);
    git_object* folder = nullptr;
    ASSERT_EQ(git_revparse_single(&folder, remote, "main:attachments"), 0);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < git_tree_entrycount(reinterpret_cast<git_tree*>(folder)); ++i)
        files.push_back(git_tree_entry_name(git_tree_entry_byindex(reinterpret_cast<git_tree*>(folder), i)));
    git_object_free(folder);
    git_repository_free(remote);
    EXPECT_EQ(files, (std::vector<std::string> { x, y }));

    // Each side's bytes went into the repository once; both list x under the name the merge
    // kept, so syncing again reads nothing and commits nothing.
    EXPECT_EQ(a.piecesRead, std::vector<std::string> { x });
    std::string const tip = remoteTip();
    a.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(a.piecesRead, std::vector<std::string> { x });
    EXPECT_EQ(remoteTip(), tip);

    // a removed x as unused while b still lists it: it comes back to a.
    a.workspace.attachments.erase(a.workspace.attachments.begin());
    a.stored.erase(x);
    a.sync(m_remote);
    b.sync(m_remote);
    a.sync(m_remote);
    EXPECT_EQ(a.attachmentIds(), (std::vector<std::string> { x, y }));
    EXPECT_EQ(a.stored.at(x), "x bytes");
}

// A sync cut off by a crash leaves lock files behind, in this machine's repository and, while it
// pushed into a repository on this disk, in the remote's. The next sync goes through; a lock
// another machine's push holds is left alone, and the sync says so.
TEST_F(SyncRepositoryTest, LocksLeftByASyncCutOffDoNotStopTheNextOne)
{
    a.sync(m_remote);
    b.sync(m_remote);
    auto const tipOf = [](std::filesystem::path const& repository) {
        git_repository* opened = nullptr;
        git_oid tip {};
        EXPECT_EQ(git_repository_open_bare(&opened, repository.c_str()), 0);
        EXPECT_EQ(git_reference_name_to_id(&tip, opened, "refs/heads/main"), 0);
        git_repository_free(opened);
        return std::string(git_oid_tostr_s(&tip));
    };
    auto const write = [](std::filesystem::path const& file, std::string const& text) { std::ofstream(file) << text; };

    // a committed a change and was cut off while pushing it: its commit is named by the lock.
    a.text("1") = "cut off\n";
    std::string const elsewhere = (m_dir.path() / "elsewhere.git").string();
    git_repository* created = nullptr;
    ASSERT_EQ(git_repository_init(&created, elsewhere.c_str(), 1), 0);
    git_repository_free(created);
    a.sync(elsewhere);
    write(std::filesystem::path(m_remote) / "refs/heads/main.lock", tipOf(m_dir.path() / "a.git") + "\n");
    for (char const* left : { "refs/heads/main.lock", "refs/remotes/origin/main.lock", "FETCH_HEAD.lock" })
        write(m_dir.path() / "a.git" / left, "");
    Machine restarted { SyncRepository(m_dir.path() / "a.git"), a.workspace, {} };
    restarted.sync(m_remote);
    b.sync(m_remote);
    EXPECT_EQ(b.text("1"), "cut off\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_remote) / "refs/heads/main.lock"));

    // A lock naming a commit a has never seen is another machine's push under way.
    std::string const tip = remoteTip();
    write(std::filesystem::path(m_remote) / "refs/heads/main.lock", std::string(40, 'e') + "\n");
    b.text("2") = "waits for the other push\n";
    try {
        b.sync(m_remote);
        ADD_FAILURE() << "the sync went through a lock it does not own";
    } catch (std::runtime_error const& error) {
        EXPECT_NE(std::string(error.what()).find("main.lock"), std::string::npos) << error.what();
    }
    EXPECT_EQ(remoteTip(), tip);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_remote) / "refs/heads/main.lock"));
}
