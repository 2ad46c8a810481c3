/// <reference types="node" />
import { execFileSync } from 'node:child_process';
import { buildSearchQuery, type SearchQuery, type SearchResult } from './searchQuery';

// The tables the statements read, as the app's migrations make them, with notes holding the
// characters that mean something to FTS or LIKE, ids in creation order as the app makes them. Run by
// the sqlite3 CLI, the same SQLite the app links.
const NOTES: [number, string, string][] = [
  [0, 'Old zephyrine', 'zephyrine in content too'],
  [1, 'Compute', 'def compute_Zephyrine(): pass'],
  [2, 'Print', 'print("a(b")'],
  [3, 'Percent', '50% off_sale and 5x'],
  [4, 'Path', 'C:\\Users\\me -- key: value'],
  [5, 'Ops', 'x * y NEAR(a b) "quoted"'],
  [6, 'Zephyrine notes', 'nothing here'],
];

const literal = (text: string) => `'${text.replaceAll("'", "''")}'`;

const FIXTURE = `
  CREATE TABLE folders (id INTEGER PRIMARY KEY, name TEXT, deleted_at DATETIME);
  CREATE TABLE note (id INTEGER PRIMARY KEY, content TEXT NOT NULL, date_created DATETIME NOT NULL, folder_id INTEGER NOT NULL, title TEXT NOT NULL,
    deleted_at DATETIME);
  CREATE VIRTUAL TABLE note_search USING fts5(title, content, content='note', content_rowid='id', tokenize='trigram');
  INSERT INTO folders VALUES (1, 'Snippets', NULL);
  ${NOTES.map(
    ([id, title, content], order) =>
      `INSERT INTO note VALUES (${id}, ${literal(content)}, datetime('2024-01-01', '+${order} seconds'), 1, ${literal(title)}, NULL);`,
  ).join('\n')}
  INSERT INTO note_search (note_search) VALUES ('rebuild');`;

