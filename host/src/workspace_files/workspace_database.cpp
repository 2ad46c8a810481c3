/*
 * Moves a workspace between app.db and memory. In the database folders and notes are linked by row
 * id, in a Workspace by uuid: reading joins to get the uuids, and importing inserts the folders
 * first and remembers their new rows, through which child folders and notes find their place. Each
 * direction runs in one transaction, so a read is consistent and an import is not left half done.
 */
#include "workspace_files/workspace_database.hpp"

#include "attachments/attachment_store.hpp"
#include "sql_bridge/statement.hpp"
#include "sql_bridge/transaction.hpp"

#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace nimbo {

namespace {

std::set<std::string> column(Connection& db, char const* sql)
{
    std::set<std::string> values;
    Statement query(db.handle(), sql);
    while (query.step())
        values.insert(bytesColumn(query, 0));
    return values;
}

}

Workspace readWorkspace(Connection& db, TrashToo trash, NoteBlobs* syncBlobs)
{
    Workspace workspace;
    bool const live = trash == TrashToo::No;
    // One snapshot for both reads.
    Transaction snapshot(db);
    {
        // A top folder has no parent row, and the LEFT JOIN keeps it with "" as its parent. The
        // filter tests the folder itself, so a live folder inside one in the Trash would still
        // name a parent that is not listed; layOut puts such a folder at the top.
        Statement folders(db.handle(),
            std::string("SELECT folders.uuid, folders.name, ifnull(parent.uuid, ''), folders.date_created, ifnull(folders.deleted_at, '') FROM folders"
                        " LEFT JOIN folders AS parent ON parent.id = folders.parent_id")
                + (live ? " WHERE folders.deleted_at IS NULL" : "") + " ORDER BY folders.date_created, folders.id");
        while (folders.step())
            workspace.folders.push_back(
                { bytesColumn(folders, 0), bytesColumn(folders, 1), bytesColumn(folders, 2), bytesColumn(folders, 3), bytesColumn(folders, 4) });
        // A note never modified takes its creation time as its modified time. The id in the ORDER
        // BY settles notes created at the same time, which keeps the order stable between reads.
        Statement notes(db.handle(),
            std::string("SELECT note.uuid, note.title, folders.uuid, CAST(note.content AS BLOB), note.date_created,"
                        " ifnull(note.date_modified, note.date_created), note.pinned, ifnull(note.deleted_at, ''), note.sync_blob"
                        " FROM note JOIN folders ON folders.id = note.folder_id")
                + (live ? " WHERE note.deleted_at IS NULL AND folders.deleted_at IS NULL" : "") + " ORDER BY note.date_created, note.id");
        while (notes.step()) {
            workspace.notes.push_back({ bytesColumn(notes, 0), bytesColumn(notes, 1), bytesColumn(notes, 2), bytesColumn(notes, 3), bytesColumn(notes, 4),
                bytesColumn(notes, 5), sqlite3_column_int(notes.handle(), 6) != 0, bytesColumn(notes, 7) });
            // A NULL here means there is no stored blob id, and the note is left out of the map.
            if (syncBlobs && sqlite3_column_type(notes.handle(), 8) == SQLITE_BLOB)
                syncBlobs->emplace(workspace.notes.back().id, bytesColumn(notes, 8));
        }
        // Filled for a live read alone; attachments that none of the listed notes refers to are
        // then passed over.
        std::set<std::string> referred;
        if (live)
            for (auto const& note : workspace.notes)
                referred.merge(attachmentIdsIn(note.content));
        Statement attachments(db.handle(), "SELECT hash, type, name FROM attachment ORDER BY hash");
        while (attachments.step())
            if (!live || referred.contains(bytesColumn(attachments, 0)))
                workspace.attachments.push_back({ bytesColumn(attachments, 0), bytesColumn(attachments, 1), bytesColumn(attachments, 2) });
    }
    // The block above has ended, so the statements are destroyed before the commit.
    snapshot.commit();
    return workspace;
}

