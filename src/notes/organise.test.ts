import { sqliteFile, WORKSPACE_TABLES } from './testing/sqliteFile';
import { pinNote, readWorkspace, recentNotes, RECENT_COUNT } from './operations';

describe('recentNotes', () => {
  it('lists the 20 notes changed last, newest first, leaving out the Trash', async () => {
    const { db, rows } = sqliteFile(`${WORKSPACE_TABLES}
      INSERT INTO folders (name, date_created, deleted_at) VALUES ('Live', '2026-01-01', NULL), ('Gone', '2026-01-01', '2026-02-01');
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
      INSERT INTO note (title, content, date_created, folder_id, date_modified)
        SELECT 'note ' || i, '', '2026-01-01', 1, datetime('2026-01-01', '+' || (i * 7 % 30) || ' hours') FROM n`);
    // The two changed last: one trashed, one in a trashed folder.
    rows(`UPDATE note SET date_modified = '2026-03-01', deleted_at = '2026-03-02' WHERE id = 4;
      UPDATE note SET date_modified = '2026-03-01', folder_id = 2 WHERE id = 5`);

    const recent = await recentNotes(db);
    const expected = rows(`SELECT id FROM note WHERE id NOT IN (4, 5) ORDER BY date_modified DESC, id DESC LIMIT ${RECENT_COUNT}`);
    expect(recent.map((note) => note.id)).toEqual(expected.map((row) => row.id));
    expect(recent).toHaveLength(RECENT_COUNT);
    expect(recent[0]).toEqual({ id: 17, title: 'note 17', folder_id: 1 });
  });
});

describe('pinNote', () => {
  it('lists a pinned note first in its folder, the rest oldest first, until it is unpinned', async () => {
    const { db } = sqliteFile(`${WORKSPACE_TABLES}
      INSERT INTO folders (name, date_created) VALUES ('f', '2026-01-01');
      INSERT INTO note (title, content, date_created, folder_id) VALUES ('a', '', '2026-01-01', 1), ('b', '', '2026-01-02', 1), ('c', '', '2026-01-03', 1)`);
    const titles = (notes: { title: string }[]) => notes.map((note) => note.title);

    expect(titles(await pinNote(db, { id: 3, title: 'c', folder_id: 1 }, true))).toEqual(['c', 'a', 'b']);
    expect(titles(await pinNote(db, { id: 2, title: 'b', folder_id: 1 }, true))).toEqual(['b', 'c', 'a']);
    expect(titles((await readWorkspace(db)).notesByFolder[1])).toEqual(['b', 'c', 'a']);
    expect(titles(await pinNote(db, { id: 3, title: 'c', folder_id: 1 }, false))).toEqual(['b', 'a', 'c']);
  });
});
