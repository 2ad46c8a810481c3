#include "sync/sync_repository.hpp"

#include <git2.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace nimbo {

namespace fs = std::filesystem;

namespace {

constexpr char const mainBranch[] = "refs/heads/main";
constexpr int maxAttempts = 5;

void check(int result, char const* doing)
{
    if (result < 0) {
        git_error const* error = git_error_last();
        throw std::runtime_error(std::string(doing) + ": " + (error && error->message ? error->message : "unknown error"));
    }
}

template<typename Object, void (*Free)(Object*)>
struct Owned {
    Object* object = nullptr;
    Owned() = default;
    Owned(Owned&& other) noexcept
        : object(std::exchange(other.object, nullptr))
    {
    }
    Owned& operator=(Owned&&) = delete;
    ~Owned()
    {
        if (object)
            Free(object);
    }
    Object** out() { return &object; }
    Object* get() const { return object; }
};

using Index = Owned<git_index, git_index_free>;
using Tree = Owned<git_tree, git_tree_free>;
using Commit = Owned<git_commit, git_commit_free>;
using Blob = Owned<git_blob, git_blob_free>;
using TreeEntry = Owned<git_tree_entry, git_tree_entry_free>;
using Remote = Owned<git_remote, git_remote_free>;
using Reference = Owned<git_reference, git_reference_free>;
using Signature = Owned<git_signature, git_signature_free>;
using Odb = Owned<git_odb, git_odb_free>;

// Keys as git itself finds them: the ssh agent first, then the usual files in ~/.ssh. `payload`
// counts what was offered: 0 nothing yet, 1 the agent, 2 + i the i-th key file.
int credentials(git_credential** out, char const*, char const* userFromUrl, unsigned int allowed, void* payload)
{
    int& offered = *static_cast<int*>(payload);
    if (!(allowed & GIT_CREDENTIAL_SSH_KEY))
        return GIT_PASSTHROUGH;
    char const* user = userFromUrl ? userFromUrl : "git";
    if (offered == 0) {
        offered = 1;
        return git_credential_ssh_key_from_agent(out, user);
    }
    passwd const* account = getpwuid(getuid());
    constexpr std::array<char const*, 3> keys { "id_ed25519", "id_ecdsa", "id_rsa" };
    for (std::size_t i = static_cast<std::size_t>(offered - 1); account && i < keys.size(); ++i) {
        fs::path const key = fs::path(account->pw_dir) / ".ssh" / keys[i];
        if (!fs::exists(key))
            continue;
        offered = static_cast<int>(i) + 2;
        return git_credential_ssh_key_new(out, user, (key.string() + ".pub").c_str(), key.c_str(), nullptr);
    }
    return GIT_PASSTHROUGH;
}

std::string_view rawId(git_oid const& id)
{
    return { reinterpret_cast<char const*>(id.id), GIT_OID_RAWSZ };
}

// The ids of `workspace`'s texts that a source holds for the same note, byte for byte.
NoteBlobs sameTexts(Workspace const& workspace, std::initializer_list<std::pair<Workspace const*, NoteBlobs const*>> sources)
{
    NoteBlobs same;
    for (auto const& [source, blobs] : sources) {
        auto const notes = indexById(source->notes);
        for (auto const& note : workspace.notes) {
            auto const there = notes.find(note.id);
            auto const blob = blobs->find(note.id);
            if (there != notes.end() && blob != blobs->end() && there->second->content == note.content)
                same.emplace(note.id, blob->second);
        }
    }
    return same;
}

class Repository {
public:
    explicit Repository(git_repository* repository)
        : m_repository(repository)
    {
    }

    std::optional<git_oid> tip(char const* reference) const
    {
        git_oid id;
        if (git_reference_name_to_id(&id, m_repository, reference) != 0)
            return std::nullopt;
        return id;
    }

    void setMain(git_oid const& id, char const* why) const
    {
        Reference reference;
        check(git_reference_create(reference.out(), m_repository, mainBranch, &id, 1, why), "moving the branch");
    }