ImportCounts importWorkspace(Connection& db, Workspace const& workspace, AttachmentBytes const& attachmentBytes)
{
    // IMMEDIATE takes SQLite's write lock at the start, so no other connection can add a uuid or a
    // folder name between the reads below and the inserts.
    Transaction transaction(db, "BEGIN IMMEDIATE");
    std::set<std::string> const folderIds = column(db, "SELECT uuid FROM folders");
    std::set<std::string> const noteIds = column(db, "SELECT uuid FROM note");
    auto const freshId = [](std::set<std::string> const& taken, std::string const& id) { return id.empty() || taken.contains(id) ? newStableId() : id; };

    // An unbound ?1 is NULL, and NULL = NULL is not true in SQL, so both sides turn NULL into 0
    // and one query serves top and nested folders.
    Statement siblings(db.handle(), "SELECT name FROM folders WHERE deleted_at IS NULL AND ifnull(parent_id, 0) = ifnull(?1, 0)");
    Statement insertFolder(db.handle(), "INSERT INTO folders (name, date_created, parent_id, uuid) VALUES (?1, ?2, ?3, ?4)");
    Statement insertNote(db.handle(),
        "INSERT INTO note (title, content, date_created, date_modified, folder_id, pinned, uuid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");

    // Parents before the folders inside them, whatever order they come in.
    std::map<std::string, sqlite3_int64> rowOf;
    std::map<std::string, WorkspaceFolder const*> pending;
    for (auto const& folder : workspace.folders)
        pending.emplace(folder.id, &folder);
    auto const insert = [&](auto const& self, WorkspaceFolder const& folder) -> void {
        // Leaving `pending` before the parent is looked up ends a cycle. With A inside B and B
        // inside A, A is removed and B inserted first; B finds no pending parent and no row, so it
        // goes to the top, and A then goes under it.
        pending.erase(folder.id);
        if (auto const parent = pending.find(folder.parentId); parent != pending.end())
            self(self, *parent->second);
        auto const parentRow = rowOf.find(folder.parentId);
        // The recursion into the parent is finished by now, so the shared statements are not in
        // use by an outer call.
        StatementRun names(siblings);
        if (parentRow != rowOf.end())
            sqlite3_bind_int64(siblings.handle(), 1, parentRow->second);
        std::set<std::string> taken;
        while (siblings.step())
            taken.insert(bytesColumn(siblings, 0));
        std::string name = folder.name;
        // The siblings are queried afresh for each folder, so names added earlier in this import
        // count too: two folders "Work" under one parent become "Work" and "Work (2)".
        for (int n = 2; taken.contains(name); ++n)
            name = folder.name + " (" + std::to_string(n) + ")";
        StatementRun run(insertFolder);
        bindBytes(insertFolder, 1, name);
        bindBytes(insertFolder, 2, folder.created);
        if (parentRow != rowOf.end())
            sqlite3_bind_int64(insertFolder.handle(), 3, parentRow->second);
        bindBytes(insertFolder, 4, freshId(folderIds, folder.id));
        insertFolder.step();
        // The key is the id used in the workspace, not the fresh one stored, because child folders
        // and notes still refer to the former.
        rowOf[folder.id] = sqlite3_last_insert_rowid(db.handle());
    };
    while (!pending.empty())
        insert(insert, *pending.begin()->second);

    ImportCounts counts { workspace.folders.size(), 0 };
    for (auto const& note : workspace.notes) {
        auto const folder = rowOf.find(note.folderId);
        // Throwing here skips the commit, so the folders already inserted are not kept.
        if (folder == rowOf.end())
            throw std::runtime_error("the note \"" + note.title + "\" has no folder");
        StatementRun run(insertNote);
        bindBytes(insertNote, 1, note.title);
        bindBytes(insertNote, 2, note.content);
        bindBytes(insertNote, 3, note.created);
        bindBytes(insertNote, 4, note.modified);
        sqlite3_bind_int64(insertNote.handle(), 5, folder->second);
        sqlite3_bind_int(insertNote.handle(), 6, note.pinned ? 1 : 0);
        bindBytes(insertNote, 7, freshId(noteIds, note.id));
        insertNote.step();
        ++counts.notes;
    }
    for (auto const& attachment : workspace.attachments) {
        // Without a callback no attachment is stored. The bytes live for one turn of the loop, so
        // memory holds one attachment at a time.
        auto const bytes = attachmentBytes ? attachmentBytes(attachment) : std::nullopt;
        if (bytes && storeListedAttachment(db, attachment.id, { reinterpret_cast<unsigned char const*>(bytes->data()), bytes->size() }, attachment.name))
            ++counts.attachments;
    }
    transaction.commit();
    return counts;
}

}
