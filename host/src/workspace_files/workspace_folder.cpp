/*
 * Turns a workspace into a folder of files and back. On the way out, layOut gives folders and
 * notes their paths, workspaceManifest records those paths with the fields a Markdown file has no
 * place for, and writeWorkspaceFolder stores the manifest after the files it lists. On the way in,
 * FolderReader first takes what the manifest lists and then walks the directory, making new notes
 * of the files it does not. Attachment paths are not in the manifest: both directions derive them
 * with attachmentPath, so a change there would cut off folders already written.
 */
#include "workspace_files/workspace_folder.hpp"

#include "attachments/attachment_store.hpp"
#include "workspace_files/file_names.hpp"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nimbo {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr int manifestFormat = 1;
// Compared with the result of lowerExtension, so these must be in lower case and begin with the
// dot.
constexpr std::array<std::string_view, 3> noteExtensions { ".md", ".markdown", ".txt" };
constexpr char const attachmentsFolder[] = "attachments";

std::string readBytes(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + file.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Writes what `fill` hands to its writer, piece by piece.
void writePieces(fs::path const& file, std::function<void(std::function<void(std::string_view)> const&)> const& fill)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    fill([&](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
    // Closing flushes the buffered bytes, so the test after it also catches a failure, such as a
    // full disk, that no single write reported.
    out.close();
    if (!out)
        throw std::runtime_error("Failed to write " + file.string());
}

void writeBytes(fs::path const& file, std::string const& bytes)
{
    writePieces(file, [&](auto const& write) { write(bytes); });
}

// A regular file (not a link) of at most `limit` bytes.
bool isPlainFile(fs::path const& file, std::uintmax_t limit)
{
    std::error_code error;
    // is_regular_file follows links, so the link test has to come first.
    return !fs::is_symlink(file, error) && fs::is_regular_file(file, error) && fs::file_size(file, error) <= limit && !error;
}

// A file's last change as SQLite writes times (UTC).
std::string sqlTime(fs::file_time_type when)
{
    std::time_t const seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(fs::file_time_type::clock::to_sys(when)));
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    // Room for 19 characters, as in "2024-03-05 07:08:09", and the terminator.
    std::array<char, 20> text {};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &utc);
    return text.data();
}

// A path from the manifest is used only if it stays inside the folder read.
std::optional<fs::path> insideRoot(std::string const& listed)
{
    // Normalising first resolves inner "..": "a/../b" becomes "b" and is accepted, while
    // "a/../../b" becomes "../b" and is refused.
    fs::path const path = fs::path(listed).lexically_normal();
    if (path.empty() || path.is_absolute() || path.has_root_name() || *path.begin() == "..")
        return std::nullopt;
    return path;
}

