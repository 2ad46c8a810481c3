import type { MockInstance } from 'vitest';
import type { SetStateAction } from 'react';
import { invoke } from '../bridge';
import { deferred, HostFailure, installFakeHost, sqlSent } from './testing/fakeHost';
import {
  createFolder,
  createNote,
  deleteFolder,
  deleteNote,
  loadNote,
  loadWorkspace,
  moveNote,
  renameFolder,
  renameNote,
  saveNoteContent,
} from './operations';
import type { Folder, Note, NoteSummary, NotesByFolder } from './records';
import { SqlDatabase } from './sqlDatabase';
import { deletionCounters, resetDeletionCounters, vacuumIfDue } from './vacuum';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

const FOLDERS_QUERY = 'SELECT id, name FROM folders ORDER BY date_created ASC';
const NOTES_QUERY = 'SELECT id, title, folder_id FROM note WHERE folder_id = $1 ORDER BY date_created ASC, id ASC';
const ALL_NOTES_QUERY = 'SELECT id, title, folder_id FROM note ORDER BY date_created ASC, id ASC';
const NOTE_QUERY = 'SELECT id, title, content, folder_id FROM note WHERE id = $1';
const SAVE = 'UPDATE note SET content = $1 WHERE id = $2';
const FOLDER_BY_NAME = 'SELECT name FROM folders WHERE name = $1';
const NEW_FOLDER = 'SELECT id, name FROM folders WHERE name = $1';
const INSERT_FOLDER = "INSERT INTO folders (name, date_created) VALUES ($1, datetime('now'))";
const INSERT_NOTE = "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)";
const MOVE = 'UPDATE note SET folder_id = $1 WHERE id = $2';

// A state slot with a setter that behaves like React's: values replace, functions update the latest value.
function slot<T>(value: T) {
  const state = {
    value,
    set: vi.fn((action: SetStateAction<T>) => {
      state.value = action instanceof Function ? action(state.value) : action;
    }),
  };
  return state;
}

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
  function run() {
    const folders = slot<Folder[]>([]);
    const notesByFolder = slot<NotesByFolder>({});
    const handle = slot<SqlDatabase | null>(null);
    const loadError = slot<string | null>(null);
    const result = loadWorkspace(folders.set, notesByFolder.set, handle.set, loadError.set);
    return { folders, notesByFolder, handle, loadError, result };
  }

  it('reads the folders and every note’s title in one query, grouped by folder in order', async () => {
    installFakeHost({
      [FOLDERS_QUERY]: [
        { id: 2, name: 'Work' },
        { id: 5, name: 'Home' },
      ],
      [ALL_NOTES_QUERY]: [summary(8, 2), summary(3, 9), summary(7, 2)],
    });
    const { folders, notesByFolder, handle, loadError, result } = run();
    const loaded = await result;
    expect(loaded?.path).toBe('sqlite:app.db');
    expect(handle.value).toBe(loaded);
    expect(folders.value.map((f) => f.name)).toEqual(['Work', 'Home']);
    // A note of a folder not listed has nowhere to go.
    expect(notesByFolder.value).toEqual({ 2: [summary(8, 2), summary(7, 2)], 5: [] });
    expect(sqlSent()).toEqual([
      [FOLDERS_QUERY, []],
      [ALL_NOTES_QUERY, []],
    ]);
    expect(vi.mocked(invoke).mock.calls[0]).toEqual(['plugin:sql|load', { db: 'sqlite:app.db' }]);
    expect(loadError.set).not.toHaveBeenCalled();
  });

  it('gives an empty workspace for an empty database', async () => {
    installFakeHost({ [FOLDERS_QUERY]: [], [ALL_NOTES_QUERY]: [] });
    const { folders, notesByFolder, handle, result } = run();
    expect(await result).not.toBeNull();
    expect(folders.value).toEqual([]);
    expect(notesByFolder.set).toHaveBeenCalledWith({});
    expect(handle.value).not.toBeNull();
  });

  it.each([
    ['opening the database', { 'plugin:sql|load': new HostFailure('migration 2 was previously applied but has been modified') }],
    ['reading the notes', { [FOLDERS_QUERY]: [{ id: 1, name: 'Work' }], [ALL_NOTES_QUERY]: new HostFailure('disk I/O error') }],
  ])('sets only the error when %s fails, and resolves to null', async (_step, answers) => {
    installFakeHost(answers);
    const { folders, notesByFolder, handle, loadError, result } = run();
    expect(await result).toBeNull();
    const text = Object.values(answers).at(-1) as HostFailure;
    expect(loadError.value).toBe(text.text);
    expect(errors).toHaveBeenCalledWith('Failed to initialize database:', text.text);
    for (const setter of [folders.set, notesByFolder.set, handle.set]) expect(setter).not.toHaveBeenCalled();
  });
});

