// Stands in for the host's bridge in the baselines, so that they draw the same workspace as the
// app: the same folders and notes, made by the same rule as the bench's database.
(() => {
  const FOLDERS = 20;
  const NOTES_PER_FOLDER = 50;
  const filler = 'The quick brown fox jumps over the lazy dog; `code` and *emphasis*. ';
  const created = '2026-01-01 00:00:00';
  const folders = Array.from({ length: FOLDERS }, (_, i) => ({ id: i + 1, name: `Folder ${String(i + 1).padStart(2, '0')}`, parent_id: null }));
  const notes = [];
  for (let f = 0; f < FOLDERS; f++) {
    for (let n = 0; n < NOTES_PER_FOLDER; n++) {
      const id = notes.length + 1;
      notes.push({ id, title: id === 1 ? 'Long note' : `Note ${id}`, folder_id: f + 1, pinned: 0, date_modified: created });
    }
  }
  const content = (id) =>
    id === 1
      ? ['# Long note', ...Array.from({ length: 4999 }, (_, i) => `Line ${i + 1}: ${filler}`)].join('\n')
      : `# Note ${id}\n\n${filler.repeat(30)}`;
  // The page's own queries (src/notes/operations.ts), word for word; any other reads no rows.
  const answers = {
    'SELECT id, name, parent_id FROM folders WHERE deleted_at IS NULL ORDER BY date_created ASC, id ASC': () => folders,
    'SELECT id, title, folder_id, pinned, date_modified FROM note WHERE deleted_at IS NULL ORDER BY pinned DESC, date_created ASC, id ASC': () => notes,
    'SELECT id, title, content, folder_id, date_created, date_modified FROM note WHERE id = $1': ([id]) => [
      { ...notes[id - 1], content: content(id), date_created: created },
    ],
  };
  window.__NIMBO__ = {
    invoke: async (name, args = {}) => {
      if (name === 'plugin:sql|load') return args.db;
      if (name === 'plugin:sql|select') return (answers[args.query] ?? (() => []))(args.values ?? []);
      if (name === 'plugin:sql|execute') return [0, 0];
      // No keys typed: the page waits for none before it opens a note.
      if (name === 'typed_keys') return { beforeLastPress: 0 };
      return null;
    },
  };
})();