function run({ query, values }: SearchQuery, moreRows = ''): SearchResult[] {
  const parameters = values.map((value, i) => `('$${i + 1}', ${literal(value)})`).join(', ');
  const script = `${FIXTURE}\n${moreRows}\n.parameter init\nINSERT INTO temp.sqlite_parameters (key, value) VALUES ${parameters};\n${query};\n`;
  const out = execFileSync('sqlite3', ['-bail', '-json', ':memory:'], { input: script, encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

const search = (text: string) => {
  const built = buildSearchQuery(text);
  return built ? run(built).map((row) => row.id) : null;
};

describe('buildSearchQuery', () => {
  // Title matches first, then the newest; every text is matched as it was typed.
  it.each([
    ['phyrin', [6, 0, 1]],
    ['PHYRIN', [6, 0, 1]],
    ['"a(b', [2]],
    ['"', [5, 2]],
    ['""', []],
    ['"quoted"', [5]],
    ['*', [5]],
    ['x *', [5]],
    ['(', [5, 2, 1]],
    ['-', [4]],
    [' -- ', [4]],
    [':', [4, 1]],
    ['key:', [4]],
    ['NEAR', [5]],
    ['NEAR(a b)', [5]],
    ['a OR b', []],
    ['%', [3]],
    ['%_', []],
    ['_', [3, 1]],
    ['f_', [3]],
    ['\\', [4]],
    ['\\u', [4]],
    ['x', [5, 3]],
    ['zz', []],
  ])('%j finds %j', (text, ids) => {
    expect(search(text)).toEqual(ids);
  });

  it.each(['', ' ', '  \t\n '])('looks for nothing in %j', (text) => {
    expect(buildSearchQuery(text)).toBeNull();
  });

  it('counts characters, not UTF-16 units, when choosing the index', () => {
    // Two characters, four UTF-16 units: the index would need three.
    expect(buildSearchQuery('😀😀')!.values[0]).toBe('%😀😀%');
    expect(buildSearchQuery('Über')!.values[0]).toBe('"Über"');
  });

  it('returns the stretch of content around the first match', () => {
    const [first] = run(buildSearchQuery('key:')!);
    expect(first).toMatchObject({ title: 'Path', folder_name: 'Snippets', excerpt: 'C:\\Users\\me -- key: value' });
  });

  // 60 newer notes match in their title (and content), 60 more in their content alone.
  const newerNotes = (count: number) => `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO note SELECT 100 + i, CASE WHEN i % 2 THEN 'body wxyz' ELSE 'wxyz' END, '2024-02-01', 1,
      CASE WHEN i % 2 THEN 'wxyz ' || i ELSE 'plain ' || i END, NULL FROM n;
    INSERT INTO note_search (note_search) VALUES ('rebuild');`;
  const ids = (text: string, count: number) => run(buildSearchQuery(text)!, newerNotes(count)).map((row) => row.id);

  describe.each(['wxyz', 'xy'])('%j', (text) => {
    it('fetches one row more than is shown, title matches first, newest first', () => {
      expect(ids(text, 120)).toEqual(Array.from({ length: 51 }, (_, i) => 219 - 2 * i));
    });

    it('follows fewer title matches with the notes matching in their content alone, each once', () => {
      expect(ids(text, 6)).toEqual([105, 103, 101, 106, 104, 102]);
    });

    it('finds nothing in the Trash, nor in a folder in the Trash, and still fills its rows', () => {
      const trashed = `${newerNotes(120)}
        UPDATE note SET deleted_at = '2026-01-01 00:00:00' WHERE id BETWEEN 200 AND 220;
        INSERT INTO folders VALUES (2, 'Old', '2026-01-01 00:00:00');
        UPDATE note SET folder_id = 2 WHERE id BETWEEN 180 AND 199;`;
      const found = run(buildSearchQuery(text)!, trashed).map((row) => row.id);
      const titleHits = Array.from({ length: 40 }, (_, i) => 179 - 2 * i);
      const contentHits = Array.from({ length: 11 }, (_, i) => 178 - 2 * i);
      expect(found).toEqual([...titleHits, ...contentHits]);
    });
  });

  it('lists folders whose name holds the text first, by name, live ones only, a few at most', () => {
    const folders = `INSERT INTO folders VALUES (2, 'Rust', NULL), (3, 'old rust', '2026-01-01'), (4, 'Trusty', NULL),
      ${Array.from({ length: 6 }, (_, i) => `(${10 + i}, 'zeph ${i}', NULL)`).join(', ')};`;
    const found = (text: string) => run(buildSearchQuery(text)!, folders).map((row) => [row.kind, row.id, row.title]);
    expect(found('rust')).toEqual([
      ['folder', 2, 'Rust'],
      ['folder', 4, 'Trusty'],
    ]);
    expect(found('zeph').slice(0, 6)).toEqual([
      ...Array.from({ length: 5 }, (_, i) => ['folder', 10 + i, `zeph ${i}`]),
      ['note', 6, 'Zephyrine notes'],
    ]);
  });

  it('finds the notes carrying a tag that starts with the text after #, the tag itself first', () => {
    const tags = `CREATE TABLE note_tag (note_id INTEGER NOT NULL, tag TEXT NOT NULL, PRIMARY KEY (tag, note_id)) WITHOUT ROWID;
      INSERT INTO note_tag VALUES (1, 'rust'), (1, 'rusty'), (2, 'rustacean'), (3, 'ruby'), (4, 'rust'), (5, 'trust'), (0, 'rust');
      UPDATE note SET deleted_at = '2026-01-01' WHERE id = 0;`;
    const found = (text: string) => run(buildSearchQuery(text)!, tags).map((row) => [row.id, row.excerpt, row.kind]);
    expect(found('#rust')).toEqual([
      [4, '#rust', 'note'],
      [1, '#rust #rusty', 'note'],
      [2, '#rustacean', 'note'],
    ]);
    expect(found(' #RU ').map(([id]) => id)).toEqual([4, 3, 2, 1]);
    expect(found('#Ü')).toEqual([]);
    expect(buildSearchQuery('#Ünïcode')!.values).toEqual(['ünïcode']);
    // Not a tag's start: searched as text.
    expect(buildSearchQuery('#')!.values).toEqual(['%#%', '#']);
    expect(buildSearchQuery('#a b')!.values).toEqual(['"#a b"', '#a b']);
  });
});