describe('createFolder', () => {
  function dialog(folders: Folder[] = []) {
    return {
      name: slot('typed'),
      shown: slot(true),
      folders: slot(folders),
      error: slot('old error'),
    };
  }
  const submit = (typed: string, d: ReturnType<typeof dialog>, handle: SqlDatabase | null = db) =>
    createFolder(typed, d.name.set, d.shown.set, d.folders.value, d.folders.set, d.error.set, handle);

  it('stores trimmed names and refuses only exact duplicates', async () => {
    // A small table of stored names stands in for the folders table.
    const stored: Folder[] = [];
    installFakeHost({
      [FOLDER_BY_NAME]: ([name]: [string]) => stored.filter((f) => f.name === name).map(({ name }) => ({ name })),
      [INSERT_FOLDER]: ([name]: [string]) => {
        stored.push({ id: stored.length + 1, name });
        return [1, stored.length];
      },
      [NEW_FOLDER]: ([name]: [string]) => stored.filter((f) => f.name === name),
    });
    const d = dialog();

    await submit('  Projects ', d);
    expect(d.folders.value).toEqual([{ id: 1, name: 'Projects' }]);
    expect([d.name.value, d.error.value, d.shown.value]).toEqual(['', '', false]);
    expect(logs.mock.calls.map(([message]) => message)).toEqual([
      'Inserting folder...',
      'Fetching new folder...',
      'New folder:',
      'Folder created successfully',
    ]);

    d.shown.value = true;
    await submit('Projects', d);
    expect(d.error.value).toBe('A folder with this name already exists');
    expect(d.shown.value).toBe(true);
    expect(d.folders.value).toHaveLength(1);

    await submit('projects', d);
    expect(d.folders.value).toEqual([
      { id: 1, name: 'Projects' },
      { id: 2, name: 'projects' },
    ]);
    expect(sqlSent().filter(([query]) => query === INSERT_FOLDER)).toEqual([
      [INSERT_FOLDER, ['Projects']],
      [INSERT_FOLDER, ['projects']],
    ]);
  });

  it.each(['', '   ', '\t\n'])('refuses the blank name %j without sending anything', async (typed) => {
    const d = dialog();
    await submit(typed, d);
    expect(d.error.value).toBe('Folder name cannot be empty');
    expect(d.shown.value).toBe(true);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['the insert fails', db, 'error returned from database: (code: 2067) UNIQUE constraint failed: folders.name'],
    ['there is no handle', null, expect.any(Error)],
  ])('reports a database error when %s', async (_case, handle, logged) => {
    installFakeHost({
      [FOLDER_BY_NAME]: [],
      [INSERT_FOLDER]: new HostFailure('error returned from database: (code: 2067) UNIQUE constraint failed: folders.name'),
    });
    const d = dialog([{ id: 1, name: 'Old' }]);
    await submit('New', d, handle);
    expect(d.error.value).toBe('Database error: could not add folder');
    expect([d.name.value, d.shown.value]).toEqual(['typed', true]);
    expect(d.folders.value).toEqual([{ id: 1, name: 'Old' }]);
    expect(errors).toHaveBeenCalledWith('Failed to insert folder:', logged);
  });
});

