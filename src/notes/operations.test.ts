import type { MockInstance } from 'vitest';
import { invoke } from '../bridge';
import { deferred, HostFailure, installFakeHost, sqlSent } from './testing/fakeHost';
import { ALL_NOTES_QUERY, FOLDERS_QUERY, INSERT_FOLDER, NOTE_QUERY, NOTES_QUERY, SAVE, SIBLING_NAMED, TRASH_FOLDER, UNINDEXED } from './testing/queries';
import {
  createFolder,
  createNote,
  loadNote,
  loadWorkspace,
  moveNote,
  renameFolder,
  renameNote,
  repairNoteText,
  restoreVersion,
  saveNoteContent,
  trashFolder,
  trashNote,
} from './operations';
import { deleteForever } from './trashItems';
import type { Folder, Note, NoteSummary } from './records';
import { createNoteSaver } from './noteSaver';
import { SqlDatabase } from './sqlDatabase';
import { deletionCounters, resetDeletionCounters, vacuumIfDue } from './vacuum';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

const INSERT_NOTE = "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)";
const MOVE = 'UPDATE note SET folder_id = $1 WHERE id = $2';
const TRASH_NOTE = "UPDATE note SET deleted_at = datetime('now') WHERE id = $1";
const note = (id: number, folder_id: number, title = `Note ${id}`, content = ''): Note => ({ id, title, content, folder_id });
const summary = (id: number, folder_id: number, title = `Note ${id}`): NoteSummary => ({ id, title, folder_id });
const db = new SqlDatabase('sqlite:app.db');

let errors: MockInstance<typeof console.error>;
let logs: MockInstance<typeof console.log>;

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  resetDeletionCounters();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  logs = vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('SqlDatabase', () => {
  it('keeps the URL the load command returned and sends it as db', async () => {
    installFakeHost({ 'plugin:sql|load': 'sqlite:returned.db', 'SELECT 1': [{ one: 1 }] });
    const handle = await SqlDatabase.load('sqlite:app.db');
    expect(handle.path).toBe('sqlite:returned.db');
    expect(await handle.select('SELECT 1')).toEqual([{ one: 1 }]);
    expect(vi.mocked(invoke).mock.calls).toEqual([
      ['plugin:sql|load', { db: 'sqlite:app.db' }],
      ['plugin:sql|select', { db: 'sqlite:returned.db', query: 'SELECT 1', values: [] }],
    ]);
  });

  it('names the two numbers of an execute result', async () => {
    installFakeHost({ 'INSERT x': [3, 42] });
    expect(await SqlDatabase.get('sqlite:a.db').execute('INSERT x', ['v', 7])).toEqual({ rowsAffected: 3, lastInsertId: 42 });
    expect(vi.mocked(invoke)).toHaveBeenCalledWith('plugin:sql|execute', { db: 'sqlite:a.db', query: 'INSERT x', values: ['v', 7] });
  });

  it('closes the URL it is given, not its own', async () => {
    installFakeHost({ 'plugin:sql|close': true });
    const handle = SqlDatabase.get('sqlite:a.db');
    expect(await handle.close('sqlite:b.db')).toBe(true);
    await handle.close();
    expect(vi.mocked(invoke).mock.calls).toEqual([
      ['plugin:sql|close', { db: 'sqlite:b.db' }],
      ['plugin:sql|close', { db: undefined }],
    ]);
  });

  it("fails with the bridge's error text", async () => {
    installFakeHost({ 'SELECT broken': new HostFailure('database sqlite:a.db not loaded') });
    await expect(SqlDatabase.get('sqlite:a.db').select('SELECT broken')).rejects.toBe('database sqlite:a.db not loaded');
  });
});

