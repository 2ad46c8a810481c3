#include "workspace_files/workspace_database.hpp"

#include "sql_bridge/statement.hpp"

#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace nimbo {

namespace {

std::string textColumn(Statement& statement, int column)
{
    auto const* bytes = static_cast<char const*>(sqlite3_column_blob(statement.handle(), column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column))) : std::string();
}

void bindText(Statement& statement, int parameter, std::string const& text)
{
    sqlite3_bind_text(statement.handle(), parameter, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::set<std::string> column(Connection& db, char const* sql)
{
    std::set<std::string> values;
    Statement query(db.handle(), sql);
    while (query.step())
        values.insert(textColumn(query, 0));
    return values;
}

// Rolls back unless committed, whatever leaves the scope.
class Transaction {
public:
    explicit Transaction(Connection& db)
        : m_db(db)
    {
        m_db.executeScript("BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (!m_committed)
            sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(Transaction const&) = delete;
    Transaction& operator=(Transaction const&) = delete;

    void commit()
    {
        m_db.executeScript("COMMIT");
        m_committed = true;
    }

private:
    Connection& m_db;
    bool m_committed = false;
};

}

Workspace readWorkspace(Connection& db, TrashToo trash)
{
    Workspace workspace;
    bool const live = trash == TrashToo::No;
    db.executeScript("BEGIN");
    try {
        Statement folders(db.handle(),
            std::string("SELECT folders.uuid, folders.name, ifnull(parent.uuid, ''), folders.date_created, ifnull(folders.deleted_at, '') FROM folders"
                        " LEFT JOIN folders AS parent ON parent.id = folders.parent_id")
                + (live ? " WHERE folders.deleted_at IS NULL" : "") + " ORDER BY folders.date_created, folders.id");
        while (folders.step())
            workspace.folders.push_back(
                { textColumn(folders, 0), textColumn(folders, 1), textColumn(folders, 2), textColumn(folders, 3), textColumn(folders, 4) });
        Statement notes(db.handle(),
            std::string("SELECT note.uuid, note.title, folders.uuid, CAST(note.content AS BLOB), note.date_created,"
                        " ifnull(note.date_modified, note.date_created), note.pinned, ifnull(note.deleted_at, '')"
                        " FROM note JOIN folders ON folders.id = note.folder_id")
                + (live ? " WHERE note.deleted_at IS NULL AND folders.deleted_at IS NULL" : "") + " ORDER BY note.date_created, note.id");
        while (notes.step())
            workspace.notes.push_back({ textColumn(notes, 0), textColumn(notes, 1), textColumn(notes, 2), textColumn(notes, 3), textColumn(notes, 4),
                textColumn(notes, 5), sqlite3_column_int(notes.handle(), 6) != 0, textColumn(notes, 7) });
    } catch (...) {
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    db.executeScript("COMMIT");
    return workspace;
}

ImportCounts importWorkspace(Connection& db, Workspace const& workspace)
{
    Transaction transaction(db);
    std::set<std::string> const folderIds = column(db, "SELECT uuid FROM folders");
    std::set<std::string> const noteIds = column(db, "SELECT uuid FROM note");
    auto const freshId = [](std::set<std::string> const& taken, std::string const& id) { return id.empty() || taken.contains(id) ? newStableId() : id; };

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
        pending.erase(folder.id);
        if (auto const parent = pending.find(folder.parentId); parent != pending.end())
            self(self, *parent->second);
        auto const parentRow = rowOf.find(folder.parentId);
        StatementRun names(siblings);
        if (parentRow != rowOf.end())
            sqlite3_bind_int64(siblings.handle(), 1, parentRow->second);
        std::set<std::string> taken;
        while (siblings.step())
            taken.insert(textColumn(siblings, 0));
        std::string name = folder.name;
        for (int n = 2; taken.contains(name); ++n)
            name = folder.name + " (" + std::to_string(n) + ")";
        StatementRun run(insertFolder);
        bindText(insertFolder, 1, name);
        bindText(insertFolder, 2, folder.created);
        if (parentRow != rowOf.end())
            sqlite3_bind_int64(insertFolder.handle(), 3, parentRow->second);
        bindText(insertFolder, 4, freshId(folderIds, folder.id));
        insertFolder.step();
        rowOf[folder.id] = sqlite3_last_insert_rowid(db.handle());
    };
    while (!pending.empty())
        insert(insert, *pending.begin()->second);

    ImportCounts counts { workspace.folders.size(), 0 };
    for (auto const& note : workspace.notes) {
        auto const folder = rowOf.find(note.folderId);
        if (folder == rowOf.end())
            throw std::runtime_error("the note \"" + note.title + "\" has no folder");
        StatementRun run(insertNote);
        bindText(insertNote, 1, note.title);
        bindText(insertNote, 2, note.content);
        bindText(insertNote, 3, note.created);
        bindText(insertNote, 4, note.modified);
        sqlite3_bind_int64(insertNote.handle(), 5, folder->second);
        sqlite3_bind_int(insertNote.handle(), 6, note.pinned ? 1 : 0);
        bindText(insertNote, 7, freshId(noteIds, note.id));
        insertNote.step();
        ++counts.notes;
    }
    transaction.commit();
    return counts;
}

}