describe('renameFolder', () => {
  const folders: Folder[] = [
    { id: 1, name: 'Work' },
    { id: 2, name: 'Home' },
    { id: 3, name: 'Misc' },
  ];
  function submit(typed: string, folderId: number) {
    const d = { name: slot(typed), shown: slot(true), folders: slot(folders), error: slot('') };
    const done = renameFolder(typed, folderId, d.name.set, d.shown.set, d.folders.value, d.folders.set, d.error.set, db);
    return done.then(() => d);
  }

  it.each([
    ['  ', 'Folder name cannot be empty'],
    ['Home', 'A folder with this name already exists'],
    [' Misc ', 'A folder with this name already exists'],
  ])('refuses %j without sending anything', async (typed, message) => {
    const d = await submit(typed, 1);
    expect(d.error.value).toBe(message);
    expect(d.shown.value).toBe(true);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    [' Projects ', 'Projects'],
    ['home', 'home'],
    ['Work', 'Work'],
  ])('renames to %j in place', async (typed, stored) => {
    installFakeHost();
    const d = await submit(typed, 1);
    expect(sqlSent()).toEqual([['UPDATE folders SET name = $1 WHERE id = $2', [stored, 1]]]);
    expect(d.folders.value).toEqual([{ id: 1, name: stored }, folders[1], folders[2]]);
    expect([d.name.value, d.error.value, d.shown.value]).toEqual(['', '', false]);
  });

  it('reports a refused update and keeps the dialog', async () => {
    installFakeHost({ 'UPDATE folders SET name = $1 WHERE id = $2': new HostFailure('UNIQUE constraint failed') });
    const d = await submit('Elsewhere', 2);
    expect(d.error.value).toBe('Database error: could not rename folder');
    expect(d.shown.value).toBe(true);
    expect(d.folders.value).toBe(folders);
    expect(errors).toHaveBeenCalledWith('Failed to rename folder:', 'UNIQUE constraint failed');
  });
});

describe('deleteFolder', () => {
  const folders: Folder[] = [
    { id: 1, name: 'Work' },
    { id: 2, name: 'Home' },
  ];
  const notes: NotesByFolder = { 1: [note(10, 1), note(11, 1)], 2: [note(20, 2)] };

  function run(folderId: number, selected: Note | null) {
    const s = { folders: slot(folders), notes: slot(notes), menu: slot<number | null>(0), selected: slot(selected) };
    const done = deleteFolder(folderId, s.folders.set, notes, folders, db, s.menu.set, s.notes.set, selected, s.selected.set);
    return { s, done };
  }

  it('deletes the notes, then the folder, and closes the open note only if it was inside', async () => {
    installFakeHost();
    const inside = run(1, note(11, 1));
    await inside.done;
    expect(sqlSent()).toEqual([
      ['DELETE FROM note WHERE folder_id = $1', [1]],
      ['DELETE FROM folders WHERE id = $1', [1]],
    ]);
    expect(inside.s.folders.value).toEqual([{ id: 2, name: 'Home' }]);
    expect(inside.s.notes.value).toEqual({ 2: [note(20, 2)] });
    expect(inside.s.selected.value).toBeNull();
    expect(inside.s.menu.value).toBeNull();

    const elsewhere = run(2, note(11, 1));
    await elsewhere.done;
    expect(elsewhere.s.selected.set).not.toHaveBeenCalled();
    expect(elsewhere.s.notes.value).toEqual({ 1: notes[1] });
  });

  it('fails with its own text and keeps the state when the folder row is not deleted', async () => {
    installFakeHost({ 'DELETE FROM folders WHERE id = $1': new HostFailure('locked') });
    const { s, done } = run(1, null);
    await expect(done).rejects.toThrow(new Error('Failed to delete folder'));
    expect(s.folders.set).not.toHaveBeenCalled();
    expect(s.notes.set).not.toHaveBeenCalled();
    expect(errors).toHaveBeenCalledWith('Failed to delete folder:', 'locked');
  });
});