describe('loadWorkspace', () => {
  const UNSEEN_QUERY = 'SELECT id FROM note WHERE sync_unseen = 1 LIMIT 1';

  it('reads the folders and every note’s title in one query, grouped by folder in order, and looks for synced texts to take in', async () => {
    installFakeHost({
      [UNSEEN_QUERY]: [],
      [FOLDERS_QUERY]: [
        { id: 2, name: 'Work' },
        { id: 5, name: 'Home' },
      ],
      [ALL_NOTES_QUERY]: [summary(8, 2), summary(3, 9), summary(7, 2)],
    });
    const { db: handle, folders, notesByFolder } = await loadWorkspace();
    expect(handle.path).toBe('sqlite:app.db');
    expect(folders.map((f) => f.name)).toEqual(['Work', 'Home']);
    // A note of a folder not listed has nowhere to go.
    expect(notesByFolder).toEqual({ 2: [summary(8, 2), summary(7, 2)], 5: [] });
    expect(sqlSent().slice(0, 3)).toEqual([
      [UNSEEN_QUERY, []],
      [FOLDERS_QUERY, []],
      [ALL_NOTES_QUERY, []],
    ]);
    expect(vi.mocked(invoke).mock.calls[0]).toEqual(['plugin:sql|load', { db: 'sqlite:app.db' }]);
    expect(errors).not.toHaveBeenCalled();
  });

  it('then indexes tags, purges the Trash and thins the history in the background, a failure only logged', async () => {
    installFakeHost({
      [UNSEEN_QUERY]: [],
      [FOLDERS_QUERY]: [],
      [ALL_NOTES_QUERY]: [],
      [UNINDEXED]: [],
      'DELETE FROM note WHERE deleted_at <= datetime($1, $2)': new HostFailure('locked'),
    });
    const { tagsIndexed } = await loadWorkspace();
    expect(await tagsIndexed).toBe(0);
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to tidy the Trash and history:', 'locked'));
    expect(sqlSent().slice(3).map(([query]) => query)).toEqual([UNINDEXED, 'DELETE FROM note WHERE deleted_at <= datetime($1, $2)']);
  });

  it('tidies even when indexing tags fails', async () => {
    installFakeHost({ [FOLDERS_QUERY]: [], [ALL_NOTES_QUERY]: [], [UNINDEXED]: new HostFailure('locked'), 'DELETE FROM note WHERE deleted_at <= datetime($1, $2)': new HostFailure('later') });
    const { tagsIndexed } = await loadWorkspace();
    expect(await tagsIndexed).toBe(0);
    expect(errors).toHaveBeenCalledWith('Failed to index tags:', 'locked');
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to tidy the Trash and history:', 'later'));
  });

  it('gives an empty workspace for an empty database', async () => {
    installFakeHost({ [FOLDERS_QUERY]: [], [ALL_NOTES_QUERY]: [] });
    const { db: handle, folders, notesByFolder } = await loadWorkspace();
    expect(folders).toEqual([]);
    expect(notesByFolder).toEqual({});
    expect(handle).not.toBeNull();
  });

  it.each([
    ['opening the database', { 'plugin:sql|load': new HostFailure('migration 2 was previously applied but has been modified') }],
    ['reading the notes', { [FOLDERS_QUERY]: [{ id: 1, name: 'Work' }], [ALL_NOTES_QUERY]: new HostFailure('disk I/O error') }],
  ])('fails with the bridge’s error when %s fails', async (_step, answers) => {
    installFakeHost(answers);
    const text = Object.values(answers).at(-1) as HostFailure;
    await expect(loadWorkspace()).rejects.toBe(text.text);
    expect(errors).toHaveBeenCalledWith('Failed to initialize database:', text.text);
  });
});

