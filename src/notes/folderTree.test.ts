import { sqliteFile, WORKSPACE_TABLES } from './testing/sqliteFile';
import { folderMoveProblem, folderPath } from './folderTree';
import { createFolder, moveFolder, readWorkspace, trashFolder } from './operations';
import { listTrash, restoreFromTrash } from './trashItems';
import type { Folder } from './records';

// Work (1) ⊃ Rust (2) ⊃ Async (3); Home (4) ⊃ Rust (5); Misc (6).
const TREE = `${WORKSPACE_TABLES}
  INSERT INTO folders (name, date_created, parent_id) VALUES ('Work', '2026-01-01 00:00:00', NULL), ('Rust', '2026-01-01 00:00:01', 1),
    ('Async', '2026-01-01 00:00:02', 2), ('Home', '2026-01-01 00:00:03', NULL), ('Rust', '2026-01-01 00:00:04', 4), ('Misc', '2026-01-01 00:00:05', NULL);
  INSERT INTO note (title, content, date_created, folder_id) VALUES ('w', '', '2026-01-02', 1), ('r', '', '2026-01-02', 2), ('a', '', '2026-01-02', 3)`;

const FOLDERS: Folder[] = [
  { id: 1, name: 'Work', parent_id: null },
  { id: 2, name: 'Rust', parent_id: 1 },
  { id: 3, name: 'Async', parent_id: 2 },
  { id: 4, name: 'Home', parent_id: null },
  { id: 5, name: 'Rust', parent_id: 4 },
  { id: 6, name: 'Misc', parent_id: null },
];

// Each live folder as its path, with its notes.
const tree = async (db: Parameters<typeof readWorkspace>[0]) => {
  const { folders, notesByFolder } = await readWorkspace(db);
  return folders.map((folder) => `${folderPath(folders, folder.id)}: ${notesByFolder[folder.id].map((note) => note.title).join(' ')}`);
};

describe('folderMoveProblem', () => {
  it.each([
    ['Work into itself', 1, 1, 'intoItself'],
    ['Work into its own Rust', 1, 2, 'intoItself'],
    ['Work into Async, two levels down', 1, 3, 'intoItself'],
    ['Rust into Work, where it is', 2, 1, 'alreadyThere'],
    ['Misc to the top, where it is', 6, null, 'alreadyThere'],
    ['Work/Rust into Home, which has a Rust', 2, 4, 'nameTaken'],
    ['Work/Rust to the top', 2, null, null],
    ['Async into Home', 3, 4, null],
    ['Home into Async, deep in another branch', 4, 3, null],
  ] as const)('%s: %s', (_case, folderId, toParentId, problem) => {
    expect(folderMoveProblem(FOLDERS, folderId, toParentId)).toBe(problem);
  });
});

describe('nested folders in the database', () => {
  it('moves a folder with what it holds, and refuses a move into itself even when the page lists are stale', async () => {
    const { db, rows } = sqliteFile(TREE);
    await moveFolder(db, FOLDERS, 2, 6);
    expect(await tree(db)).toEqual(['Work: w', 'Misc / Rust: r', 'Misc / Rust / Async: a', 'Home: ', 'Home / Rust: ', 'Misc: ']);

    // Lists read before that move still have Rust in Work, so Misc into Async looks fine to the
    // page; the statement itself sees that Async is inside Misc now.
    await expect(moveFolder(db, FOLDERS, 6, 3)).rejects.toThrow('Failed to move folder');
    expect(rows('SELECT parent_id FROM folders WHERE id = 6')).toEqual([{ parent_id: null }]);

    await expect(moveFolder(db, FOLDERS, 2, 4)).rejects.toThrow('A folder with this name already exists');
  });

  it('creates a folder inside another, its name free beside those of other parents', async () => {
    const { db } = sqliteFile(TREE);
    expect(await createFolder(db, 'Async', 5)).toEqual({ id: 7, name: 'Async', parent_id: 5 });
    await expect(createFolder(db, 'Async', 2)).rejects.toThrow('A folder with this name already exists');
    await expect(createFolder(db, 'Home')).rejects.toThrow('A folder with this name already exists');
  });

  it('takes the folders inside to the Trash and back, as one item, leaving one trashed before on its own', async () => {
    const { db, rows } = sqliteFile(TREE);
    await trashFolder(db, 3);
    rows("UPDATE folders SET deleted_at = '2026-02-01 00:00:00' WHERE id = 3");
    await trashFolder(db, 1);
    expect(await tree(db)).toEqual(['Home: ', 'Home / Rust: ', 'Misc: ']);
    expect((await listTrash(db)).map(({ kind, name, notes }) => `${kind} ${name} ${notes}`)).toEqual(['folder Work 2', 'folder Async 1']);

    // A top-level Work made meanwhile: the restored one takes a free name, and Rust comes back inside it.
    await createFolder(db, 'Work');
    await restoreFromTrash(db, { kind: 'folder', id: 1 });
    expect(await tree(db)).toEqual(['Work (2): w', 'Work (2) / Rust: r', 'Home: ', 'Home / Rust: ', 'Misc: ', 'Work: ']);

    await restoreFromTrash(db, { kind: 'folder', id: 3 });
    expect(await tree(db)).toContain('Work (2) / Rust / Async: a');
    expect(await listTrash(db)).toEqual([]);
  });

  it('restores a folder whose parent is in the Trash by bringing the parent back first', async () => {
    const { db, rows } = sqliteFile(TREE);
    await trashFolder(db, 3);
    rows("UPDATE folders SET deleted_at = '2026-02-01 00:00:00' WHERE id = 3");
    await trashFolder(db, 2);
    await restoreFromTrash(db, { kind: 'folder', id: 3 });
    expect(await tree(db)).toEqual(['Work: w', 'Work / Rust: r', 'Work / Rust / Async: a', 'Home: ', 'Home / Rust: ', 'Misc: ']);
  });
});
