#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbo {

// The workspace as files carry it: ids are the stable ids every machine shares, dates are as
// SQLite writes them (UTC), and a note's content is its exact bytes.
struct WorkspaceFolder {
    std::string id;
    std::string name;
    // Empty for a top-level folder.
    std::string parentId;
    std::string created;
    // When it went to the Trash; empty while it is live.
    std::string trashed = {};

    bool operator==(WorkspaceFolder const&) const = default;
};

struct WorkspaceNote {
    std::string id;
    std::string title;
    std::string folderId;
    std::string content;
    std::string created;
    std::string modified;
    bool pinned = false;
    std::string trashed = {};

    bool operator==(WorkspaceNote const&) const = default;
};

// An attachment as the manifest lists it; its bytes travel as a file of their own.
struct WorkspaceAttachment {
    // The SHA-256 of its bytes, in lower-case hex, as notes refer to it.
    std::string id;
    std::string type;
    std::string name;

    bool operator==(WorkspaceAttachment const&) const = default;
};

// Note id → the git blob id (its 20 raw bytes) of that note's text.
using NoteBlobs = std::unordered_map<std::string, std::string>;

struct Workspace {
    std::vector<WorkspaceFolder> folders;
    std::vector<WorkspaceNote> notes;
    // Ordered by id.
    std::vector<WorkspaceAttachment> attachments = {};
};

// Where an attachment's file lies: "attachments/<id>", with ".png", ".jpg", ".gif", ".webp" or
// ".svg" for an image. Named after the bytes alone (a name may differ between two machines
// that hold the same bytes), so the same bytes are one file everywhere; the name is in the
// manifest. No folder is ever laid out there.
std::string attachmentPath(WorkspaceAttachment const&);

// Hands attachment `id`'s bytes to `write` a piece at a time; false when it is not stored.
using AttachmentPieces = std::function<bool(std::string const& id, std::function<void(std::string_view piece)> const& write)>;
// An attachment's bytes, whole (at most 25 MB), or nothing when they are not there.
using AttachmentBytes = std::function<std::optional<std::string>(WorkspaceAttachment const&)>;

// Folders or notes by id, pointing into `items`.
template<typename Item>
std::map<std::string, Item const*> indexById(std::vector<Item> const& items)
{
    std::map<std::string, Item const*> found;
    for (auto const& item : items)
        found.emplace(item.id, &item);
    return found;
}

// Where each folder and note lies, relative to the workspace's folder: a folder is a directory
// inside its parent's, a note a ".md" file inside its folder's, each named after its name or
// title by `safeFileStem` and unique among its siblings.
struct WorkspaceLayout {
    std::map<std::string, std::filesystem::path> folders;
    std::map<std::string, std::filesystem::path> notes;
};

WorkspaceLayout layOut(Workspace const&);

// What names and paths cannot carry (ids, titles, dates, the folder of each note, each
// attachment's name and type) is kept here, relative to the workspace's folder.
inline std::filesystem::path const manifestPath = std::filesystem::path(".nimbo") / "workspace.json";

struct WorkspaceFile {
    // Relative to the workspace's folder, with "/" between names.
    std::string path;
    std::string bytes;
};

// Every note's file, then the manifest, as `writeWorkspaceFolder` writes them; the attachments'
// files, which the manifest lists, are written apart from them, a piece at a time.
std::vector<WorkspaceFile> workspaceFiles(Workspace const&);

// The same without the notes' bytes: each note's path, in the notes' order, and the manifest.
struct WorkspaceManifest {
    std::vector<std::string> notePaths;
    std::string manifest;
};
WorkspaceManifest workspaceManifest(Workspace const&);

// What a manifest lists, with each note's bytes as `readFile` gives them (nothing when the
// file is not there); attachments are listed without reading their files, and an entry whose
// id is not an attachment's is left out. Throws nlohmann::json::exception when the manifest
// cannot be read.
struct ListedWorkspace {
    Workspace workspace;
    std::map<std::filesystem::path, std::string> folderAt;
    std::vector<std::filesystem::path> notePaths;
    // The listed notes whose file is not there.
    std::vector<std::string> missing;
};
ListedWorkspace readManifest(std::string const& manifest, std::function<std::optional<std::string>(std::filesystem::path const&)> const& readFile);

// Files done of the total, after each one.
using FileProgress = std::function<void(std::size_t done, std::size_t total)>;

// Writes every folder, note, attachment (its bytes from `attachmentPieces`) and the manifest
// under `root`, which may already exist; a file in the way is replaced. Throws
// std::runtime_error naming the path that could not be written, or an attachment not stored.
void writeWorkspaceFolder(Workspace const&, std::filesystem::path const& root, AttachmentPieces const& attachmentPieces, FileProgress const& = {});

struct SkippedFile {
    // Relative to the folder read.
    std::string path;
    // Why, as a word the page words for the user: "hidden", "link", "notNote" (not a .md,
    // .markdown or .txt file), "notUtf8", "missing" (listed in the manifest, but not there),
    // "notAttachment" (in the attachments' folder, but not bytes the manifest lists) or
    // "unreadableManifest".
    std::string reason;
};

struct WorkspaceRead {
    Workspace workspace;
    std::vector<SkippedFile> skipped;
    // What was wrong with a manifest that could not be read; it is then read as any folder.
    std::string manifestError;
};

// Reads a folder of Markdown files. Notes and folders the manifest lists come back with their
// ids, titles and dates, and the attachments it lists whose files hold their bytes (checked,
// not kept: `attachmentFile` reads them later); any other directory becomes a folder and any
// other ".md", ".markdown" or ".txt" file a note titled after its name, with a new id. Files at
// the top go into a folder named after `root`. Links, hidden entries and other files are
// skipped, each with the reason. Without a manifest, "attachments" is a directory as any other.
WorkspaceRead readWorkspaceFolder(std::filesystem::path const& root, FileProgress const& = {});

// Reads a listed attachment's file under `root`, for importing what `readWorkspaceFolder` read.
AttachmentBytes attachmentFile(std::filesystem::path const& root);

// A new random id, as a lower-case UUID (version 4).
std::string newStableId();

}