describe('createNote', () => {
  function dialog() {
    return { title: slot('typed'), shown: slot(true), error: slot('old'), notes: slot<NotesByFolder>({ 3: [note(1, 3)] }), expanded: slot<Record<number, boolean>>({ 4: true }) };
  }
  const submit = (typed: string, d: ReturnType<typeof dialog>, handle: SqlDatabase | null = db) =>
    createNote(typed, 3, d.title.set, d.shown.set, d.error.set, d.notes.set, d.expanded.set, handle);

  it('stores the trimmed title with empty content, re-reads the folder’s notes and returns the new one', async () => {
    installFakeHost({ [INSERT_NOTE]: [1, 2], [NOTES_QUERY]: [note(1, 3), note(2, 3, 'Plan')] });
    const d = dialog();
    expect(await submit('  Plan ', d)).toEqual(note(2, 3, 'Plan'));
    expect(sqlSent()).toEqual([
      [INSERT_NOTE, ['Plan', '', 3]],
      [NOTES_QUERY, [3]],
    ]);
    expect(d.notes.value).toEqual({ 3: [note(1, 3), note(2, 3, 'Plan')] });
    expect(d.expanded.value).toEqual({ 3: true, 4: true });
    expect([d.title.value, d.error.value, d.shown.value]).toEqual(['', '', false]);
  });

  it('refuses a blank title without sending anything', async () => {
    const d = dialog();
    await submit('   ', d);
    expect(d.error.value).toBe('Note name cannot be empty');
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['the insert fails', db],
    ['there is no handle', null],
  ])('reports a failure when %s and keeps the dialog', async (_case, handle) => {
    installFakeHost({ [INSERT_NOTE]: new HostFailure('FOREIGN KEY constraint failed') });
    const d = dialog();
    expect(await submit('Plan', d, handle)).toBeNull();
    expect(d.error.value).toBe('Failed to create note');
    expect([d.title.value, d.shown.value]).toEqual(['typed', true]);
    expect(d.notes.set).not.toHaveBeenCalled();
    expect(errors).toHaveBeenCalledWith('Failed to create note:', expect.anything());
  });
});

