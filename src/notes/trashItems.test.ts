import { sqliteFile, WORKSPACE_TABLES } from './testing/sqliteFile';
import { readWorkspace, trashFolder, trashNote } from './operations';
import { countTrashedNotes, deleteForever, emptyTrash, freeName, listTrash, purgeTrash, restoreFromTrash } from './trashItems';

// Work (1) holds a and b, Home (2) holds c; each note has a version.
const WORKSPACE = `${WORKSPACE_TABLES}
  INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00'), ('Home', '2026-01-01 00:00:01');
  INSERT INTO note (title, content, date_created, folder_id) VALUES
    ('a', 'text a', '2026-01-02 00:00:00', 1), ('b', 'text b', '2026-01-02 00:00:01', 1), ('c', 'text c', '2026-01-02 00:00:02', 2);
  INSERT INTO note_version (note_id, content, saved_at) VALUES (1, 'old a', '2026-01-03 00:00:00'), (2, 'old b', '2026-01-03 00:00:00'),
    (3, 'old c', '2026-01-03 00:00:00')`;

const titles = async (db: Parameters<typeof readWorkspace>[0]) => {
  const { folders, notesByFolder } = await readWorkspace(db);
  return folders.map((folder) => `${folder.name}: ${notesByFolder[folder.id].map((note) => note.title).join(' ')}`);
};

describe('freeName', () => {
  it.each([
    ['Work', [], 'Work'],
    ['Work', ['Work'], 'Work (2)'],
    ['Work', ['Work', 'Work (2)', 'Work (4)'], 'Work (3)'],
    ['Work (2)', ['Work (2)'], 'Work (2) (2)'],
  ])('%j among %j is %j', (name, taken, free) => {
    expect(freeName(name, new Set(taken))).toBe(free);
  });
});

describe('the Trash', () => {
  it('hides a trashed folder with its notes and a trashed note, and lists them newest first', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const { db, rows } = sqliteFile(WORKSPACE);
    await trashNote(db, 3);
    await trashFolder(db, 1);
    rows("UPDATE note SET deleted_at = '2026-02-01 00:00:00' WHERE id = 3");
    rows("UPDATE folders SET deleted_at = '2026-02-02 00:00:00' WHERE id = 1");
    vi.useRealTimers();

    expect(await titles(db)).toEqual(['Home: ']);
    expect(await listTrash(db)).toEqual([
      { kind: 'folder', id: 1, name: 'Work', deleted_at: '2026-02-02 00:00:00', notes: 2, folder_name: '' },
      { kind: 'note', id: 3, name: 'c', deleted_at: '2026-02-01 00:00:00', notes: 1, folder_name: 'Home' },
    ]);
    expect(await countTrashedNotes(db)).toBe(3);
  });

  it('restores a folder under a free name, with the notes that went with it but not one trashed before', async () => {
    const { db, rows } = sqliteFile(WORKSPACE);
    await trashNote(db, 2);
    await trashFolder(db, 1);
    rows("INSERT INTO folders (name, date_created) VALUES ('Work', '2026-03-01 00:00:00'), ('Work (2)', '2026-03-01 00:00:01')");

    await restoreFromTrash(db, { kind: 'folder', id: 1 });
    expect(await titles(db)).toEqual(['Work (3): a', 'Home: c', 'Work: ', 'Work (2): ']);

    await restoreFromTrash(db, { kind: 'note', id: 2 });
    expect(await titles(db)).toEqual(['Work (3): a b', 'Home: c', 'Work: ', 'Work (2): ']);
    expect(await listTrash(db)).toEqual([]);
  });

  it('restores a note whose folder is in the Trash too, the folder with it', async () => {
    const { db } = sqliteFile(WORKSPACE);
    await trashNote(db, 1);
    await trashFolder(db, 1);
    await restoreFromTrash(db, { kind: 'note', id: 1 });
    expect(await titles(db)).toEqual(['Work: a b', 'Home: c']);
  });

  it('deletes forever and empties, leaving no row of those notes or their versions', async () => {
    const { db, rows } = sqliteFile(WORKSPACE);
    await trashNote(db, 3);
    await deleteForever(db, { kind: 'note', id: 3 });
    // Only what is in the Trash can go for good.
    await deleteForever(db, { kind: 'folder', id: 1 });
    expect(rows('SELECT id FROM note ORDER BY id')).toEqual([{ id: 1 }, { id: 2 }]);

    await trashNote(db, 2);
    await trashFolder(db, 1);
    await emptyTrash(db);
    expect(rows('SELECT count(*) AS n FROM note UNION ALL SELECT count(*) FROM note_version UNION ALL SELECT count(*) FROM folders')).toEqual([
      { n: 0 },
      { n: 0 },
      { n: 1 },
    ]);
  });

  it('purges what has been there 30 days, at the second', async () => {
    const { db, rows } = sqliteFile(WORKSPACE);
    rows(`UPDATE note SET deleted_at = '2026-03-01 12:00:00' WHERE id = 3;
      UPDATE note SET deleted_at = '2026-03-01 12:00:01' WHERE id = 2;
      UPDATE folders SET deleted_at = '2026-03-01 11:00:00' WHERE id = 1`);
    const now = new Date('2026-03-31T12:00:00Z');

    expect(await purgeTrash(db, now)).toBe(true);
    // The folder took note a with it; note b was trashed a second too late.
    expect(rows('SELECT id FROM note')).toEqual([]);
    expect(rows('SELECT name FROM folders')).toEqual([{ name: 'Home' }]);
    expect(rows('SELECT note_id FROM note_version')).toEqual([]);
    expect(await purgeTrash(db, now)).toBe(false);
  });

  it('keeps a note trashed 30 days less a second', async () => {
    const { db, rows } = sqliteFile(WORKSPACE);
    rows(`UPDATE note SET deleted_at = '2026-03-01 12:00:01' WHERE id = 3`);
    expect(await purgeTrash(db, new Date('2026-03-31T12:00:00Z'))).toBe(false);
    expect(rows('SELECT count(*) AS n FROM note')).toEqual([{ n: 3 }]);
  });
});