std::string lowerExtension(fs::path const& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Reads one folder once: read() moves the result out, so a reader is not to be used again. It
// keeps a reference to the progress callback, which must outlive it. The manifest pass fills
// m_folderAt and m_listedFiles, and the walk relies on them to put new files into known folders
// and to pass over files already taken.
class FolderReader {
public:
    FolderReader(fs::path root, FileProgress const& progress)
        : m_root(std::move(root))
        , m_progress(progress)
    {
    }

    WorkspaceRead read()
    {
        std::error_code error;
        // Counts all entries that are not directories, including ones the walk passes without
        // advancing, such as the manifest or hidden files, so the done count can end below the
        // total. An error here ends the counting but not the read.
        for (auto it = fs::recursive_directory_iterator(m_root, error); !error && it != fs::recursive_directory_iterator(); it.increment(error))
            if (!it->is_directory(error))
                ++m_total;
        if (fs::is_regular_file(m_root / manifestPath))
            readListed();
        walk({}, {});
        return std::move(m_read);
    }

private:
    fs::path m_root;
    FileProgress const& m_progress;
    WorkspaceRead m_read;
    // Folder ids by path relative to the root, from the manifest and then from the walk.
    std::map<fs::path, std::string> m_folderAt;
    // The notes' and attachments' files the manifest lists.
    std::set<fs::path> m_listedFiles;
    bool m_manifestRead = false;
    // Empty until the first note lying at the top needs a folder.
    std::string m_topFilesFolder;
    std::size_t m_total = 0;
    std::size_t m_done = 0;

    void skip(fs::path const& path, std::string reason) { m_read.skipped.push_back({ path.generic_string(), std::move(reason) }); }

    void advance()
    {
        ++m_done;
        if (m_progress)
            m_progress(m_done, m_total);
    }

    // All of it or, when any entry cannot be read, none of it.
    void readListed()
    {
        ListedWorkspace listed;
        try {
            listed = readManifest(readBytes(m_root / manifestPath), [&](fs::path const& path) -> std::optional<std::string> {
                // A link is treated as an absent file, so the note is reported as missing and the
                // link is not followed.
                if (fs::is_symlink(m_root / path) || !fs::is_regular_file(m_root / path))
                    return std::nullopt;
                return readBytes(m_root / path);
            });
        } catch (Json::exception const& e) {
            // The manifest was parsed into a local, so m_read has nothing of it yet. With
            // m_manifestRead still false and no listed files, the walk goes on to take the folder
            // as plain files. Errors other than JSON ones are not caught here and end the read.
            skip(manifestPath, "unreadableManifest");
            m_read.manifestError = e.what();
            return;
        }
        m_manifestRead = true;
        m_read.workspace = std::move(listed.workspace);
        m_folderAt = std::move(listed.folderAt);
        m_listedFiles.insert(listed.notePaths.begin(), listed.notePaths.end());
        for (auto const& path : listed.missing)
            skip(path, "missing");
        for (std::size_t i = 0; i < listed.notePaths.size(); ++i)
            advance();
        checkAttachments();
    }

    // Keeps the listed attachments whose files hold their bytes, read a piece at a time.
    void checkAttachments()
    {
        std::vector<WorkspaceAttachment> found;
        // isPlainFile tests the last part of a path and not the folder it lies in, so a linked
        // attachments folder has to be noticed here.
        bool const linked = fs::is_symlink(m_root / attachmentsFolder);
        for (auto& attachment : m_read.workspace.attachments) {
            fs::path const path = attachmentPath(attachment);
            if (linked) {
                skip(path, "link");
                continue;
            }
            // symlink_status does not follow links, so a link with no target counts as present and
            // is reported as "notAttachment" below, not as "missing".
            if (!fs::exists(fs::symlink_status(m_root / path))) {
                skip(path, "missing");
                continue;
            }
            advance();
            // Listed before its content is checked, so a file refused below is not reported a
            // second time as an unlisted one.
            m_listedFiles.insert(path);
            // The size is tested first, so an oversized file is not read. The id worked out from
            // the file must equal the listed one; a file with other content is left out.
            if (!isPlainFile(m_root / path, maxAttachmentBytes) || attachmentIdOfFile(m_root / path) != attachment.id) {
                skip(path, "notAttachment");
                continue;
            }
            found.push_back(std::move(attachment));
        }
        m_read.workspace.attachments = std::move(found);
    }

    // In a folder with a manifest, "attachments" holds attachments only, unless the manifest
    // lays out a folder there (as exports made before attachments travelled could).
    bool isAttachmentsFolder(fs::path const& path) const { return m_manifestRead && path == attachmentsFolder && !m_folderAt.contains(path); }

    void skipUnlistedAttachments()
    {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(m_root / attachmentsFolder, error); !error && it != fs::recursive_directory_iterator();
            it.increment(error)) {
            // Rebuilt as "attachments/…" relative to the root, the form in which checkAttachments
            // entered the listed files, so that the lookup can match.
            fs::path const path = fs::path(attachmentsFolder) / it->path().lexically_relative(m_root / attachmentsFolder);
            if (it->is_directory(error) || m_listedFiles.contains(path))
                continue;
            advance();
            skip(path, "notAttachment");
        }
    }

    // The folder for files lying at the top, named after the folder read.
    std::string const& topFilesFolder(fs::file_time_type when)
    {
        // Made on first use, so a folder without notes at its top gets no extra one. The creation
        // time is that of the first such note's file; later calls return the same id and ignore
        // `when`.
        if (m_topFilesFolder.empty()) {
            m_topFilesFolder = newStableId();
            m_read.workspace.folders.push_back({ m_topFilesFolder, m_root.filename().string(), "", sqlTime(when) });
        }
        return m_topFilesFolder;
    }

    // Goes through one directory and calls itself for those inside. `relative` is the path below
    // the root, and `folderId` is empty at the root alone. The order of the tests decides the
    // reason reported: a hidden link, for instance, is "hidden" and not "link".
    void walk(fs::path const& relative, std::string const& folderId)
    {
        std::vector<fs::directory_entry> entries(fs::directory_iterator(m_root / relative), fs::directory_iterator());
        // Directory iteration has no set order; sorting makes the order of new folders and notes
        // the same on each read.
        std::sort(entries.begin(), entries.end());
        for (auto const& entry : entries) {
            fs::path const path = relative / entry.path().filename();
            std::string const name = entry.path().filename().string();
            // The manifest's directory and the listed files are passed over in silence, since
            // readListed has dealt with them.
            if (path == manifestPath.parent_path() || m_listedFiles.contains(path))
                continue;
            if (name.starts_with('.')) {
                skip(path, "hidden");
                continue;
            }
            // Links are not followed, so the walk cannot run in a circle through a link to a
            // parent directory.
            if (entry.is_symlink()) {
                skip(path, "link");
                continue;
            }
            // Must come before the directory branch, which would otherwise make a workspace folder
            // of "attachments".
            if (isAttachmentsFolder(path)) {
                skipUnlistedAttachments();
                continue;
            }
            if (entry.is_directory()) {
                // A directory the manifest lists keeps its id, so a file added to it later joins
                // that folder; an unknown one gets a new id and a new folder under the current
                // one.
                auto [at, added] = m_folderAt.try_emplace(path, std::string());
                if (added) {
                    at->second = newStableId();
                    m_read.workspace.folders.push_back({ at->second, name, folderId, sqlTime(entry.last_write_time()) });
                }
                // The id is passed by reference into the map. That holds while the recursion adds
                // entries, because inserting into a std::map does not move the existing ones.
                walk(path, at->second);
                continue;
            }
            advance();
            std::string const extension = lowerExtension(path);
            if (!entry.is_regular_file() || std::find(noteExtensions.begin(), noteExtensions.end(), extension) == noteExtensions.end()) {
                skip(path, "notNote");
                continue;
            }
            std::string content = readBytes(entry.path());
            if (!isValidUtf8(content)) {
                skip(path, "notUtf8");
                continue;
            }
            std::string const changed = sqlTime(entry.last_write_time());
            // An empty id means the file lies at the top; notes need a folder, so it goes into the
            // one made for such files.
            std::string const& folder = folderId.empty() ? topFilesFolder(entry.last_write_time()) : folderId;
            // A file outside the manifest has just its name and its last change to offer: the name
            // without extension becomes the title, and the one time serves as both created and
            // modified.
            m_read.workspace.notes.push_back({ newStableId(), entry.path().stem().string(), folder, std::move(content), changed, changed, false });
        }
    }
};

}