describe('saving, renaming and deleting a note', () => {
  // Note 7 is listed under two folders to show which copies each operation touches.
  const start = (): NotesByFolder => ({ 1: [note(6, 1), note(7, 1, 'Old', 'old')], 2: [note(7, 2, 'Old', 'old')] });

  it('opens a note with its content, read after a save of it still in flight', async () => {
    const held = deferred<[number, number]>();
    let stored = 'old';
    installFakeHost({
      [SAVE]: ([content]: [string]) => held.promise.then((answer) => ((stored = content), answer)),
      [NOTE_QUERY]: ([id]: [number]) => [note(id, 1, 'Old', stored)],
    });
    const saving = saveNoteContent(db, 7, 'new');
    const opening = loadNote(db, 7);
    await Promise.resolve();
    expect(sqlSent().map(([query]) => query)).toEqual([SAVE]);
    held.resolve([1, 0]);
    await saving;
    expect(await opening).toEqual(note(7, 1, 'Old', 'new'));
  });

  it('fails to save without a handle with its own text', async () => {
    await expect(saveNoteContent(null, 7, 'x')).rejects.toThrow(new Error('Failed to save note'));
    expect(invoke).not.toHaveBeenCalled();
  });

  it('fails to open a note deleted elsewhere', async () => {
    installFakeHost({ [NOTE_QUERY]: [] });
    await expect(loadNote(db, 99)).rejects.toThrow(new Error('Failed to open note'));
  });

  it('renames only the first listed copy', async () => {
    installFakeHost();
    const notes = slot(start());
    await renameNote(db, 7, 'New', notes.set);
    expect(sqlSent()).toEqual([['UPDATE note SET title = $1 WHERE id = $2', ['New', 7]]]);
    expect(notes.value).toEqual({ 1: [note(6, 1), note(7, 1, 'New', 'old')], 2: [note(7, 2, 'Old', 'old')] });
  });

  it('deletes from the given folder and closes the note only if it was open', async () => {
    installFakeHost();
    const notes = slot(start());
    const selected = slot<Note | null>(note(6, 1));
    await deleteNote(db, 7, 2, notes.set, selected.value, selected.set);
    expect(sqlSent()).toEqual([['DELETE FROM note WHERE id = $1', [7]]]);
    expect(notes.value).toEqual({ 1: start()[1], 2: [] });
    expect(selected.value).toEqual(note(6, 1));

    await deleteNote(db, 6, 1, notes.set, selected.value, selected.set);
    expect(selected.value).toBeNull();
    // A folder without an entry stays without one.
    await deleteNote(db, 6, 9, notes.set, null, selected.set);
    expect(notes.value).not.toHaveProperty('9');
  });

  it.each([
    ['saveNoteContent', SAVE, () => saveNoteContent(db, 7, 'x'), 'Failed to update note:', 'Failed to save note'],
    ['loadNote', NOTE_QUERY, () => loadNote(db, 7), 'Failed to open note:', 'Failed to open note'],
    ['renameNote', 'UPDATE note SET title = $1 WHERE id = $2', () => renameNote(db, 7, 'x', vi.fn()), 'Failed to rename note:', 'Failed to rename note'],
    ['deleteNote', 'DELETE FROM note WHERE id = $1', () => deleteNote(db, 7, 1, vi.fn(), null, vi.fn()), 'Failed to delete note:', 'Failed to delete note'],
    ['moveNote', MOVE, () => moveNote(db, 7, 2, vi.fn(), vi.fn(), vi.fn()), 'Failed to move note:', 'Failed to move note'],
  ])('%s logs the failure and fails with its own text', async (_name, query, operation, prefix, text) => {
    installFakeHost({ [query]: new HostFailure('database is locked') });
    await expect(operation()).rejects.toThrow(new Error(text));
    expect(errors).toHaveBeenCalledWith(prefix, 'database is locked');
  });

  it.each([
    ['renameNote', 'UPDATE note SET title = $1 WHERE id = $2'],
    ['deleteNote', 'DELETE FROM note WHERE id = $1'],
    ['createNote', INSERT_NOTE],
    ['moveNote', MOVE],
  ])('%s applies its change to the latest notes, not the ones it started with', async (name, query) => {
    const held = deferred<[number, number]>();
    installFakeHost({ [query]: () => held.promise, [NOTES_QUERY]: [note(6, 1), note(8, 1)] });
    const notes = slot(start());
    const running = {
      renameNote: () => renameNote(db, 7, 'x', notes.set),
      deleteNote: () => deleteNote(db, 7, 1, notes.set, null, vi.fn()),
      createNote: () => createNote('x', 1, vi.fn(), vi.fn(), vi.fn(), notes.set, vi.fn(), db),
      moveNote: () => moveNote(db, 6, 2, notes.set, vi.fn(), vi.fn()),
    }[name]!();
    // Another operation adds folder 5 while this one waits for the host.
    notes.value = { ...notes.value, 5: [note(50, 5)] };
    held.resolve([1, 0]);
    await running;
    expect(notes.value[5]).toEqual([note(50, 5)]);
  });
});