describe('createFolder', () => {

  it('stores trimmed names and refuses only exact duplicates', async () => {
    // A small table of stored names stands in for the folders table.
    const stored: Folder[] = [];
    installFakeHost({
      [SIBLING_NAMED]: ([name]: [string]) => stored.filter((f) => f.name === name),
      [INSERT_FOLDER]: ([name, parent_id]: [string, number | null]) => {
        stored.push({ id: stored.length + 1, name, parent_id });
        return [1, stored.length];
      },
    });

    expect(await createFolder(db, '  Projects ')).toEqual({ id: 1, name: 'Projects', parent_id: null });
    expect(logs.mock.calls.map(([message]) => message)).toEqual([
      'Inserting folder...',
      'Fetching new folder...',
      'New folder:',
      'Folder created successfully',
    ]);

    await expect(createFolder(db, 'Projects')).rejects.toThrow(new Error('A folder with this name already exists'));
    expect(stored).toHaveLength(1);

    expect(await createFolder(db, 'projects')).toEqual({ id: 2, name: 'projects', parent_id: null });
    expect(sqlSent().filter(([query]) => query === INSERT_FOLDER)).toEqual([
      [INSERT_FOLDER, ['Projects', null]],
      [INSERT_FOLDER, ['projects', null]],
    ]);
  });

  it.each(['', '   ', '\t\n'])('refuses the blank name %j without sending anything', async (typed) => {
    await expect(createFolder(db, typed)).rejects.toThrow(new Error('Folder name cannot be empty'));
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['the insert fails', db, 'error returned from database: (code: 2067) UNIQUE constraint failed: folders.name'],
    ['there is no handle', null, expect.any(Error)],
  ])('reports a database error when %s', async (_case, handle, logged) => {
    installFakeHost({
      [SIBLING_NAMED]: [],
      [INSERT_FOLDER]: new HostFailure('error returned from database: (code: 2067) UNIQUE constraint failed: folders.name'),
    });
    await expect(createFolder(handle, 'New')).rejects.toThrow(new Error('Database error: could not add folder'));
    expect(errors).toHaveBeenCalledWith('Failed to insert folder:', logged);
  });
});

describe('renameFolder', () => {
  const folders: Folder[] = [
    { id: 1, name: 'Work', parent_id: null },
    { id: 2, name: 'Home', parent_id: null },
    { id: 3, name: 'Misc', parent_id: null },
    // Inside Work: its name is taken only among Work's folders.
    { id: 4, name: 'Notes', parent_id: 1 },
  ];
  const submit = (typed: string, folderId: number) => renameFolder(db, folders, folderId, typed);

  it.each([
    ['  ', 'Folder name cannot be empty'],
    ['Home', 'A folder with this name already exists'],
    [' Misc ', 'A folder with this name already exists'],
  ])('refuses %j without sending anything', async (typed, message) => {
    await expect(submit(typed, 1)).rejects.toThrow(new Error(message));
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    [' Projects ', 'Projects'],
    ['home', 'home'],
    ['Work', 'Work'],
    ['Notes', 'Notes'],
  ])('renames to %j', async (typed, stored) => {
    installFakeHost();
    expect(await submit(typed, 1)).toBe(stored);
    expect(sqlSent()).toEqual([['UPDATE folders SET name = $1 WHERE id = $2', [stored, 1]]]);
  });

  it('reports a refused update and keeps the dialog', async () => {
    installFakeHost({ 'UPDATE folders SET name = $1 WHERE id = $2': new HostFailure('UNIQUE constraint failed') });
    await expect(submit('Elsewhere', 2)).rejects.toThrow(new Error('Database error: could not rename folder'));
    expect(errors).toHaveBeenCalledWith('Failed to rename folder:', 'UNIQUE constraint failed');
  });
});

describe('trashFolder', () => {
  it('moves the folder to the Trash in one statement, its folders and notes staying with it', async () => {
    installFakeHost();
    await trashFolder(db, 1);
    expect(sqlSent()).toEqual([[TRASH_FOLDER, [1]]]);
  });

  it('fails with its own text when the folder row is not changed', async () => {
    installFakeHost({ [TRASH_FOLDER]: new HostFailure('locked') });
    await expect(trashFolder(db, 1)).rejects.toThrow(new Error('Failed to delete folder'));
    expect(errors).toHaveBeenCalledWith('Failed to delete folder:', 'locked');
  });
});

