import { invoke } from '../bridge';
import { installFakeHost, sqlSent } from './testing/fakeHost';
import { sqliteFile, WORKSPACE_TABLES } from './testing/sqliteFile';
import { SqlDatabase } from './sqlDatabase';
import { INDEX_BATCH, indexTags, listTags, notesTagged } from './tagLists';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

describe('listTags and notesTagged', () => {
  // Notes 1 and 2 live; 3 in the Trash; 4 in a folder in the Trash; 5 in a live subfolder.
  const { db } = sqliteFile(`${WORKSPACE_TABLES}
    INSERT INTO folders (id, name, date_created, deleted_at) VALUES (1, 'Work', '2026-01-01', NULL), (2, 'Old', '2026-01-01', '2026-02-01');
    INSERT INTO folders (id, name, date_created, parent_id) VALUES (3, 'Inner', '2026-01-01', 1);
    INSERT INTO note (id, title, content, date_created, folder_id, deleted_at) VALUES
      (1, 'beta', '', '2026-01-01', 1, NULL), (2, 'Alpha', '', '2026-01-01', 1, NULL),
      (3, 'trashed', '', '2026-01-01', 1, '2026-02-01'), (4, 'in old', '', '2026-01-01', 2, NULL), (5, 'inner', '', '2026-01-01', 3, NULL);
    INSERT INTO note_tag (note_id, tag) VALUES (1, 'todo'), (2, 'todo'), (5, 'todo'), (1, 'rust'), (3, 'rust'), (3, 'gone'), (4, 'gone')`);

  it('counts live notes only, and leaves out tags no live note carries', async () => {
    expect(await listTags(db)).toEqual([
      { tag: 'rust', count: 1 },
      { tag: 'todo', count: 3 },
    ]);
  });

  it('lists the live notes carrying a tag across folders, by title', async () => {
    expect((await notesTagged(db, 'todo')).map((note) => [note.title, note.folder_id])).toEqual([
      ['Alpha', 1],
      ['beta', 1],
      ['inner', 3],
    ]);
    expect(await notesTagged(db, 'gone')).toEqual([]);
  });
});

describe('indexTags', () => {
  const UNINDEXED = 'SELECT id, content FROM note WHERE tags_indexed = 0 AND id > $1 ORDER BY id LIMIT $2';
  const INDEX_NOTE = 'UPDATE note_save SET tags = $2, keep = 0 WHERE id = $1 AND id IN (SELECT id FROM note WHERE tags_indexed = 0)';

  beforeEach(() => {
    vi.mocked(invoke).mockReset();
  });

  it('indexes the notes not indexed yet in batches, each from where the last ended', async () => {
    const notes = Array.from({ length: INDEX_BATCH + 2 }, (_, index) => ({ id: index + 1, content: index === 0 ? '#First #b' : `#n${index}` }));
    // Unreadable bytes hold no tag.
    notes[1].content = null as unknown as string;
    installFakeHost({ [UNINDEXED]: ([after, limit]: [number, number]) => notes.filter((note) => note.id > after).slice(0, limit) });
    expect(await indexTags(new SqlDatabase('sqlite:app.db'))).toBe(INDEX_BATCH + 2);
    const sent = sqlSent();
    expect(sent.filter(([query]) => query === UNINDEXED).map(([, values]) => values)).toEqual([
      [0, INDEX_BATCH],
      [INDEX_BATCH, INDEX_BATCH],
    ]);
    const indexed = sent.filter(([query]) => query === INDEX_NOTE).map(([, values]) => values);
    expect(indexed.slice(0, 3)).toEqual([
      [1, '["b","first"]'],
      [2, '[]'],
      [3, '["n2"]'],
    ]);
    expect(indexed).toHaveLength(INDEX_BATCH + 2);
  });
});