describe('moveNote', () => {
  const lists = (): NotesByFolder => ({ 1: [summary(2, 1), summary(5, 1), summary(9, 1)], 2: [summary(3, 2), summary(8, 2)] });

  it.each([
    ['between older and newer notes', 5, 2, { 1: [summary(2, 1), summary(9, 1)], 2: [summary(3, 2), summary(5, 2), summary(8, 2)] }],
    ['first, when it is the oldest', 2, 2, { 1: [summary(5, 1), summary(9, 1)], 2: [summary(2, 2), summary(3, 2), summary(8, 2)] }],
    ['last, when it is the newest', 9, 2, { 1: [summary(2, 1), summary(5, 1)], 2: [summary(3, 2), summary(8, 2), summary(9, 2)] }],
    ['into a folder created during this visit', 5, 4, { 1: [summary(2, 1), summary(9, 1)], 2: lists()[2], 4: [summary(5, 4)] }],
  ])('sends one UPDATE and lists the note %s, oldest first', async (_case, noteId, toFolder, expected) => {
    installFakeHost();
    const notes = slot(lists());
    const expanded = slot<Record<number, boolean>>({ 1: true });
    const selected = slot<Note | null>(null);
    await moveNote(db, noteId, toFolder, notes.set, expanded.set, selected.set);
    expect(sqlSent()).toEqual([[MOVE, [toFolder, noteId]]]);
    expect(notes.value).toEqual(expected);
    expect(expanded.value).toEqual({ 1: true, [toFolder]: true });
  });

  it('moves the open note with its text, and leaves another open note alone', async () => {
    installFakeHost();
    const selected = slot<Note | null>(note(5, 1, 'Open', 'typed text'));
    await moveNote(db, 5, 2, slot(lists()).set, vi.fn(), selected.set);
    expect(selected.value).toEqual(note(5, 2, 'Open', 'typed text'));

    await moveNote(db, 9, 2, slot(lists()).set, vi.fn(), selected.set);
    expect(selected.value).toEqual(note(5, 2, 'Open', 'typed text'));
  });

  it('changes nothing on the page when the database refuses the move', async () => {
    installFakeHost({ [MOVE]: new HostFailure('FOREIGN KEY constraint failed') });
    const notes = slot(lists());
    const expanded = slot<Record<number, boolean>>({});
    const selected = slot<Note | null>(note(5, 1));
    await expect(moveNote(db, 5, 77, notes.set, expanded.set, selected.set)).rejects.toThrow(new Error('Failed to move note'));
    expect([notes.set, expanded.set, selected.set].map((set) => set.mock.calls.length)).toEqual([0, 0, 0]);
  });
});

describe('the VACUUM policy', () => {
  function vacuums() {
    return sqlSent().filter(([query]) => query === 'VACUUM').length;
  }

  it('compacts on the 10th note deletion and then counts again from zero', async () => {
    installFakeHost();
    for (let i = 0; i < 9; i++) await deleteNote(db, i, 1, vi.fn(), null, vi.fn());
    for (let i = 0; i < 3; i++) await deleteFolder(i, vi.fn(), {}, [], db, vi.fn(), vi.fn(), null, vi.fn());
    expect(vacuums()).toBe(0);
    expect(deletionCounters).toEqual({ notes: 9, folders: 3 });

    await deleteNote(db, 10, 1, vi.fn(), null, vi.fn());
    expect(vacuums()).toBe(1);
    expect(sqlSent().at(-1)).toEqual(['VACUUM', []]);
    expect(deletionCounters).toEqual({ notes: 0, folders: 0 });
    expect(logs).toHaveBeenCalledWith('Running VACUUM due to threshold reached');
    expect(logs).toHaveBeenCalledWith('VACUUM completed successfully');
  });

  it('compacts on the 4th folder deletion, counted once however many notes it held', async () => {
    installFakeHost({ 'DELETE FROM note WHERE folder_id = $1': [25, 0] });
    for (let i = 0; i < 4; i++) await deleteFolder(i, vi.fn(), {}, [], db, vi.fn(), vi.fn(), null, vi.fn());
    expect(vacuums()).toBe(1);
    expect(deletionCounters).toEqual({ notes: 0, folders: 0 });
  });

  it('keeps the counts after a failed VACUUM, so the next deletion of either kind retries', async () => {
    let vacuumFails = true;
    installFakeHost({ VACUUM: () => (vacuumFails ? new HostFailure('database is locked') : [0, 0]) });
    deletionCounters.folders = 3;
    await vacuumIfDue(db, 'folders');
    expect(errors).toHaveBeenCalledWith('Failed to execute VACUUM:', 'database is locked');
    expect(deletionCounters).toEqual({ notes: 0, folders: 4 });

    vacuumFails = false;
    await deleteNote(db, 1, 1, vi.fn(), null, vi.fn());
    expect(vacuums()).toBe(2);
    expect(deletionCounters).toEqual({ notes: 0, folders: 0 });
  });
});