// An attachment X of type "image/png" is at "attachments/X.png"; a type not in the table gives the
// bare id. The manifest does list the type, so a reader arrives at the same path.
std::string attachmentPath(WorkspaceAttachment const& attachment)
{
    static std::map<std::string, std::string, std::less<>> const extensions {
        { "image/png", ".png" }, { "image/jpeg", ".jpg" }, { "image/gif", ".gif" }, { "image/webp", ".webp" }, { "image/svg+xml", ".svg" } };
    auto const extension = extensions.find(attachment.type);
    return std::string(attachmentsFolder) + "/" + attachment.id + (extension == extensions.end() ? "" : extension->second);
}

WorkspaceLayout layOut(Workspace const& workspace)
{
    WorkspaceLayout layout;
    std::map<std::string, WorkspaceFolder const*> byId;
    for (auto const& folder : workspace.folders)
        byId.emplace(folder.id, &folder);
    // Names are claimed per directory, folders before notes, each in the order given; the
    // attachments' folder is claimed first.
    std::map<fs::path, SiblingNames> names;
    // A top folder named "Attachments" therefore becomes "Attachments (2)", as claims ignore ASCII
    // case.
    names[fs::path()].claim(attachmentsFolder, "");
    auto const pathOf = [&](auto const& self, WorkspaceFolder const& folder, int depth) -> fs::path {
        // A folder may be reached first through a child and again by the loop below; returning the
        // stored path keeps it from claiming a second name.
        if (auto const found = layout.folders.find(folder.id); found != layout.folders.end())
            return found->second;
        auto const parent = byId.find(folder.parentId);
        // A parent missing, or a cycle, leaves the folder at the top.
        fs::path const parentPath = parent != byId.end() && depth < 256 ? self(self, *parent->second, depth + 1) : fs::path();
        fs::path const path = parentPath / names[parentPath].claim(safeFileStem(folder.name), "");
        // In a cycle the innermost call stores its path first, and emplace keeps that one when the
        // outer calls return with longer paths.
        layout.folders.emplace(folder.id, path);
        return path;
    };
    for (auto const& folder : workspace.folders)
        pathOf(pathOf, folder, 0);
    for (auto const& note : workspace.notes) {
        auto const folder = layout.folders.find(note.folderId);
        // A note whose folder is not in the workspace goes to the top. Notes share the directory's
        // claimed names with folders: beside a folder "plan.md", a note "Plan" becomes "Plan
        // (2).md".
        fs::path const directory = folder == layout.folders.end() ? fs::path() : folder->second;
        layout.notes.emplace(note.id, directory / names[directory].claim(safeFileStem(note.title), ".md"));
    }
    return layout;
}