describe('createNote', () => {

  it('stores the trimmed title with empty content, re-reads the folder’s notes and returns the new one', async () => {
    installFakeHost({ [INSERT_NOTE]: [1, 2], [NOTES_QUERY]: [note(1, 3), note(2, 3, 'Plan')] });
    expect(await createNote(db, 3, '  Plan ')).toEqual({ notes: [note(1, 3), note(2, 3, 'Plan')], created: note(2, 3, 'Plan') });
    expect(sqlSent()).toEqual([
      [INSERT_NOTE, ['Plan', '', 3]],
      [NOTES_QUERY, [3]],
    ]);
  });

  it('refuses a blank title without sending anything', async () => {
    await expect(createNote(db, 3, '   ')).rejects.toThrow(new Error('Note name cannot be empty'));
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['the insert fails', db],
    ['there is no handle', null],
  ])('fails with its own text when %s', async (_case, handle) => {
    installFakeHost({ [INSERT_NOTE]: new HostFailure('FOREIGN KEY constraint failed') });
    await expect(createNote(handle, 3, 'Plan')).rejects.toThrow(new Error('Failed to create note'));
    expect(errors).toHaveBeenCalledWith('Failed to create note:', expect.anything());
  });
});

describe('saving, renaming and deleting a note', () => {
  it('opens a note with its content, read after a save of it still in flight', async () => {
    const held = deferred<[number, number]>();
    let stored = 'old';
    installFakeHost({
      [SAVE]: ([content]: [string]) => held.promise.then((answer) => ((stored = content), answer)),
      [NOTE_QUERY]: ([id]: [number]) => [note(id, 1, 'Old', stored)],
    });
    const saver = createNoteSaver((noteId, text, keep) => saveNoteContent(db, noteId, text, keep));
    saver.open(7, () => 'new');
    saver.edited();
    const saving = saver.save();
    const opening = loadNote(db, 7);
    await Promise.resolve();
    expect(sqlSent().map(([query]) => query)).toEqual([SAVE]);
    held.resolve([1, 0]);
    await saving;
    expect(await opening).toEqual(note(7, 1, 'Old', 'new'));
  });

  it('saves the text with its tags, and a restore with a version kept', async () => {
    installFakeHost();
    await saveNoteContent(db, 7, '# Plan\n#todo `#code` #Rust #todo');
    await restoreVersion(db, 7, 'none');
    expect(sqlSent()).toEqual([
      [SAVE, ['# Plan\n#todo `#code` #Rust #todo', 7, 0, '["rust","todo"]']],
      [SAVE, ['none', 7, 1, '[]']],
    ]);
  });

  it('fails to save without a handle with its own text', async () => {
    await expect(saveNoteContent(null, 7, 'x')).rejects.toThrow(new Error('Failed to save note'));
    expect(invoke).not.toHaveBeenCalled();
  });

  it('fails to open a note deleted elsewhere', async () => {
    installFakeHost({ [NOTE_QUERY]: [] });
    await expect(loadNote(db, 99)).rejects.toThrow(new Error('Failed to open note'));
  });

  it('renames and moves to the Trash by id', async () => {
    installFakeHost();
    await renameNote(db, 7, 'New');
    await trashNote(db, 7);
    expect(sqlSent()).toEqual([
      ['UPDATE note SET title = $1 WHERE id = $2', ['New', 7]],
      [TRASH_NOTE, [7]],
    ]);
  });

  it.each([
    ['saveNoteContent', SAVE, () => saveNoteContent(db, 7, 'x'), 'Failed to update note:', 'Failed to save note'],
    ['loadNote', NOTE_QUERY, () => loadNote(db, 7), 'Failed to open note:', 'Failed to open note'],
    ['renameNote', 'UPDATE note SET title = $1 WHERE id = $2', () => renameNote(db, 7, 'x'), 'Failed to rename note:', 'Failed to rename note'],
    ['trashNote', TRASH_NOTE, () => trashNote(db, 7), 'Failed to delete note:', 'Failed to delete note'],
    ['moveNote', MOVE, () => moveNote(db, 7, 2), 'Failed to move note:', 'Failed to move note'],
  ])('%s logs the failure and fails with its own text', async (_name, query, operation, prefix, text) => {
    installFakeHost({ [query]: new HostFailure('database is locked') });
    await expect(operation()).rejects.toThrow(new Error(text));
    expect(errors).toHaveBeenCalledWith(prefix, 'database is locked');
  });
});