    // A commit of `workspace` on `parents`, or the only parent when its tree is the same. An
    // attachment a parent holds already is not read again: its path names its bytes. A text with
    // an id in `blobs` the repository holds is not hashed again; `blobs` gets every text's id.
    // A parent's tree tells most of what the repository holds: asking the object store about
    // each file costs a file lookup apiece.
    git_oid commit(Workspace const& workspace, NoteBlobs& blobs, std::vector<git_oid> const& parents, char const* message,
        AttachmentPieces const& attachmentPieces) const
    {
        std::vector<Commit> parentCommits(parents.size());
        std::vector<git_commit const*> parentPointers;
        std::vector<Tree> parentTrees(parents.size());
        for (std::size_t i = 0; i < parents.size(); ++i) {
            check(git_commit_lookup(parentCommits[i].out(), m_repository, &parents[i]), "reading a commit");
            check(git_commit_tree(parentTrees[i].out(), parentCommits[i].get()), "reading a tree");
            parentPointers.push_back(parentCommits[i].get());
        }
        Index index;
        check(git_index_new(index.out()), "making an index");
        auto const add = [&](std::string const& path, git_oid const& blob) {
            git_index_entry entry {};
            entry.mode = GIT_FILEMODE_BLOB;
            entry.path = path.c_str();
            entry.id = blob;
            check(git_index_add(index.get(), &entry), "adding a file");
        };
        auto const store = [&](std::string const& bytes) {
            git_oid blob;
            check(git_blob_create_from_buffer(&blob, m_repository, bytes.data(), bytes.size()), "storing a file");
            return blob;
        };
        Odb odb;
        check(git_repository_odb(odb.out(), m_repository), "opening the object store");
        std::vector<std::unordered_map<std::string, git_oid>> parentFiles;
        std::unordered_set<std::string> held;
        for (auto const& tree : parentTrees)
            for (auto const& [path, id] : parentFiles.emplace_back(filesIn(tree.get())))
                held.emplace(rawId(id));
        WorkspaceManifest const listed = workspaceManifest(workspace);
        for (std::size_t i = 0; i < workspace.notes.size(); ++i) {
            std::string& known = blobs[workspace.notes[i].id];
            git_oid blob;
            if (known.size() != GIT_OID_RAWSZ || git_oid_fromraw(&blob, reinterpret_cast<unsigned char const*>(known.data())) != 0
                || (!held.contains(known) && !git_odb_exists(odb.get(), &blob))) {
                blob = store(workspace.notes[i].content);
                known = rawId(blob);
            }
            add(listed.notePaths[i], blob);
        }
        add(manifestPath.generic_string(), store(listed.manifest));
        for (auto const& attachment : workspace.attachments) {
            std::string const path = attachmentPath(attachment);
            std::optional<git_oid> blob;
            for (auto const& parent : parentFiles)
                if (auto const found = parent.find(path); !blob && found != parent.end())
                    blob = found->second;
            add(path, blob ? *blob : storeAttachment(attachment, attachmentPieces));
        }
        git_oid treeId;
        check(git_index_write_tree_to(&treeId, index.get(), m_repository), "writing the tree");
        if (parents.size() == 1 && git_oid_equal(git_commit_tree_id(parentCommits[0].get()), &treeId))
            return parents[0];
        Tree tree;
        check(git_tree_lookup(tree.out(), m_repository, &treeId), "reading the tree");
        Signature signature;
        check(git_signature_now(signature.out(), "Nimbo", "nimbo@localhost"), "signing");
        git_oid id;
        check(git_commit_create(&id, m_repository, nullptr, signature.get(), signature.get(), nullptr, message, tree.get(), parentPointers.size(),
                  parentPointers.data()),
            "committing");
        return id;
    }

    std::optional<git_oid> blobAt(git_tree const* tree, std::string const& path) const
    {
        TreeEntry entry;
        if (git_tree_entry_bypath(entry.out(), tree, path.c_str()) != 0 || git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB)
            return std::nullopt;
        return *git_tree_entry_id(entry.get());
    }

    std::optional<std::string> fileAt(git_tree const* tree, std::string const& path) const
    {
        auto const id = blobAt(tree, path);
        if (!id)
            return std::nullopt;
        return blobBytes(*id);
    }