WorkspaceManifest workspaceManifest(Workspace const& workspace)
{
    WorkspaceLayout const layout = layOut(workspace);
    Json manifest { { "format", manifestFormat }, { "folders", Json::array() }, { "notes", Json::array() }, { "attachments", Json::array() } };
    for (auto const& folder : workspace.folders) {
        Json entry { { "id", folder.id }, { "name", folder.name }, { "parent", folder.parentId }, { "created", folder.created },
            { "path", layout.folders.at(folder.id).generic_string() } };
        // Written when set and otherwise left out; readManifest takes an absent "trashed" as
        // empty.
        if (!folder.trashed.empty())
            entry["trashed"] = folder.trashed;
        manifest["folders"].push_back(std::move(entry));
    }
    WorkspaceManifest listed;
    for (auto const& note : workspace.notes) {
        std::string path = layout.notes.at(note.id).generic_string();
        Json entry { { "id", note.id }, { "title", note.title }, { "folder", note.folderId }, { "created", note.created }, { "modified", note.modified },
            { "pinned", note.pinned }, { "path", path } };
        if (!note.trashed.empty())
            entry["trashed"] = note.trashed;
        manifest["notes"].push_back(std::move(entry));
        // Keeps notePaths in step with workspace.notes, one path per note in the same order, which
        // workspaceFiles relies on to pair them by index.
        listed.notePaths.push_back(std::move(path));
    }
    for (auto const& attachment : workspace.attachments)
        manifest["attachments"].push_back({ { "id", attachment.id }, { "type", attachment.type }, { "name", attachment.name } });
    // One entry a line, so that a change to one note is one changed line in a diff.
    listed.manifest = manifest.dump(1, '\t', false, Json::error_handler_t::replace) + "\n";
    return listed;
}

std::vector<WorkspaceFile> workspaceFiles(Workspace const& workspace)
{
    WorkspaceManifest listed = workspaceManifest(workspace);
    std::vector<WorkspaceFile> files;
    for (std::size_t i = 0; i < workspace.notes.size(); ++i)
        files.push_back({ std::move(listed.notePaths[i]), workspace.notes[i].content });
    // The manifest must stay the last element: writeWorkspaceFolder takes files.back() for it and
    // the others for notes.
    files.push_back({ manifestPath.generic_string(), std::move(listed.manifest) });
    return files;
}

// Bad JSON, a missing required field or one of the wrong type throws a Json::exception, and the
// caller gets nothing of the listing. The files come through `readFile`, so this function does not
// depend on where they are kept; nullopt from it marks the note as missing.
ListedWorkspace readManifest(std::string const& text, std::function<std::optional<std::string>(fs::path const&)> const& readFile)
{
    ListedWorkspace listed;
    Json const manifest = Json::parse(text);
    for (Json const& entry : manifest.at("folders")) {
        auto const path = insideRoot(entry.at("path").get<std::string>());
        // A folder with a refused path is dropped without a report, whereas a note with one goes
        // to `missing`.
        if (!path)
            continue;
        WorkspaceFolder folder { entry.at("id"), entry.at("name"), entry.value("parent", ""), entry.at("created"), entry.value("trashed", "") };
        listed.folderAt[*path] = folder.id;
        listed.workspace.folders.push_back(std::move(folder));
    }
    for (Json const& entry : manifest.at("notes")) {
        std::string const where = entry.at("path");
        auto const path = insideRoot(where);
        // `readFile` is not called for a path that leads outside the root.
        std::optional<std::string> content = path ? readFile(*path) : std::nullopt;
        if (!content) {
            listed.missing.push_back(where);
            continue;
        }
        // Added together with the note below, so notePaths and the notes stay parallel.
        listed.notePaths.push_back(*path);
        listed.workspace.notes.push_back({ entry.at("id"), entry.at("title"), entry.at("folder"), std::move(*content), entry.at("created"),
            entry.at("modified"), entry.value("pinned", false), entry.value("trashed", "") });
    }
    // The list may be absent and then counts as empty. The id becomes part of a file path in
    // attachmentPath, so an entry whose id does not have the right form is dropped here.
    for (Json const& entry : manifest.value("attachments", Json::array()))
        if (std::string const id = entry.at("id"); isAttachmentId(id))
            listed.workspace.attachments.push_back({ id, entry.at("type"), entry.at("name") });
    return listed;
}

