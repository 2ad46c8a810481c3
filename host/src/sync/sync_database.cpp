/*
 * Writes the outcome of a sync into the app database. applySyncChange compares the workspace as
 * the sync read it with the one it produced and works through the differences in one transaction:
 * folders first, because notes point at their rows, then notes, removals and attachments. Its
 * helper Apply finds rows by uuid and remembers which folders are done and which had to take
 * another name. A text edited here while the sync ran is not overwritten; the incoming one becomes
 * a version beside it. rememberBlobs is a separate, later step that records blob ids for notes
 * whose text is still the one hashed.
 */
#include "sync/sync_database.hpp"

#include "attachments/attachment_store.hpp"
#include "sql_bridge/statement.hpp"
#include "sql_bridge/transaction.hpp"

#include <sqlite3.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nimbo {

namespace {

// Binds with the BLOB type, unlike bindBytes: in SQLite a blob and a text of the same bytes do not
// compare equal.
void bindBlob(Statement& statement, int parameter, std::string const& bytes)
{
    sqlite3_bind_blob(statement.handle(), parameter, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// The workspace writes "not trashed" as an empty string, the database as NULL. An empty string in
// `deleted_at` would fail the IS NULL tests and hide a live folder from freeName.
void bindTextOrNull(Statement& statement, int parameter, std::string const& text)
{
    if (text.empty())
        sqlite3_bind_null(statement.handle(), parameter);
    else
        bindBytes(statement, parameter, text);
}

// Serves one applySyncChange call, inside its transaction. The folder calls fill `m_done` and
// `m_renamed`; takeBackNames reads the latter once the removals are done.
class Apply {
public:
    explicit Apply(Connection& db)
        : m_db(db)
    {
    }

    // Asked for every note the sync read, so prepared once.
    sqlite3_int64 rowOf(char const* table, std::string const& uuid)
    {
        // The table name becomes part of the SQL text, so pass only literals; the uuid is bound.
        // Each table gets its own cached statement.
        Statement& query = m_db.cached(std::string("SELECT id FROM ") + table + " WHERE uuid = ?1");
        StatementRun run(query);
        bindBytes(query, 1, uuid);
        // Zero stands for "no such row", which callers test before they insert, update or delete.
        return query.step() ? sqlite3_column_int64(query.handle(), 0) : 0;
    }

    // "Name", or "Name (2)", … when a live sibling other than `self` holds it.
    std::string freeName(std::string const& name, std::optional<sqlite3_int64> parent, sqlite3_int64 self)
    {
        // A top-level folder has a NULL parent, and NULL = NULL is not true in SQL, so ifnull
        // turns both sides into 0. With no parent, ?1 stays unbound and therefore NULL.
        Statement query(m_db.handle(), "SELECT name FROM folders WHERE deleted_at IS NULL AND ifnull(parent_id, 0) = ifnull(?1, 0) AND id <> ?2");
        if (parent)
            sqlite3_bind_int64(query.handle(), 1, *parent);
        sqlite3_bind_int64(query.handle(), 2, self);
        std::set<std::string> taken;
        while (query.step())
            taken.insert(bytesColumn(query, 0));
        std::string free = name;
        // With "Work" and "Work (2)" taken, the loop tries n = 2, finds that taken too, and ends
        // at n = 3 with "Work (3)".
        for (int n = 2; taken.contains(free); ++n)
            free = name + " (" + std::to_string(n) + ")";
        return free;
    }

    // Creates or updates one folder. The parent goes first, through recursion, because a child
    // needs the parent's row id, and the list may name the child earlier.
    void folder(WorkspaceFolder const& folder, std::map<std::string, WorkspaceFolder const*> const& after)
    {
        std::optional<sqlite3_int64> parent;
        if (auto const found = after.find(folder.parentId); found != after.end()) {
            if (!m_done.contains(found->first))
                this->folder(*found->second, after);
            parent = rowOf("folders", folder.parentId);
        }
        m_done.insert(folder.id);
        sqlite3_int64 row = rowOf("folders", folder.id);
        if (row == 0) {
            // Inserted with an empty name, because freeName needs the row id to leave the folder
            // itself out; the update below sets the real name.
            Statement insert(m_db.handle(), "INSERT INTO folders (name, date_created, parent_id, deleted_at, uuid) VALUES ('', ?1, ?2, ?3, ?4)");
            bindBytes(insert, 1, folder.created);
            if (parent)
                sqlite3_bind_int64(insert.handle(), 2, *parent);
            bindTextOrNull(insert, 3, folder.trashed);
            bindBytes(insert, 4, folder.id);
            insert.step();
            row = sqlite3_last_insert_rowid(m_db.handle());
        }
        // Only live folders compete for names, so a trashed one keeps its own.
        std::string const name = folder.trashed.empty() ? freeName(folder.name, parent, row) : folder.name;
        if (name != folder.name)
            m_renamed.push_back({ row, parent, folder.name });
        // Runs for new and existing folders alike. Without a parent ?2 stays NULL, which moves the
        // folder to the top level.
        Statement update(m_db.handle(), "UPDATE folders SET name = ?1, parent_id = ?2, deleted_at = ?3 WHERE id = ?4");
        bindBytes(update, 1, name);
        if (parent)
            sqlite3_bind_int64(update.handle(), 2, *parent);
        bindTextOrNull(update, 3, folder.trashed);
        sqlite3_bind_int64(update.handle(), 4, row);
        update.step();
    }

    // A folder renamed to make its name free may have it back once the folders that went are
    // gone (a folder both machines made under one name is one folder, and the other copy goes).
    void takeBackNames()
    {
        for (auto const& [row, parent, wanted] : m_renamed) {
            Statement update(m_db.handle(), "UPDATE folders SET name = ?1 WHERE id = ?2");
            // Asks freeName again instead of writing `wanted` outright: a live sibling may still
            // hold the name, and then a numbered one is used.
            bindBytes(update, 1, freeName(wanted, parent, row));
            sqlite3_bind_int64(update.handle(), 2, row);
            update.step();
        }
    }

    // The text here now, or nothing when the note is not here.
    std::optional<std::string> textHere(sqlite3_int64 row)
    {
        // The cast yields the stored bytes, so that callers can compare them exactly with the text
        // the sync read.
        Statement query(m_db.handle(), "SELECT CAST(content AS BLOB) FROM note WHERE id = ?1");
        sqlite3_bind_int64(query.handle(), 1, row);
        if (!query.step())
            return std::nullopt;
        return bytesColumn(query, 0);
    }

    // Stores `text` as a compressed version of the note and flags the note as changed elsewhere,
    // leaving its current content alone. The connection must have compress_text registered.
    void keepAsVersion(sqlite3_int64 row, std::string const& text)
    {
        Statement insert(m_db.handle(), "INSERT INTO note_version (note_id, content, saved_at) VALUES (?1, compress_text(?2), datetime('now'))");
        sqlite3_bind_int64(insert.handle(), 1, row);
        bindBytes(insert, 2, text);
        insert.step();
        // last_insert_rowid() is the version added just above; an insert between the two
        // statements would point the note at the wrong row.
        Statement mark(m_db.handle(), "UPDATE note SET changed_elsewhere = 1, elsewhere_version = last_insert_rowid() WHERE id = ?1");
        sqlite3_bind_int64(mark.handle(), 1, row);
        mark.step();
    }

    void clearSyncUnseen(sqlite3_int64 row)
    {
        Statement update(m_db.handle(), "UPDATE note SET sync_unseen = 0 WHERE id = ?1");
        sqlite3_bind_int64(update.handle(), 1, row);
        update.step();
    }

private:
    // A folder that got a numbered name, with the parent whose children are its rivals and the
    // name it was meant to have.
    struct Renamed {
        sqlite3_int64 row;
        std::optional<sqlite3_int64> parent;
        std::string wanted;
    };

    Connection& m_db;
    std::set<std::string> m_done;
    std::vector<Renamed> m_renamed;
};

}

// An exception at any point rolls the whole change back through the Transaction, so a failed sync
// leaves no half-applied state.
AppliedSync applySyncChange(Connection& db, SyncChange const& change)
{
    // Takes the write lock at once, so that no other connection can change a text between its
    // comparison below and the commit.
    Transaction transaction(db, "BEGIN IMMEDIATE");
    Apply apply(db);
    AppliedSync applied;
    Workspace const& after = change.after.workspace;
    // These maps point into `change` instead of copying from it, so it must outlive them
    // unchanged.
    auto const beforeFolders = indexById(change.before.folders);
    auto const afterFolders = indexById(after.folders);
    auto const beforeNotes = indexById(change.before.notes);
    auto const afterNotes = indexById(after.notes);

    for (auto const& folder : after.folders) {
        auto const before = beforeFolders.find(folder.id);
        if (before == beforeFolders.end() || *before->second != folder)
            apply.folder(folder, afterFolders);
    }

    std::map<std::string, std::string> conflicts;
    for (auto const& [noteId, theirs] : change.after.conflicts)
        conflicts.emplace(noteId, theirs);
    // A note without a known blob id gets NULL, which also replaces the id of its previous text;
    // rememberBlobs fills only NULL ones.
    auto const blobOf = [&](WorkspaceNote const& note, Statement& statement, int parameter) {
        if (auto const blob = change.afterBlobs.find(note.id); blob != change.afterBlobs.end())
            bindBlob(statement, parameter, blob->second);
        else
            sqlite3_bind_null(statement.handle(), parameter);
    };
    for (auto const& note : after.notes) {
        auto const found = beforeNotes.find(note.id);
        WorkspaceNote const* before = found == beforeNotes.end() ? nullptr : found->second;
        // Most notes: nothing to do, and nothing to look up.
        if (before && *before == note && !conflicts.contains(note.id))
            continue;
        // The folder pass has run, so this also finds folders that arrived with this sync.
        sqlite3_int64 const folderRow = apply.rowOf("folders", note.folderId);
        sqlite3_int64 row = apply.rowOf("note", note.id);
        // Covers a note new to this machine and also one deleted here since the sync read it: a
        // change from the sync brings that one back.
        if (row == 0) {
            Statement insert(db.handle(),
                "INSERT INTO note (title, content, date_created, date_modified, folder_id, pinned, deleted_at, uuid, sync_blob)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
            bindBytes(insert, 1, note.title);
            bindBytes(insert, 2, note.content);
            bindBytes(insert, 3, note.created);
            bindBytes(insert, 4, note.modified);
            sqlite3_bind_int64(insert.handle(), 5, folderRow);
            sqlite3_bind_int(insert.handle(), 6, note.pinned ? 1 : 0);
            bindTextOrNull(insert, 7, note.trashed);
            bindBytes(insert, 8, note.id);
            blobOf(note, insert, 9);
            insert.step();
            ++applied.notesChanged;
            continue;
        }
        ++applied.notesChanged;
        // Content is left out, because it may be replaced only after the check on the text here.
        Statement fields(db.handle(), "UPDATE note SET title = ?1, folder_id = ?2, pinned = ?3, deleted_at = ?4 WHERE id = ?5");
        bindBytes(fields, 1, note.title);
        sqlite3_bind_int64(fields.handle(), 2, folderRow);
        sqlite3_bind_int(fields.handle(), 3, note.pinned ? 1 : 0);
        bindTextOrNull(fields, 4, note.trashed);
        sqlite3_bind_int64(fields.handle(), 5, row);
        fields.step();
        // A conflict's text is kept as a version even when the note's own fields and content did
        // not change.
        if (auto const conflict = conflicts.find(note.id); conflict != conflicts.end()) {
            apply.keepAsVersion(row, conflict->second);
            ++applied.conflicts;
        }
        // A note that has a row here but was not in `before` keeps its text; there is no earlier
        // text to tell whether it was edited.
        if (!before || before->content == note.content)
            continue;
        // Typed here since the sync read the note: that text stays, the synced one is kept beside it.
        if (apply.textHere(row) != before->content) {
            // Say the sync read "a" and produced "ab" while the note here became "ac": "ac" stays,
            // "ab" becomes a version, and `conflicts` goes up by one.
            apply.keepAsVersion(row, note.content);
            ++applied.conflicts;
            continue;
        }
        // Until the page takes the synced text in, a save over it keeps it as a version and marks
        // the note; a flag left by an earlier sync must not count this write as such a save.
        apply.clearSyncUnseen(row);
        Statement save(db.handle(), "UPDATE note_save SET content = ?1, keep = 1 WHERE id = ?2");
        bindBytes(save, 1, note.content);
        sqlite3_bind_int64(save.handle(), 2, row);
        save.step();
        // The save stamps the note with this moment; it keeps the time the synced text was
        // written, so that the next sync from here has nothing new to commit.
        Statement stamp(db.handle(), "UPDATE note SET date_modified = ?1, sync_unseen = 1, sync_blob = ?2 WHERE id = ?3");
        bindBytes(stamp, 1, note.modified);
        blobOf(note, stamp, 2);
        sqlite3_bind_int64(stamp.handle(), 3, row);
        stamp.step();
    }

    // Deleted for good on the other machine, and unchanged here since.
    for (auto const& note : change.before.notes)
        if (!afterNotes.contains(note.id))
            if (sqlite3_int64 const row = apply.rowOf("note", note.id); row != 0 && apply.textHere(row) == note.content) {
                // A note edited here since the sync read it fails the comparison and stays; one
                // already gone has row 0.
                Statement remove(db.handle(), "DELETE FROM note WHERE id = ?1");
                sqlite3_bind_int64(remove.handle(), 1, row);
                remove.step();
                ++applied.notesChanged;
            }
    for (auto const& folder : change.before.folders)
        if (!afterFolders.contains(folder.id))
            if (sqlite3_int64 const row = apply.rowOf("folders", folder.id); row != 0) {
                // Runs after the note removals, so a folder they emptied can go. One that still
                // holds a note stays, even if that note is in the trash, since the subquery does
                // not look at `deleted_at`.
                Statement remove(db.handle(), "DELETE FROM folders WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM note WHERE folder_id = ?1)");
                sqlite3_bind_int64(remove.handle(), 1, row);
                remove.step();
            }
    apply.takeBackNames();

    // Attachments only ever arrive, under the name both machines now list: the removal at start,
    // which sees this machine's notes and versions, is the one that takes them away.
    auto const beforeAttachments = indexById(change.before.attachments);
    for (auto const& attachment : after.attachments) {
        auto const before = beforeAttachments.find(attachment.id);
        if (before != beforeAttachments.end() && *before->second == attachment)
            continue;
        // The bytes are asked for only when the attachment was not listed before; for a known one
        // only the name can have to change here.
        if (before == beforeAttachments.end() && change.attachmentBytes)
            if (auto const bytes = change.attachmentBytes(attachment))
                storeListedAttachment(db, attachment.id, { reinterpret_cast<unsigned char const*>(bytes->data()), bytes->size() }, attachment.name);
        renameAttachment(db, attachment.id, attachment.name);
    }
    transaction.commit();
    return applied;
}

// `blobs` holds ids hashed from `local`, which was read before the sync ran, so each note is
// checked against its present text.
void rememberBlobs(Connection& db, Workspace const& local, NoteBlobs const& blobs)
{
    // With nothing to record, the write lock is not taken.
    if (blobs.empty())
        return;
    Transaction transaction(db, "BEGIN IMMEDIATE");
    // Only where the text is still the one hashed: one saved since keeps no id.
    Statement remember(db.handle(), "UPDATE note SET sync_blob = ?1 WHERE uuid = ?2 AND sync_blob IS NULL AND CAST(content AS BLOB) = CAST(?3 AS BLOB)");
    for (auto const& note : local.notes)
        if (auto const blob = blobs.find(note.id); blob != blobs.end()) {
            // Resets the shared statement after each note, so that the next one can bind and run
            // it again.
            StatementRun run(remember);
            bindBlob(remember, 1, blob->second);
            bindBytes(remember, 2, note.id);
            // Bound as text and cast to a blob in the SQL, so that both sides of the comparison
            // have the same type.
            bindBytes(remember, 3, note.content);
            remember.step();
        }
    transaction.commit();
}

}