    // Streamed from the store into the repository, a piece at a time.
    git_oid storeAttachment(WorkspaceAttachment const& attachment, AttachmentPieces const& attachmentPieces) const
    {
        git_writestream* stream = nullptr;
        check(git_blob_create_from_stream(&stream, m_repository, nullptr), "storing an attachment");
        try {
            bool const stored = attachmentPieces(attachment.id, [&](std::string_view piece) {
                check(stream->write(stream, piece.data(), piece.size()), "storing an attachment");
            });
            if (!stored)
                throw std::runtime_error("the attachment \"" + attachment.name + "\" is no longer stored");
        } catch (...) {
            stream->free(stream);
            throw;
        }
        git_oid id;
        check(git_blob_create_from_stream_commit(&id, stream), "storing an attachment");
        return id;
    }

    Tree treeAt(git_oid const& id) const
    {
        Commit commit;
        check(git_commit_lookup(commit.out(), m_repository, &id), "reading a commit");
        Tree tree;
        check(git_commit_tree(tree.out(), commit.get()), "reading a tree");
        return tree;
    }

    // An attachment's bytes as the commit `id` holds them.
    AttachmentBytes attachmentsAt(git_oid const& id) const
    {
        auto tree = std::make_shared<Tree>(treeAt(id));
        return [this, tree](WorkspaceAttachment const& attachment) { return fileAt(tree->get(), attachmentPath(attachment)); };
    }

    // Every file of a tree by path, in one walk.
    std::unordered_map<std::string, git_oid> filesIn(git_tree const* tree) const
    {
        std::unordered_map<std::string, git_oid> files;
        auto const collect = [](char const* root, git_tree_entry const* entry, void* payload) {
            if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB)
                static_cast<std::unordered_map<std::string, git_oid>*>(payload)->emplace(
                    std::string(root) + git_tree_entry_name(entry), *git_tree_entry_id(entry));
            return 0;
        };
        check(git_tree_walk(tree, GIT_TREEWALK_PRE, collect, &files), "reading a tree");
        return files;
    }

    std::string blobBytes(git_oid const& id) const
    {
        Blob blob;
        check(git_blob_lookup(blob.out(), m_repository, &id), "reading a file");
        return std::string(static_cast<char const*>(git_blob_rawcontent(blob.get())), static_cast<std::size_t>(git_blob_rawsize(blob.get())));
    }

    // The workspace a commit holds, and the id of each of its texts in `blobs`. A text of `known`
    // whose id `knownBlobs` gives is taken from there: most of a workspace is what this machine
    // has already, and reading each note back from the repository costs more.
    Workspace workspaceAt(git_oid const& id, Workspace const& known, NoteBlobs const& knownBlobs, NoteBlobs* blobs = nullptr) const
    {
        std::unordered_map<std::string_view, std::string const*> knownTexts;
        for (auto const& note : known.notes)
            if (auto const blob = knownBlobs.find(note.id); blob != knownBlobs.end())
                knownTexts.emplace(blob->second, &note.content);
        auto const files = filesIn(treeAt(id).get());
        auto const read = [&](fs::path const& path) -> std::optional<std::string> {
            auto const file = files.find(path.generic_string());
            if (file == files.end())
                return std::nullopt;
            if (auto const found = knownTexts.find(rawId(file->second)); found != knownTexts.end())
                return *found->second;
            return blobBytes(file->second);
        };
        // A commit without a manifest holds no workspace of ours.
        auto const manifest = read(manifestPath);
        if (!manifest)
            return {};
        ListedWorkspace listed;
        try {
            listed = readManifest(*manifest, read);
        } catch (std::exception const& e) {
            throw std::runtime_error(std::string("the remote's manifest cannot be read: ") + e.what());
        }
        if (blobs)
            for (std::size_t i = 0; i < listed.notePaths.size(); ++i)
                blobs->emplace(listed.workspace.notes[i].id, rawId(files.at(listed.notePaths[i].generic_string())));
        return std::move(listed.workspace);
    }

    std::optional<git_oid> mergeBase(git_oid const& a, git_oid const& b) const
    {
        git_oid base;
        if (git_merge_base(&base, m_repository, &a, &b) != 0)
            return std::nullopt;
        return base;
    }

    bool contains(git_oid const& descendant, git_oid const& ancestor) const
    {
        return git_oid_equal(&descendant, &ancestor) || git_graph_descendant_of(m_repository, &descendant, &ancestor) == 1;
    }

