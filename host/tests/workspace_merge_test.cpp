/*
 * Tests mergeWorkspaces as a three-way merge: a shared base, our copy and their copy go in, and a
 * merged workspace plus a list of note conflicts come out. The table test builds the base afresh
 * for each side, lets one function edit each copy, then flattens the merged notes to strings so
 * order, folder, title and content are compared at once. The later tests cover a merge with an
 * empty base, and attachments.
 */
#include "sync/workspace_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nimbo;

namespace {

WorkspaceNote note(std::string id, std::string title, std::string folder, std::string content)
{
    // The last three values are the same for every note, so the sides differ only by what a case
    // changes.
    return { std::move(id), std::move(title), std::move(folder), std::move(content), "2026-01-01 00:00:00", "2026-01-01 00:00:00", false };
}

// The base both sides started from: Work holds "plan", Home holds "list".
Workspace base()
{
    Workspace workspace;
    workspace.folders = { { "work", "Work", "", "2026-01-01 00:00:00" }, { "home", "Home", "", "2026-01-01 00:00:00" } };
    // Order matters here: cases remove "plan" with erase(begin()), "list" with pop_back(), and
    // Home with begin() + 1 on the folders.
    workspace.notes = { note("plan", "Plan", "work", "one\ntwo\nthree\nfour\nfive\n"), note("list", "List", "home", "milk\n") };
    return workspace;
}

// Gives a pointer into the vector, so it is good only until notes are added or removed. The cases
// dereference it unchecked and must name an id that is still present.
WorkspaceNote* noteIn(Workspace& workspace, std::string const& id)
{
    for (auto& candidate : workspace.notes)
        if (candidate.id == id)
            return &candidate;
    return nullptr;
}

// Each note as "folder name/title: content", in the merged order.
std::vector<std::string> shown(Workspace const& workspace)
{
    std::vector<std::string> lines;
    for (auto const& item : workspace.notes) {
        // Stays "?" when no folder has the note's folderId, so a note left without its folder
        // fails the comparison.
        std::string folder = "?";
        for (auto const& candidate : workspace.folders)
            if (candidate.id == item.folderId)
                folder = candidate.name;
        lines.push_back(folder + "/" + item.title + ": " + item.content);
    }
    return lines;
}

}

