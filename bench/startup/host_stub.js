// Stands in for the host's bridge in the baselines, so that they draw the same workspace as the
// app: the same folders and notes, made by the same rule as the bench's database.
(() => {
  const FOLDERS = 20;
  const NOTES_PER_FOLDER = 50;
  const filler = 'The quick brown fox jumps over the lazy dog; `code` and *emphasis*. ';
  const folders = Array.from({ length: FOLDERS }, (_, i) => ({ id: i + 1, name: `Folder ${String(i + 1).padStart(2, '0')}` }));
  const notes = [];
  for (let f = 0; f < FOLDERS; f++) {
    for (let n = 0; n < NOTES_PER_FOLDER; n++) {
      const id = notes.length + 1;
      notes.push({ id, title: id === 1 ? 'Long note' : `Note ${id}`, folder_id: f + 1 });
    }
  }
  const content = (id) =>
    id === 1
      ? ['# Long note', ...Array.from({ length: 4999 }, (_, i) => `Line ${i + 1}: ${filler}`)].join('\n')
      : `# Note ${id}\n\n${filler.repeat(30)}`;
  const answers = {
    'SELECT id, name FROM folders ORDER BY date_created ASC': () => folders,
    'SELECT id, title, folder_id FROM note ORDER BY date_created ASC, id ASC': () => notes,
    'SELECT id, title, content, folder_id FROM note WHERE id = $1': ([id]) => [{ ...notes[id - 1], content: content(id) }],
  };
  window.__NIMBO__ = {
    invoke: async (name, args = {}) => {
      if (name === 'plugin:sql|load') return args.db;
      if (name === 'plugin:sql|select') return (answers[args.query] ?? (() => []))(args.values ?? []);
      if (name === 'plugin:sql|execute') return [0, 0];
      return null;
    },
  };
})();