    // The remote's main branch as it is now, or nothing while it has none.
    std::optional<git_oid> fetch(std::string const& url) const
    {
        // The tip fetched last stays: a remote on this disk sends what that tip lacks, and without
        // it, all of its history.
        Remote remote;
        check(git_remote_create_anonymous(remote.out(), m_repository, url.c_str()), "reading the remote's address");
        int attempts = 0;
        git_fetch_options options;
        git_fetch_options_init(&options, GIT_FETCH_OPTIONS_VERSION);
        options.callbacks.credentials = credentials;
        options.callbacks.payload = &attempts;
        char spec[] = "+refs/heads/main:refs/remotes/origin/main";
        char* specs[] = { spec };
        git_strarray const refspecs { specs, 1 };
        check(git_remote_fetch(remote.get(), &refspecs, &options, "fetch"), "fetching");
        // As this remote lists it: a tip left from an earlier remote must not pass for this one's.
        git_remote_head const** heads = nullptr;
        std::size_t count = 0;
        check(git_remote_ls(&heads, &count, remote.get()), "listing the remote's branches");
        for (std::size_t i = 0; i < count; ++i)
            if (std::string_view(heads[i]->name) == mainBranch)
                return heads[i]->oid;
        return std::nullopt;
    }

    // Empty when the remote took the branch; otherwise why it refused, in its words.
    std::optional<std::string> push(std::string const& url) const
    {
        Remote remote;
        check(git_remote_create_anonymous(remote.out(), m_repository, url.c_str()), "reading the remote's address");
        struct Outcome {
            int attempts = 0;
            std::optional<std::string> refused;
        } outcome;
        git_push_options options;
        git_push_options_init(&options, GIT_PUSH_OPTIONS_VERSION);
        options.callbacks.credentials = [](git_credential** out, char const* address, char const* user, unsigned int allowed, void* payload) {
            return credentials(out, address, user, allowed, &static_cast<Outcome*>(payload)->attempts);
        };
        options.callbacks.push_update_reference = [](char const*, char const* status, void* payload) {
            if (status)
                static_cast<Outcome*>(payload)->refused = status;
            return 0;
        };
        options.callbacks.payload = &outcome;
        char spec[] = "refs/heads/main:refs/heads/main";
        char* specs[] = { spec };
        git_strarray const refspecs { specs, 1 };
        releaseOwnPushLock(url);
        int const result = git_remote_push(remote.get(), &refspecs, &options);
        if (result == GIT_ENONFASTFORWARD)
            return "the remote moved";
        check(result, "pushing");
        return outcome.refused;
    }

    // A push into a repository on this disk cut off by a crash leaves the branch's lock file
    // there, and git takes no lock whose file exists. The lock names the commit being pushed:
    // when that is one of this machine's commits, the push that left it was this machine's, as
    // no other machine can have a commit it has not fetched yet. Any other lock stays.
    void releaseOwnPushLock(std::string const& url) const
    {
        std::error_code error;
        fs::path const lock = fs::path(url) / (std::string(mainBranch) + ".lock");
        if (!fs::is_regular_file(lock, error))
            return;
        std::ifstream file(lock);
        std::string named;
        git_oid id;
        if (std::getline(file, named) && git_oid_fromstrp(&id, named.c_str()) == 0 && named.size() == GIT_OID_HEXSZ) {
            Commit commit;
            if (git_commit_lookup(commit.out(), m_repository, &id) == 0)
                fs::remove(lock, error);
        }
    }

private:
    git_repository* m_repository;
};

// Whether the push went through. A refusal while the remote still holds the tip fetched
// (`fetched`) is no race to run again: it is the remote's answer, and the sync fails with it.
bool pushed(Repository const& repository, std::string const& remote, std::optional<git_oid> const& fetched)
{
    auto const refused = repository.push(remote);
    if (!refused)
        return true;
    auto const now = repository.fetch(remote);
    if (now.has_value() == fetched.has_value() && (!now || git_oid_equal(&*now, &*fetched)))
        throw std::runtime_error("pushing: the remote refused the branch: " + *refused);
    return false;
}

// Lock files git leaves when a process is cut off while it writes a reference or the index.
void removeStaleLocks(fs::path const& repository)
{
    std::error_code error;
    for (fs::path const& folder : { repository, repository / "refs" }) {
        auto files = fs::recursive_directory_iterator(folder, error);
        for (auto entry = fs::begin(files); !error && entry != fs::end(files); entry.increment(error)) {
            if (folder == repository)
                entry.disable_recursion_pending();
            if (entry->path().extension() == ".lock" && entry->is_regular_file(error))
                fs::remove(entry->path(), error);
        }
    }
}

}