TEST(WorkspaceMerge, NoTextIsLost)
{
    struct Case {
        char const* name;
        // Plain function pointers suffice because the lambdas capture nothing.
        void (*ours)(Workspace&);
        void (*theirs)(Workspace&);
        std::vector<std::string> notes;
        // Each entry pairs a note id with their full text, not just the lines that clashed.
        std::vector<NoteConflict> conflicts;
    };
    Case const cases[] = {
        { "edits to different lines merge", [](Workspace& w) { noteIn(w, "plan")->content = "ONE\ntwo\nthree\nfour\nfive\n"; },
            [](Workspace& w) { noteIn(w, "plan")->content = "one\ntwo\nthree\nfour\nFIVE\n"; },
            { "Work/Plan: ONE\ntwo\nthree\nfour\nFIVE\n", "Home/List: milk\n" }, {} },
        { "edits to the same line keep ours and hand theirs over", [](Workspace& w) { noteIn(w, "plan")->content = "one\nours\nthree\nfour\nfive\n"; },
            [](Workspace& w) { noteIn(w, "plan")->content = "one\ntheirs\nthree\nfour\nfive\n"; },
            { "Work/Plan: one\nours\nthree\nfour\nfive\n", "Home/List: milk\n" }, { { "plan", "one\ntheirs\nthree\nfour\nfive\n" } } },
        { "a delete against an edit keeps the edited note", [](Workspace& w) { w.notes.erase(w.notes.begin()); },
            [](Workspace& w) { noteIn(w, "plan")->content += "six\n"; }, { "Home/List: milk\n", "Work/Plan: one\ntwo\nthree\nfour\nfive\nsix\n" }, {} },
        { "an edit against a delete keeps it too", [](Workspace& w) { noteIn(w, "list")->content = "eggs\n"; },
            [](Workspace& w) { w.notes.pop_back(); }, { "Work/Plan: one\ntwo\nthree\nfour\nfive\n", "Home/List: eggs\n" }, {} },
        { "a delete against nothing deletes", [](Workspace& w) { w.notes.pop_back(); }, [](Workspace&) {}, { "Work/Plan: one\ntwo\nthree\nfour\nfive\n" }, {} },
        { "a rename against an edit keeps both", [](Workspace& w) { noteIn(w, "plan")->title = "Roadmap"; },
            [](Workspace& w) { noteIn(w, "plan")->content = "one\n"; }, { "Work/Roadmap: one\n", "Home/List: milk\n" }, {} },
        { "a move against an edit keeps both", [](Workspace& w) { noteIn(w, "list")->folderId = "work"; },
            [](Workspace& w) { noteIn(w, "list")->content = "milk\neggs\n"; }, { "Work/Plan: one\ntwo\nthree\nfour\nfive\n", "Work/List: milk\neggs\n" }, {} },
        { "both sides adding notes to a new folder of one name make one folder",
            [](Workspace& w) {
                w.folders.push_back({ "ideas-a", "Ideas", "", "2026-02-01 00:00:00" });
                w.notes.push_back(note("a", "From A", "ideas-a", "a\n"));
            },
            [](Workspace& w) {
                // The id and time differ from ours and only the name matches, so note "b" has to
                // end up pointing at a folder that exists in the merged list.
                w.folders.push_back({ "ideas-b", "Ideas", "", "2026-02-01 00:00:05" });
                w.notes.push_back(note("b", "From B", "ideas-b", "b\n"));
            },
            { "Work/Plan: one\ntwo\nthree\nfour\nfive\n", "Home/List: milk\n", "Ideas/From A: a\n", "Ideas/From B: b\n" }, {} },
        { "a folder deleted against a note added to it stays",
            [](Workspace& w) {
                // Home and "list" both go on our side. Their new note brings Home back, but
                // "list", which they left unchanged, stays deleted.
                w.folders.erase(w.folders.begin() + 1);
                w.notes.pop_back();
            },
            [](Workspace& w) { w.notes.push_back(note("new", "New", "home", "new\n")); }, { "Work/Plan: one\ntwo\nthree\nfour\nfive\n", "Home/New: new\n" }, {} },
    };
    for (auto const& test : cases) {
        Workspace ours = base();
        Workspace theirs = base();
        test.ours(ours);
        test.theirs(theirs);
        MergedWorkspace const merged = mergeWorkspaces(base(), ours, theirs);
        // EXPECT lets the remaining cases run after a failure, and the name tells which one
        // failed.
        EXPECT_EQ(shown(merged.workspace), test.notes) << test.name;
        EXPECT_EQ(merged.conflicts, test.conflicts) << test.name;
    }
}

TEST(WorkspaceMerge, AFirstMergeWithAnUnrelatedSideKeepsBothSetsWhole)
{
    Workspace theirs;
    theirs.folders = { { "other", "Work", "", "2025-01-01 00:00:00" } };
    theirs.notes = { note("x", "Elsewhere", "other", "x\n") };
    // With an empty base, a note found on one side only counts as added there, not as deleted by
    // the other.
    MergedWorkspace const merged = mergeWorkspaces({}, base(), theirs);
    // Their Work is ours: one folder of that name, holding both sides' notes.
    EXPECT_EQ(shown(merged.workspace), (std::vector<std::string> { "Work/Plan: one\ntwo\nthree\nfour\nfive\n", "Home/List: milk\n", "Work/Elsewhere: x\n" }));
    // The strings show folder names, not ids, so two folders called Work would look the same; the
    // count of Work and Home tells them apart.
    EXPECT_EQ(merged.workspace.folders.size(), 2u);
    // An empty side deletes nothing either.
    EXPECT_EQ(mergeWorkspaces({}, base(), {}).workspace.notes.size(), 2u);
}

// Whatever either side lists stays, removed on the other or not; ours names one both list.
TEST(WorkspaceMerge, AttachmentsAreTheUnionOfBothSides)
{
    Workspace start = base();
    // Attachment "2" is dropped by both sides below, so being in the base alone does not keep it.
    start.attachments = { { "1", "image/png", "base.png" }, { "2", "image/png", "both.png" } };
    Workspace ours = start;
    ours.attachments = { { "1", "image/png", "ours.png" }, { "3", "image/gif", "new here.gif" } };
    Workspace theirs = start;
    theirs.attachments = { { "1", "image/png", "theirs.png" }, { "4", "application/octet-stream", "new there" } };
    EXPECT_EQ(mergeWorkspaces(start, ours, theirs).workspace.attachments,
        (std::vector<WorkspaceAttachment> { { "1", "image/png", "ours.png" }, { "3", "image/gif", "new here.gif" }, { "4", "application/octet-stream", "new there" } }));
}
