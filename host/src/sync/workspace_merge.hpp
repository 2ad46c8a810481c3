#pragma once

#include "workspace_files/workspace_folder.hpp"

#include <string>
#include <vector>

namespace nimbo {

// A note both sides changed in the same lines: the merge keeps this machine's text, and the
// other side's is to be kept beside it (as a version) for the user to choose.
struct NoteConflict {
    std::string noteId;
    std::string theirContent;

    bool operator==(NoteConflict const&) const = default;
};

struct MergedWorkspace {
    Workspace workspace;
    std::vector<NoteConflict> conflicts;
};

// The three-way merge of two workspaces against their common base, note by note and folder by
// folder, matched by id. No text is lost:
// - edits to different lines of a note merge (libgit2's file merge, as git merges text);
// - edits to the same lines keep ours, and theirs goes to `conflicts`;
// - a note deleted on one side and edited on the other stays, edited; a folder one side
//   deleted stays while a note it holds stays;
// - each of a note's or folder's other fields (title, folder, pin, name, parent, place in the
//   Trash) takes the side that changed it, ours when both did, so a note trashed on one side and
//   edited on the other is in the Trash with the edit;
// - a folder both sides added under one name and parent is one folder, holding both sides' notes;
// - the attachments are `attachmentUnion`'s, whatever the base.
// Ours keeps its order; what only theirs has follows.
MergedWorkspace mergeWorkspaces(Workspace const& base, Workspace const& ours, Workspace const& theirs);

// Both sides' attachments, by id, `first`'s name when both list one. Attachments are their
// bytes, so a merge of them is a union: one only the other side lists may still be what a note
// or a version on this side refers to, and the reverse.
std::vector<WorkspaceAttachment> attachmentUnion(std::vector<WorkspaceAttachment> const& first, std::vector<WorkspaceAttachment> const& second);

}