SyncRepository::SyncRepository(fs::path const& path)
    : m_repository(nullptr, git_repository_free)
{
    static std::once_flag started;
    std::call_once(started, [] { git_libgit2_init(); });
    // The repository is this process's alone (one app per data folder, one sync at a time), so
    // a lock found on opening it was left by a sync that was cut off.
    removeStaleLocks(path);
    git_repository* repository = nullptr;
    if (git_repository_open_bare(&repository, path.c_str()) != 0)
        check(git_repository_init(&repository, path.c_str(), 1), "making the sync repository");
    m_repository.reset(repository);
}

SyncRepository::~SyncRepository() = default;

NoteBlobs SyncRepository::sync(Workspace const& local, NoteBlobs const& storedBlobs, std::string const& remote, AttachmentPieces const& attachmentPieces,
    ApplyChange const& apply)
{
    Repository const repository(m_repository.get());
    std::vector<git_oid> parents;
    if (auto const head = repository.tip(mainBranch))
        parents.push_back(*head);
    NoteBlobs localBlobs = storedBlobs;
    git_oid ours = repository.commit(local, localBlobs, parents, "Changes on this machine", attachmentPieces);
    repository.setMain(ours, "commit");
    NoteBlobs hashed;
    for (auto const& [noteId, blob] : localBlobs)
        if (!storedBlobs.contains(noteId))
            hashed.emplace(noteId, blob);
    // What `ours` holds, kept rather than read back from the repository: `local`, then each
    // merge, with the ids of its texts.
    Workspace const* before = &local;
    NoteBlobs const* beforeBlobs = &localBlobs;
    std::optional<MergedWorkspace> merged;
    NoteBlobs mergedBlobs;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        auto const theirs = repository.fetch(remote);
        if (theirs && !repository.contains(ours, *theirs)) {
            if (repository.contains(*theirs, ours)) {
                NoteBlobs afterBlobs;
                Workspace after = repository.workspaceAt(*theirs, *before, *beforeBlobs, &afterBlobs);
                // Attachments the other side stopped listing and this one still holds go back.
                auto attachments = attachmentUnion(after.attachments, before->attachments);
                bool const fastForward = attachments == after.attachments;
                after.attachments = std::move(attachments);
                apply({ *before, { after, {} }, afterBlobs, repository.attachmentsAt(*theirs) });
                if (fastForward) {
                    repository.setMain(*theirs, "fast-forward");
                    return hashed;
                }
                ours = repository.commit(after, afterBlobs, { *theirs }, "Attachments this machine still holds", attachmentPieces);
                repository.setMain(ours, "commit");
                if (pushed(repository, remote, theirs))
                    return hashed;
                merged = MergedWorkspace { std::move(after), {} };
                mergedBlobs = std::move(afterBlobs);
                before = &merged->workspace;
                beforeBlobs = &mergedBlobs;
                continue;
            }
            auto const base = repository.mergeBase(ours, *theirs);
            NoteBlobs theirBlobs;
            Workspace const theirWorkspace = repository.workspaceAt(*theirs, *before, *beforeBlobs, &theirBlobs);
            MergedWorkspace next
                = mergeWorkspaces(base ? repository.workspaceAt(*base, *before, *beforeBlobs) : Workspace {}, *before, theirWorkspace);
            NoteBlobs nextBlobs = sameTexts(next.workspace, { { before, beforeBlobs }, { &theirWorkspace, &theirBlobs } });
            // Committed before the apply, which then knows every text's id; the branch moves after it.
            git_oid const merge = repository.commit(next.workspace, nextBlobs, { ours, *theirs }, "Merged with another machine", attachmentPieces);
            apply({ *before, next, nextBlobs, repository.attachmentsAt(*theirs) });
            ours = merge;
            repository.setMain(ours, "merge");
            // `before` may point at the last merge: it is replaced only now.
            merged = std::move(next);
            mergedBlobs = std::move(nextBlobs);
            before = &merged->workspace;
            beforeBlobs = &mergedBlobs;
        }
        if (pushed(repository, remote, theirs))
            return hashed;
    }
    throw std::runtime_error("the remote kept changing during the sync; try again");
}

}
