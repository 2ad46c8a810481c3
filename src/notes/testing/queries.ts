// The statements the page sends, written out as the host receives them, for fake hosts to answer.
export const FOLDERS_QUERY = 'SELECT id, name, parent_id FROM folders WHERE deleted_at IS NULL ORDER BY date_created ASC, id ASC';
export const NOTES_QUERY =
  'SELECT id, title, folder_id, pinned, date_modified FROM note WHERE folder_id = $1 AND deleted_at IS NULL ORDER BY pinned DESC, date_created ASC, id ASC';
export const ALL_NOTES_QUERY =
  'SELECT id, title, folder_id, pinned, date_modified FROM note WHERE deleted_at IS NULL ORDER BY pinned DESC, date_created ASC, id ASC';
export const NOTE_QUERY = 'SELECT id, title, content, folder_id, date_created, date_modified FROM note WHERE id = $1';
export const SAVE = 'UPDATE note_save SET content = $1, keep = $3, tags = $4 WHERE id = $2';
export const SIBLING_NAMED =
  'SELECT id, name, parent_id FROM folders WHERE name = $1 AND ifnull(parent_id, 0) = ifnull($2, 0) AND deleted_at IS NULL';
export const INSERT_FOLDER = "INSERT INTO folders (name, date_created, parent_id) VALUES ($1, datetime('now'), $2)";
export const TRASH_FOLDER = `UPDATE folders SET deleted_at = datetime('now') WHERE deleted_at IS NULL AND id IN (WITH RECURSIVE subtree(id) AS (
    SELECT $1 UNION SELECT folders.id FROM folders JOIN subtree ON folders.parent_id = subtree.id WHERE folders.deleted_at IS NULL
  ) SELECT id FROM subtree)`;
export const UNINDEXED = 'SELECT id, content FROM note WHERE tags_indexed = 0 AND id > $1 ORDER BY id LIMIT $2';
