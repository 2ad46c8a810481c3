/*
 * Merges two workspaces against their base in steps whose order matters: folders both sides added
 * alike are paired first, notes are merged next, and the folders that survive are chosen last,
 * because they depend on which notes stayed. Records are matched by id through maps of pointers
 * into the vectors, so a record is copied when it is kept and not before. Note texts go through
 * libgit2, while other fields are taken whole from one side. Attachments are joined without a look
 * at the base.
 */
#include "sync/workspace_merge.hpp"

#include <git2.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

namespace nimbo {

namespace {

// Null for an absent id serves callers in two ways: as a plain "not there" test, and as the "no
// base" argument of mergeNote and keepFolder.
template<typename Item>
Item const* find(std::map<std::string, Item const*> const& items, std::string const& id)
{
    auto const found = items.find(id);
    return found == items.end() ? nullptr : found->second;
}

// The side that changed a field wins; ours when both did.
template<typename Value>
Value pick(Value const* base, Value const& ours, Value const& theirs)
{
    // With base A, ours A and theirs B the result is B; with ours C and theirs B it is C. Without
    // a base nothing shows who changed the field, so ours stands.
    return base && ours == *base ? theirs : ours;
}

// When `clean` is false, `text` is ours unchanged, and the caller has to record the other side's
// text or it is lost.
struct TextMerge {
    std::string text;
    bool clean;
};

// Git's line-based three-way merge of one text.
TextMerge mergeText(std::string const& base, std::string const& ours, std::string const& theirs)
{
    // These shortcuts settle a text that at most one side changed, or that both changed alike, so
    // the line merge runs just for texts that differ three ways.
    if (ours == theirs || theirs == base)
        return { ours, true };
    if (ours == base)
        return { theirs, true };
    // libgit2 must be initialised before its first use; call_once does that once even when several
    // threads merge at the same time.
    static std::once_flag started;
    std::call_once(started, [] { git_libgit2_init(); });
    git_merge_file_input inputs[3];
    std::string const* const texts[3] = { &base, &ours, &theirs };
    for (int i = 0; i < 3; ++i) {
        git_merge_file_input_init(&inputs[i], GIT_MERGE_FILE_INPUT_VERSION);
        // The inputs point into the callers' strings without copying them, so those strings must
        // live until git_merge_file returns.
        inputs[i].ptr = texts[i]->data();
        inputs[i].size = texts[i]->size();
        inputs[i].path = "note.md";
        inputs[i].mode = 0100644;
    }
    git_merge_file_result result {};
    if (git_merge_file(&result, &inputs[0], &inputs[1], &inputs[2], nullptr) != 0)
        throw std::runtime_error(std::string("three-way merge failed: ") + (git_error_last() ? git_error_last()->message : "unknown error"));
    // The merged bytes belong to libgit2 and are copied out before the free below. On a conflict
    // the result would hold conflict markers, so it is dropped and our text is used instead.
    TextMerge merged { result.automergeable ? std::string(result.ptr, result.len) : ours, result.automergeable != 0 };
    git_merge_file_result_free(&result);
    return merged;
}

// Starts from a copy of ours, so a field not merged below keeps our value.
WorkspaceNote mergeNote(WorkspaceNote const* base, WorkspaceNote const& ours, WorkspaceNote const& theirs, std::vector<NoteConflict>& conflicts)
{
    WorkspaceNote merged = ours;
    // A note that both sides hold without a base is merged against an empty text: if one side's
    // text is empty, the other's is taken.
    TextMerge const text = mergeText(base ? base->content : std::string(), ours.content, theirs.content);
    merged.content = text.text;
    if (!text.clean)
        conflicts.push_back({ ours.id, theirs.content });
    merged.title = pick(base ? &base->title : nullptr, ours.title, theirs.title);
    merged.folderId = pick(base ? &base->folderId : nullptr, ours.folderId, theirs.folderId);
    merged.pinned = pick(base ? &base->pinned : nullptr, ours.pinned, theirs.pinned);
    merged.trashed = pick(base ? &base->trashed : nullptr, ours.trashed, theirs.trashed);
    // The times are strings, so the later one is the greater in byte order. That works for
    // year-first times: "2024-01-09 10:00:00" sorts before "2024-01-10 09:00:00".
    merged.modified = std::max(ours.modified, theirs.modified);
    return merged;
}

}

MergedWorkspace mergeWorkspaces(Workspace const& base, Workspace const& ours, Workspace const& theirs)
{
    MergedWorkspace merged;
    auto const baseFolders = indexById(base.folders);
    auto const ourFolders = indexById(ours.folders);
    auto const theirFolders = indexById(theirs.folders);
    auto const baseNotes = indexById(base.notes);
    auto const ourNotes = indexById(ours.notes);
    auto const theirNotes = indexById(theirs.notes);

    // A folder they added that matches one we added (same name, same parent) is that folder.
    std::map<std::string, std::string> sameFolder;
    for (auto const& folder : theirs.folders) {
        if (find(baseFolders, folder.id) || find(ourFolders, folder.id))
            continue;
        // Both folders must be new to the other side; a folder already in the base is matched by
        // its id and must not be paired by name.
        for (auto const& ourFolder : ours.folders)
            if (!find(baseFolders, ourFolder.id) && !find(theirFolders, ourFolder.id) && ourFolder.name == folder.name
                && ourFolder.parentId == folder.parentId)
                sameFolder[folder.id] = ourFolder.id;
    }
    // Turns the id of a paired folder of theirs into the id of ours and returns any other id
    // unchanged.
    auto const folderOf = [&](std::string const& id) {
        auto const same = sameFolder.find(id);
        return same == sameFolder.end() ? id : same->second;
    };

    // Notes first: which stay decides which deleted folders must stay too.
    auto const keepNote = [&](WorkspaceNote const* baseNote, WorkspaceNote const* ourNote, WorkspaceNote const* theirNote) -> std::optional<WorkspaceNote> {
        if (ourNote && theirNote)
            return mergeNote(baseNote, *ourNote, *theirNote, merged.conflicts);
        WorkspaceNote const* only = ourNote ? ourNote : theirNote;
        // Added on one side, or deleted on the other after this side edited it.
        if (!baseNote || *only != *baseNote)
            return *only;
        // The side that still has the note left it as it was in the base, so the other side's
        // deletion stands.
        return std::nullopt;
    };
    // Going through ours first keeps our order. A base note that neither side has is visited by
    // neither loop and so stays deleted.
    for (auto const& note : ours.notes)
        if (auto kept = keepNote(find(baseNotes, note.id), &note, find(theirNotes, note.id)))
            merged.workspace.notes.push_back(std::move(*kept));
    for (auto const& note : theirs.notes)
        if (!find(ourNotes, note.id))
            if (auto kept = keepNote(find(baseNotes, note.id), nullptr, &note)) {
                // A paired folder of theirs is not added to the result, so the note has to point
                // at ours.
                kept->folderId = folderOf(kept->folderId);
                merged.workspace.notes.push_back(std::move(*kept));
            }

    // Folders holding a kept note, and the folders holding those, as either side has them.
    std::set<std::string> needed;
    // Climbs from the note's folder to the top: for a note in C, with C inside B and B at the top,
    // C and then B are added. The insert fails on a folder already seen, which ends the climb
    // early and also stops it in a cycle.
    for (auto const& note : merged.workspace.notes)
        for (std::string id = note.folderId; !id.empty() && needed.insert(id).second;) {
            auto const* folder = find(ourFolders, id) ? find(ourFolders, id) : find(theirFolders, id);
            id = folder ? folderOf(folder->parentId) : std::string();
        }
    auto const keepFolder = [&](WorkspaceFolder const* baseFolder, WorkspaceFolder const* ourFolder, WorkspaceFolder const* theirFolder) {
        if (ourFolder && theirFolder) {
            WorkspaceFolder folder = *ourFolder;
            folder.name = pick(baseFolder ? &baseFolder->name : nullptr, ourFolder->name, theirFolder->name);
            // Their parent is translated before the comparison, so a move into a folder paired
            // with ours lands in ours and not under an id the result lacks.
            folder.parentId = pick(baseFolder ? &baseFolder->parentId : nullptr, ourFolder->parentId, folderOf(theirFolder->parentId));
            folder.trashed = pick(baseFolder ? &baseFolder->trashed : nullptr, ourFolder->trashed, theirFolder->trashed);
            return std::optional(folder);
        }
        WorkspaceFolder const* only = ourFolder ? ourFolder : theirFolder;
        // A folder in `needed` survives a deletion even when unchanged, since a kept note lies in
        // it or somewhere below it.
        if (!baseFolder || needed.contains(only->id) || *only != *baseFolder)
            return std::optional(*only);
        return std::optional<WorkspaceFolder>();
    };
    std::vector<WorkspaceFolder> folders;
    for (auto const& folder : ours.folders)
        if (auto kept = keepFolder(find(baseFolders, folder.id), &folder, find(theirFolders, folder.id)))
            folders.push_back(std::move(*kept));
    // Paired folders are left out here because our folder already stands for them.
    for (auto const& folder : theirs.folders)
        if (!find(ourFolders, folder.id) && !sameFolder.contains(folder.id))
            if (auto kept = keepFolder(find(baseFolders, folder.id), nullptr, &folder)) {
                kept->parentId = folderOf(kept->parentId);
                folders.push_back(std::move(*kept));
            }
    // A folder kept whose parent went stays, at the top.
    auto const kept = indexById(folders);
    // The index holds pointers into `folders`, so this loop edits elements in place and must not
    // add or remove any.
    for (auto& folder : folders)
        if (!folder.parentId.empty() && !find(kept, folder.parentId))
            folder.parentId.clear();
    merged.workspace.folders = std::move(folders);
    merged.workspace.attachments = attachmentUnion(ours.attachments, theirs.attachments);
    return merged;
}

std::vector<WorkspaceAttachment> attachmentUnion(std::vector<WorkspaceAttachment> const& first, std::vector<WorkspaceAttachment> const& second)
{
    std::map<std::string, WorkspaceAttachment> byId;
    // `first` is inserted last so that it overwrites: if it names an attachment "a.png" and
    // `second` names the same id "b.png", "a.png" stays. The map also makes the result sorted by
    // id, whatever order the inputs had.
    for (auto const* side : { &second, &first })
        for (auto const& attachment : *side)
            byId.insert_or_assign(attachment.id, attachment);
    std::vector<WorkspaceAttachment> both;
    for (auto& [id, attachment] : byId)
        both.push_back(std::move(attachment));
    return both;
}

}