void writeWorkspaceFolder(Workspace const& workspace, fs::path const& root, AttachmentPieces const& attachmentPieces, FileProgress const& progress)
{
    // The directories come from this layout and the file paths from the one workspaceManifest
    // works out itself. They agree because layOut depends on nothing but the workspace, so the
    // same one must be given to both.
    WorkspaceLayout const layout = layOut(workspace);
    std::error_code error;
    // Every folder is a directory, empty ones too.
    for (auto const& [id, path] : layout.folders)
        if (!fs::create_directories(root / path, error) && error)
            throw std::runtime_error("Failed to create " + (root / path).string() + ": " + error.message());
    // Holds at least the manifest, so `end() - 1` below is valid for a workspace without notes
    // too.
    std::vector<WorkspaceFile> const files = workspaceFiles(workspace);
    // The manifest is not counted, so progress reaches the total just before it is written.
    std::size_t const total = workspace.notes.size() + workspace.attachments.size();
    std::size_t done = 0;
    auto const made = [&] {
        if (progress)
            progress(++done, total);
    };
    auto const directoryFor = [&](fs::path const& path) {
        // create_directories also returns false for a directory that already exists, so the error
        // code decides whether it failed.
        if (!fs::create_directories(path.parent_path(), error) && error)
            throw std::runtime_error("Failed to create " + path.parent_path().string() + ": " + error.message());
        return path;
    };
    // The manifest, last, lists the attachments: they are written before it.
    for (auto file = files.begin(); file != files.end() - 1; ++file) {
        writeBytes(directoryFor(root / fs::path(file->path)), file->bytes);
        made();
    }
    for (auto const& attachment : workspace.attachments) {
        fs::path const path = directoryFor(root / fs::path(attachmentPath(attachment)));
        writePieces(path, [&](auto const& write) {
            // The attachment may have been removed since the workspace was read. Stopping keeps
            // the manifest from listing a file that was not written in full.
            if (!attachmentPieces(attachment.id, write))
                throw std::runtime_error("the attachment \"" + attachment.name + "\" is no longer stored");
        });
        made();
    }
    // Reached when the files before it are all written; an export that fails earlier leaves its
    // folder without a manifest.
    writeBytes(directoryFor(root / fs::path(files.back().path)), files.back().bytes);
}

WorkspaceRead readWorkspaceFolder(fs::path const& root, FileProgress const& progress)
{
    return FolderReader(root, progress).read();
}

AttachmentBytes attachmentFile(fs::path const& root)
{
    // The root is captured by value because the function is called after attachmentFile has
    // returned. The file is tested again at that time, since it may have changed after the folder
    // was read; nullopt makes importWorkspace leave the attachment out.
    return [root](WorkspaceAttachment const& attachment) -> std::optional<std::string> {
        fs::path const file = root / attachmentPath(attachment);
        if (!isPlainFile(file, maxAttachmentBytes))
            return std::nullopt;
        return readBytes(file);
    };
}

std::string newStableId()
{
    std::array<unsigned char, 16> bytes {};
    // A failed call must not go unnoticed: the array would stay zero, and ids would repeat.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a new id");
    // These two lines set the version and variant bits of a random (version 4) UUID: a byte 6 of
    // AB becomes 4B, and a byte 8 of FF becomes BF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    char hex[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        id += hex;
    }
    return id;
}

}