describe('moveNote', () => {
  it('sends one UPDATE', async () => {
    installFakeHost();
    await moveNote(db, 5, 2);
    expect(sqlSent()).toEqual([[MOVE, [2, 5]]]);
  });
});

describe('repairNoteText', () => {
  const BYTES = 'SELECT hex(CAST(content AS BLOB)) AS bytes FROM note WHERE id = $1';

  it('reads the bytes with each invalid sequence replaced by U+FFFD, and stores that text', async () => {
    // "a", a lone continuation byte, "é", a cut-off two-byte sequence, then "b".
    installFakeHost({ [BYTES]: [{ bytes: '6180C3A9C362' }] });
    expect(await repairNoteText(db, 4)).toBe('a\uFFFDé\uFFFDb');
    expect(sqlSent()).toEqual([
      [BYTES, [4]],
      [SAVE, ['a\uFFFDé\uFFFDb', 4, 1, '[]']],
    ]);
  });

  it('fails with its own text for a note deleted meanwhile, writing nothing', async () => {
    installFakeHost({ [BYTES]: [] });
    await expect(repairNoteText(db, 4)).rejects.toThrow(new Error('Failed to repair note'));
    expect(sqlSent()).toEqual([[BYTES, [4]]]);
  });
});

describe('the VACUUM policy', () => {
  function vacuums() {
    return sqlSent().filter(([query]) => query === 'VACUUM').length;
  }

  it('compacts on the 10th note deletion and then counts again from zero', async () => {
    installFakeHost();
    for (let i = 0; i < 9; i++) await deleteForever(db, { kind: 'note', id: i });
    for (let i = 0; i < 3; i++) await deleteForever(db, { kind: 'folder', id: i });
    expect(vacuums()).toBe(0);
    expect(deletionCounters).toEqual({ notes: 9, folders: 3 });

    await deleteForever(db, { kind: 'note', id: 10 });
    // The deletion does not wait for it.
    await vi.waitFor(() => expect(deletionCounters).toEqual({ notes: 0, folders: 0 }));
    expect(vacuums()).toBe(1);
    expect(sqlSent().at(-1)).toEqual(['VACUUM', []]);
    expect(logs).toHaveBeenCalledWith('Running VACUUM due to threshold reached');
    expect(logs).toHaveBeenCalledWith('VACUUM completed successfully');
  });

  it('compacts on the 4th folder deletion, counted once however many notes it held', async () => {
    installFakeHost({ 'DELETE FROM folders WHERE id = $1 AND deleted_at IS NOT NULL': [1, 0] });
    for (let i = 0; i < 4; i++) await deleteForever(db, { kind: 'folder', id: i });
    await vi.waitFor(() => expect(deletionCounters).toEqual({ notes: 0, folders: 0 }));
    expect(vacuums()).toBe(1);
  });

  it('keeps the counts after a failed VACUUM, so the next deletion of either kind retries', async () => {
    let vacuumFails = true;
    installFakeHost({ VACUUM: () => (vacuumFails ? new HostFailure('database is locked') : [0, 0]) });
    deletionCounters.folders = 3;
    await vacuumIfDue(db, 'folders');
    expect(errors).toHaveBeenCalledWith('Failed to execute VACUUM:', 'database is locked');
    expect(deletionCounters).toEqual({ notes: 0, folders: 4 });

    vacuumFails = false;
    await deleteForever(db, { kind: 'note', id: 1 });
    await vi.waitFor(() => expect(deletionCounters).toEqual({ notes: 0, folders: 0 }));
    expect(vacuums()).toBe(2);
  });
});
