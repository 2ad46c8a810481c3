import type { MockInstance } from 'vitest';
import { StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { invoke } from '../bridge';
import { EditorPane } from '../editor';
import { buildSearchQuery } from '../search';
import { HostFailure, installFakeHost, sqlSent } from '../notes/testing/fakeHost';
import { ALL_NOTES_QUERY, FOLDERS_QUERY, INSERT_FOLDER, NOTE_QUERY, NOTES_QUERY, SAVE, SIBLING_NAMED, TRASH_FOLDER, UNINDEXED } from '../notes/testing/queries';
import { resetLastNoteRestore } from './lastNote';
import type { Note } from '../notes';
import { WorkspacePage } from './WorkspacePage';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../editor/LazyEditorPane', () => ({ LazyEditorPane: vi.fn(() => null) }));
// Each test drives whole click and key sequences, which take seconds on a loaded machine.
vi.setConfig({ testTimeout: 20000 });

const LIVE_TAGGED = `FROM note_tag JOIN note ON note.id = note_tag.note_id JOIN folders ON folders.id = note.folder_id
  WHERE note.deleted_at IS NULL AND folders.deleted_at IS NULL`;
const TAG_COUNTS = `SELECT note_tag.tag AS tag, count(*) AS count ${LIVE_TAGGED} GROUP BY note_tag.tag ORDER BY note_tag.tag`;
const TAGGED_NOTES = `SELECT note.id, note.title, note.folder_id, note.pinned, note.date_modified ${LIVE_TAGGED}
  AND note_tag.tag = $1 ORDER BY note.title COLLATE NOCASE, note.id`;

const note = (id: number, folder_id: number, title: string, content = ''): Note => ({ id, title, content, folder_id });
const NOTES: Note[] = [note(10, 1, 'Alpha', 'alpha text'), note(11, 1, ''), note(20, 2, 'Beta')];
const summaries = (notes: Note[]) => notes.map(({ id, title, folder_id }) => ({ id, title, folder_id }));

// The note table: its rows change with the page's saves and renames, as the host's would.
function host(answers: Record<string, unknown> = {}) {
  const stored = new Map(NOTES.map((row) => [row.id, { ...row }]));
  // Each note's tags as its last save gave them.
  const tags = new Map<number, string[]>();
  const tagged = (tag: string) => [...stored.values()].filter((row) => tags.get(row.id)?.includes(tag));
  installFakeHost({
    [FOLDERS_QUERY]: [
      { id: 1, name: 'Work', parent_id: null },
      { id: 2, name: 'Home', parent_id: null },
      { id: 3, name: 'Misc', parent_id: null },
    ],
    [ALL_NOTES_QUERY]: () => summaries([...stored.values()]),
    [NOTES_QUERY]: ([folderId]: [number]) => summaries([...stored.values()].filter((row) => row.folder_id === folderId)),
    [NOTE_QUERY]: ([id]: [number]) => (stored.has(id) ? [{ ...stored.get(id)! }] : []),
    [SAVE]: ([content, id, , tagsJson]: [string, number, number, string]) => {
      stored.get(id)!.content = content;
      tags.set(id, JSON.parse(tagsJson));
      return [1, 0];
    },
    [UNINDEXED]: [],
    [TAG_COUNTS]: () =>
      [...new Set([...tags.values()].flat())].sort().map((tag) => ({ tag, count: tagged(tag).length })),
    [TAGGED_NOTES]: ([tag]: [string]) => summaries(tagged(tag)),
    'UPDATE note SET title = $1 WHERE id = $2': ([title, id]: [string, number]) => {
      stored.get(id)!.title = title;
      return [1, 0];
    },
    ...answers,
  });
  return stored;
}

async function renderPage() {
  const user = userEvent.setup();
  render(
    <StrictMode>
      <WorkspacePage />
    </StrictMode>,
  );
  await screen.findByText('Work');
  return user;
}

const editorProps = () => vi.mocked(EditorPane).mock.lastCall![0];
const folderOptions = () => screen.getAllByRole('button', { name: 'panel.folderOptions' });
const noteOptions = (title: string) =>
  within(screen.getByText(title).parentElement!).getByRole('button', { name: 'panel.noteOptions' });

let logs: MockInstance<typeof console.log>;
let errors: MockInstance<typeof console.error>;
let alerts: MockInstance<typeof window.alert>;

beforeEach(() => {
  localStorage.clear();
  resetLastNoteRestore();
  vi.mocked(invoke).mockReset();
  vi.mocked(EditorPane).mockClear();
  logs = vi.spyOn(console, 'log').mockImplementation(() => {});
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  alerts = vi.spyOn(window, 'alert').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('loading', () => {
  it('loads once per mount, logs the handle and lists the folders collapsed', async () => {
    host();
    await renderPage();
    expect(vi.mocked(invoke).mock.calls.filter(([name]) => name === 'plugin:sql|load')).toHaveLength(1);
    expect(logs).toHaveBeenCalledWith(expect.objectContaining({ path: 'sqlite:app.db' }));
    expect(screen.getByText('Home')).toBeInTheDocument();
    expect(screen.queryByText('Alpha')).not.toBeInTheDocument();
    expect(editorProps().activeNote).toBeNull();
  });

  it('shows a failed load in place of the folder list and offers nothing that writes', async () => {
    host({ 'plugin:sql|load': new HostFailure('migration 4 was previously applied but is missing in the resolved migrations') });
    const user = userEvent.setup();
    render(<WorkspacePage />);
    const failure = await screen.findByRole('alert');
    expect(within(failure).getByText('workspace.notLoaded')).toBeInTheDocument();
    expect(within(failure).getByText('workspace.notLoadedDetail')).toBeInTheDocument();
    expect(within(failure).getByText('migration 4 was previously applied but is missing in the resolved migrations')).toBeInTheDocument();
    expect(logs).toHaveBeenCalledWith(null);
    // No button is left but the narrow window's menu toggle, and Ctrl+K opens nothing.
    expect(screen.getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual(['panel.openMenu']);
    await user.keyboard('{Control>}k{/Control}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('the panel', () => {
  it('toggles folders and shows untitled notes by key', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    expect(screen.getByText('Alpha')).toBeInTheDocument();
    expect(screen.getByText('panel.untitledNote')).toBeInTheDocument();
    await user.click(screen.getByText('Work'));
    expect(screen.queryByText('Alpha')).not.toBeInTheDocument();
  });

  it('slides in and out on its menu button', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByRole('button', { name: 'panel.openMenu' }));
    await user.click(screen.getByRole('button', { name: 'panel.closeMenu' }));
    expect(screen.getByRole('button', { name: 'panel.openMenu' })).toBeInTheDocument();
  });

  it('opens a folder menu at its position and closes it on an outside press or its own button', async () => {
    host();
    const user = await renderPage();
    // It opens just below its own folder's row.
    const belowRowOf = (button: HTMLElement) => button.closest('[data-folder-row]')!.nextElementSibling;
    await user.click(folderOptions()[2]);
    expect(belowRowOf(folderOptions()[2])).toBe(screen.getByRole('menu'));

    // A press inside the menu keeps it.
    await user.pointer({ keys: '[MouseLeft>]', target: screen.getByRole('menu') });
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await user.pointer({ keys: '[/MouseLeft]' });

    await user.click(screen.getByText('panel.folders'));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();

    await user.click(folderOptions()[0]);
    expect(belowRowOf(folderOptions()[0])).toBe(screen.getByRole('menu'));
    await user.click(folderOptions()[0]);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();

    await user.click(folderOptions()[0]);
    await user.click(folderOptions()[1]);
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    expect(belowRowOf(folderOptions()[1])).toBe(screen.getByRole('menu'));
    // Its button does not toggle the folder.
    expect(screen.queryByText('Beta')).not.toBeInTheDocument();

    // Escape closes it and hands the focus back to the button that opened it.
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(folderOptions()[1]).toHaveFocus();
  });

  it('closes a note menu on a press outside it or on Escape, and moves it between notes', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(noteOptions('Alpha'));
    expect(screen.getByRole('menuitem', { name: 'panel.renameNote' })).toBeInTheDocument();
    // Opening the menu does not select the note.
    expect(editorProps().activeNote).toBeNull();

    await user.click(screen.getByText('panel.folders'));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();

    await user.click(noteOptions('Alpha'));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(noteOptions('Alpha')).toHaveFocus();

    await user.click(screen.getByText('Home'));
    await user.click(noteOptions('Alpha'));
    await user.click(noteOptions('Beta'));
    expect(within(screen.getByText('Beta').parentElement!).getByRole('menu')).toBeInTheDocument();
    expect(screen.getAllByRole('menu')).toHaveLength(1);

    await user.click(noteOptions('Beta'));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });
});

describe('moving a note', () => {
  const MOVE = 'UPDATE note SET folder_id = $1 WHERE id = $2';
  const listed = (folder: string) =>
    Array.from(screen.getByTitle(folder).nextElementSibling?.querySelectorAll('span') ?? [], (span) => span.textContent);

  it('lists the other folders under Move to… and moves the note there, expanded', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(noteOptions('Alpha'));
    await user.click(screen.getByRole('menuitem', { name: 'panel.moveTo' }));
    const targets = within(screen.getByRole('menu', { name: 'panel.moveTo' })).getAllByRole('menuitem');
    expect(targets.map((target) => target.textContent)).toEqual(['Home', 'Misc']);

    await user.click(targets[1]);
    expect(sqlSent()).toContainEqual([MOVE, [3, 10]]);
    expect(listed('Work')).toEqual(['panel.untitledNote']);
    expect(listed('Misc')).toEqual(['Alpha']);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
  });

  it('moves a note dropped on another folder, and the open note follows with its title', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(screen.getByText('Alpha'));
    await vi.waitFor(() => expect(editorProps().activeNote?.id).toBe(10));

    const dataTransfer = { setData: vi.fn(), dropEffect: '', effectAllowed: '' };
    fireEvent.dragStart(screen.getByText('Alpha').parentElement!, { dataTransfer });
    // Its own folder takes no drop.
    const ownFolder = fireEvent.dragOver(screen.getByTitle('Work'), { dataTransfer });
    expect(ownFolder).toBe(true);
    const otherFolder = fireEvent.dragOver(screen.getByTitle('Home'), { dataTransfer });
    expect(otherFolder).toBe(false);
    fireEvent.drop(screen.getByTitle('Home'), { dataTransfer });
    fireEvent.dragEnd(screen.getByText('Alpha').parentElement!, { dataTransfer });

    await vi.waitFor(() => expect(listed('Home')).toEqual(['Alpha', 'Beta']));
    expect(sqlSent()).toContainEqual([MOVE, [2, 10]]);
    expect(editorProps().activeNote).toEqual(note(10, 2, 'Alpha', 'alpha text'));
    expect(editorProps().activeNoteTitle).toBe('Alpha');
  });

  it('alerts when the move fails and leaves the lists as they were', async () => {
    host({ [MOVE]: new HostFailure('database is locked') });
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(noteOptions('Alpha'));
    await user.click(screen.getByRole('menuitem', { name: 'panel.moveTo' }));
    await user.click(screen.getByRole('menuitem', { name: 'Home' }));
    await vi.waitFor(() => expect(alerts).toHaveBeenCalledWith('Failed to move note'));
    expect(listed('Work')).toEqual(['Alpha', 'panel.untitledNote']);
  });
});

describe('folders inside folders', () => {
  // Work holds Rust; Home and Misc are top-level.
  const nested = (answers: Record<string, unknown> = {}) =>
    host({
      [FOLDERS_QUERY]: [
        { id: 1, name: 'Work', parent_id: null },
        { id: 2, name: 'Home', parent_id: null },
        { id: 3, name: 'Misc', parent_id: null },
        { id: 4, name: 'Rust', parent_id: 1 },
      ],
      ...answers,
    });
  const folderMoves = () => sqlSent().filter(([query]) => query.startsWith('UPDATE folders SET parent_id'));

  it('shows the folders inside a folder when it opens, and remembers which are open across a restart', async () => {
    localStorage.setItem('expandedFolders', '[1, 99]');
    nested();
    const user = await renderPage();
    expect(screen.getByText('Rust')).toBeInTheDocument();
    expect(screen.getByText('Alpha')).toBeInTheDocument();
    // A folder that no longer exists is forgotten.
    await vi.waitFor(() => expect(localStorage.getItem('expandedFolders')).toBe('[1]'));

    await user.click(screen.getByText('Rust'));
    await user.click(screen.getByText('Work'));
    expect(screen.queryByText('Rust')).not.toBeInTheDocument();
    await vi.waitFor(() => expect(localStorage.getItem('expandedFolders')).toBe('[4]'));

    cleanup();
    await renderPage();
    expect(screen.queryByText('Rust')).not.toBeInTheDocument();
    await userEvent.setup().click(screen.getByText('Work'));
    // Rust stayed open while Work was closed: its (empty) list of notes is drawn.
    expect(screen.getByTitle('Rust').nextElementSibling).not.toBeNull();
  });

  it('moves a dropped folder into another, never into itself or its own folders, and to the top from the panel’s top', async () => {
    localStorage.setItem('expandedFolders', '[1]');
    nested();
    await renderPage();
    const dataTransfer = { setData: vi.fn(), dropEffect: '', effectAllowed: '' };
    const drag = (from: string) => fireEvent.dragStart(screen.getByTitle(from), { dataTransfer });
    const takes = (target: Element) => !fireEvent.dragOver(target, { dataTransfer });

    drag('Work');
    expect([takes(screen.getByTitle('Work')), takes(screen.getByTitle('Rust')), takes(screen.getByTitle('Home'))]).toEqual([false, false, true]);
    // Already at the top.
    expect(takes(document.querySelector('[data-panel-top]')!)).toBe(false);
    fireEvent.drop(screen.getByTitle('Home'), { dataTransfer });
    fireEvent.dragEnd(screen.getByTitle('Work'), { dataTransfer });
    await vi.waitFor(() => expect(folderMoves().map(([, values]) => values)).toEqual([[1, 2]]));
    // Home opens to show it there, Work still holding Rust.
    await waitFor(() => expect(screen.getByTitle('Home').parentElement!.contains(screen.getByTitle('Rust'))).toBe(true));

    drag('Rust');
    expect(takes(document.querySelector('[data-panel-top]')!)).toBe(true);
    fireEvent.drop(document.querySelector('[data-panel-top]')!, { dataTransfer });
    await vi.waitFor(() => expect(folderMoves().map(([, values]) => values)).toEqual([[1, 2], [4, null]]));
    await waitFor(() => expect(screen.getByTitle('Home').parentElement!.contains(screen.getByTitle('Rust'))).toBe(false));
  });

  it('creates a folder inside another from its menu, and opens the parent to show it', async () => {
    let inserted = false;
    nested({
      [SIBLING_NAMED]: () => (inserted ? [{ id: 5, name: 'Sub', parent_id: 2 }] : []),
      [INSERT_FOLDER]: () => {
        inserted = true;
        return [1, 5];
      },
    });
    const user = await renderPage();
    await user.click(folderOptions()[1]);
    await user.click(screen.getByRole('menuitem', { name: 'organise.newFolderInside' }));
    expect(screen.getByRole('dialog', { name: 'organise.createFolderInside' })).toBeInTheDocument();
    await user.keyboard('Sub{Enter}');
    expect(sqlSent()).toContainEqual([INSERT_FOLDER, ['Sub', 2]]);
    expect(screen.getByTitle('Home').parentElement!.contains(screen.getByTitle('Sub'))).toBe(true);
  });
});

describe('dialogs', () => {
  it('cancel on Escape, one layer at a time, and hand the focus back', async () => {
    host();
    const user = await renderPage();
    const addFolder = screen.getByRole('button', { name: 'panel.addFolder' });
    await user.click(addFolder);
    await user.keyboard('Draft{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(addFolder).toHaveFocus();
    // Like Cancel, Escape keeps what was typed.
    await user.click(addFolder);
    expect(screen.getByPlaceholderText('panel.folderName')).toHaveValue('Draft');
    await user.keyboard('{Escape}');

    await user.click(screen.getByText('Work'));
    await user.click(noteOptions('Alpha'));
    await user.click(screen.getByRole('menuitem', { name: 'panel.renameNote' }));
    // The rename acts on the note's menu, so a press in the dialog leaves the menu open.
    await user.click(screen.getByRole('dialog'));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(noteOptions('Alpha')).toHaveFocus();
  });

  it('submits on Enter and appends the new folder collapsed', async () => {
    let inserted = false;
    host({
      [SIBLING_NAMED]: () => (inserted ? [{ id: 4, name: 'Ideas', parent_id: null }] : []),
      [INSERT_FOLDER]: () => {
        inserted = true;
        return [1, 4];
      },
    });
    const user = await renderPage();
    await user.click(screen.getByRole('button', { name: 'panel.addFolder' }));
    expect(screen.getByPlaceholderText('panel.folderName')).toHaveFocus();
    await user.keyboard(' Ideas {Enter}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByText('Ideas')).toBeInTheDocument();
    expect(sqlSent()).toContainEqual([INSERT_FOLDER, ['Ideas', null]]);
  });

  it('shares one error line between the form dialogs until a creation succeeds', async () => {
    const misc: Note[] = [];
    const stored = host({
      [NOTES_QUERY]: ([folderId]: [number]) => (folderId === 3 ? misc : NOTES.filter((row) => row.folder_id === folderId)),
      "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)": ([title]: [string]) => {
        misc.push(note(30, 3, title));
        stored.set(30, note(30, 3, title));
        return [1, 30];
      },
    });
    const user = await renderPage();
    await user.click(screen.getByRole('button', { name: 'panel.addFolder' }));
    await user.type(screen.getByPlaceholderText('panel.folderName'), '   {Enter}');
    expect(screen.getByText('Folder name cannot be empty')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'panel.cancel' }));

    // Cancel keeps both the typed text and the error.
    await user.click(screen.getByRole('button', { name: 'panel.addFolder' }));
    expect(screen.getByPlaceholderText('panel.folderName')).toHaveValue('   ');
    expect(screen.getByText('Folder name cannot be empty')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'panel.cancel' }));

    await user.click(folderOptions()[2]);
    await user.click(screen.getByRole('menuitem', { name: 'panel.createNote' }));
    const dialog = screen.getByRole('dialog', { name: 'panel.createNote' });
    expect(within(dialog).getByText('Folder name cannot be empty')).toBeInTheDocument();
    await user.type(within(dialog).getByPlaceholderText('panel.noteTitle'), 'Fresh{Enter}');

    // The collapsed folder is expanded to show the new note, which is opened.
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByText('Fresh')).toBeInTheDocument();
    await waitFor(() => expect(editorProps().activeNote).toMatchObject({ title: 'Fresh', content: '', folder_id: 3 }));
    await user.click(screen.getByRole('button', { name: 'panel.addFolder' }));
    expect(screen.queryByText('Folder name cannot be empty')).not.toBeInTheDocument();
  });

  it('clears the rename error on typing and keeps the note menu on Cancel', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(noteOptions('Alpha'));
    await user.click(screen.getByRole('menuitem', { name: 'panel.renameNote' }));
    const input = screen.getByPlaceholderText('panel.noteTitle');
    expect(input).toHaveValue('Alpha');
    expect(input).toHaveFocus();

    await user.clear(input);
    await user.keyboard('  {Enter}');
    expect(screen.getByText('Note title cannot be empty')).toBeInTheDocument();
    expect(sqlSent().filter(([query]) => query.startsWith('UPDATE note SET title'))).toEqual([]);
    await user.keyboard('x');
    expect(screen.queryByText('Note title cannot be empty')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'panel.cancel' }));
    expect(screen.getByRole('menu')).toBeInTheDocument();
  });

  it('renames a folder in place and refuses another folder’s name', async () => {
    host();
    const user = await renderPage();
    await user.click(folderOptions()[1]);
    await user.click(screen.getByRole('menuitem', { name: 'panel.renameFolder' }));
    const input = screen.getByPlaceholderText('panel.folderName');
    expect(input).toHaveValue('Home');

    await user.clear(input);
    await user.type(input, 'Work{Enter}');
    expect(screen.getByText('A folder with this name already exists')).toBeInTheDocument();
    await user.type(input, 's');
    expect(screen.queryByText('A folder with this name already exists')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'panel.rename' }));

    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getAllByTitle(/./).map((row) => row.title)).toEqual(['Work', 'Works', 'Misc']);
    expect(sqlSent()).toContainEqual(['UPDATE folders SET name = $1 WHERE id = $2', ['Works', 2]]);
  });

  it('shows a failed note deletion in the confirmation and keeps it open', async () => {
    host({ "UPDATE note SET deleted_at = datetime('now') WHERE id = $1": new HostFailure('database is locked') });
    const user = await renderPage();
    await user.click(screen.getByText('Home'));
    await user.click(noteOptions('Beta'));
    await user.click(screen.getByRole('menuitem', { name: 'panel.deleteNote' }));
    await user.click(screen.getByRole('button', { name: 'panel.delete' }));
    const dialog = screen.getByRole('dialog', { name: 'panel.deleteNoteConfirm' });
    expect(within(dialog).getByText('Failed to delete note')).toBeInTheDocument();
    expect(screen.getByText('Beta')).toBeInTheDocument();
  });

  it('alerts when a folder deletion fails, with the confirmation already closed', async () => {
    host({ [TRASH_FOLDER]: new HostFailure('database is locked') });
    const user = await renderPage();
    await user.click(folderOptions()[0]);
    await user.click(screen.getByRole('menuitem', { name: 'panel.deleteFolder' }));
    await user.click(screen.getByRole('button', { name: 'panel.delete' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await vi.waitFor(() => expect(alerts).toHaveBeenCalledWith('Failed to delete folder'));
    expect(screen.getByText('Work')).toBeInTheDocument();
  });
});

describe('the open note', () => {
  async function openAlpha() {
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(screen.getByText('Alpha'));
    await vi.waitFor(() => expect(editorProps().activeNote?.id).toBe(10));
    return user;
  }

  it('keeps the selected record through a save and a rename, while the title follows', async () => {
    host();
    const user = await openAlpha();
    const opened = editorProps().activeNote;
    expect(opened).toEqual(NOTES[0]);

    await act(async () => editorProps().onSaveNote(10, 'edited', false));
    await user.click(noteOptions('Alpha'));
    await user.click(screen.getByRole('menuitem', { name: 'panel.renameNote' }));
    await user.clear(screen.getByPlaceholderText('panel.noteTitle'));
    await user.keyboard('Renamed{Enter}');

    expect(screen.getByText('Renamed').closest('[aria-current]')).not.toBeNull();
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    expect(editorProps().activeNote).toBe(opened);
    expect(editorProps().activeNoteTitle).toBe('Renamed');

    // Selecting again reads the note as stored now.
    await user.click(screen.getByText('panel.untitledNote'));
    await user.click(screen.getByText('Renamed'));
    await vi.waitFor(() => expect(editorProps().activeNote).toEqual({ ...NOTES[0], title: 'Renamed', content: 'edited' }));
  });

  it('logs a failed save, leaves telling the user to the editor, and keeps the panel’s copy', async () => {
    host({ [SAVE]: new HostFailure('disk full') });
    const user = await openAlpha();
    // Whether the editor is told of the failure is the editor's contract; here the page must report it.
    await act(async () => {
      await Promise.resolve(editorProps().onSaveNote(10, 'edited', false)).catch(() => {});
    });
    await vi.waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to update note:', new Error('Failed to save note')));
    expect(alerts).not.toHaveBeenCalled();
    await user.click(screen.getByText('panel.untitledNote'));
    await vi.waitFor(() => expect(editorProps().activeNote?.id).toBe(11));
    await user.click(screen.getByText('Alpha'));
    await vi.waitFor(() => expect(editorProps().activeNote?.content).toBe('alpha text'));
  });

  it.each([
    ['another folder', 1, 'Alpha'],
    ['its folder', 0, null],
  ])('deleting %s decides whether the note stays open', async (_case, position, open) => {
    host();
    const user = await openAlpha();
    await user.click(folderOptions()[position]);
    await user.click(screen.getByRole('menuitem', { name: 'panel.deleteFolder' }));
    await user.click(screen.getByRole('button', { name: 'panel.delete' }));
    await vi.waitFor(() => expect(screen.getAllByTitle(/./)).toHaveLength(2));
    expect(editorProps().activeNote?.title ?? null).toBe(open);
  });

  it('closes when the editor asks', async () => {
    host();
    await openAlpha();
    act(() => editorProps().onCloseNote());
    expect(editorProps().activeNote).toBeNull();
    expect(screen.getByText('Alpha').closest('[aria-current]')).toBeNull();
  });
});

describe('Ctrl+N', () => {
  const INSERT_NOTE = "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)";
  const insertedInto = () => sqlSent().filter(([query]) => query === INSERT_NOTE).map(([, values]) => (values as unknown[])[2]);

  it('creates a note through the dialog in the first folder, then in the open note’s folder', async () => {
    host();
    const user = await renderPage();
    await user.keyboard('{Control>}n{/Control}');
    expect(screen.getByRole('dialog', { name: 'panel.createNote' })).toBeInTheDocument();
    // Once a dialog shows, the key opens no other.
    await user.keyboard('{Control>}n{/Control}');
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    await user.keyboard('First{Enter}');
    await waitFor(() => expect(insertedInto()).toEqual([1]));

    await user.click(screen.getByText('Home'));
    await user.click(screen.getByText('Beta'));
    await waitFor(() => expect(editorProps().activeNote?.id).toBe(20));
    await user.keyboard('{Meta>}n{/Meta}');
    await user.keyboard('Second{Enter}');
    await waitFor(() => expect(insertedInto()).toEqual([1, 2]));
  });

  it('opens the create-folder dialog when there is no folder yet', async () => {
    host({ [FOLDERS_QUERY]: [] });
    const user = userEvent.setup();
    render(<WorkspacePage />);
    // Ready once the panel offers the search, which it does only with the database open.
    await screen.findByRole('button', { name: 'search.open' });
    await user.keyboard('{Control>}n{/Control}');
    expect(screen.getByRole('dialog', { name: 'panel.createFolder' })).toBeInTheDocument();
  });
});

describe('the last open note', () => {
  const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 50)));

  it.each([
    ['its view', { id: 20, mode: 'split' }, 'split'],
    ['the first view when none was kept', { id: 20 }, 'edit'],
    ['the first view for one it does not know', { id: 20, mode: 'wide' }, 'edit'],
  ])('opens again at start with its folder expanded, in %s, and only at start', async (_case, stored, mode) => {
    host();
    localStorage.setItem('lastNote', JSON.stringify(stored));
    await renderPage();
    await waitFor(() => expect(editorProps().activeNote).toEqual(NOTES[2]));
    expect(editorProps().restoredMode).toBe(mode);
    expect(screen.getByText('Beta').closest('[aria-current]')).not.toBeNull();

    // Coming back from the settings starts with no note open, as before.
    cleanup();
    await renderPage();
    await settle();
    expect(editorProps().activeNote).toBeNull();
  });

  it('remembers the note opened last, in the view chosen, and forgets it when it is closed', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByText('Work'));
    await user.click(screen.getByText('Alpha'));
    await waitFor(() => expect(JSON.parse(localStorage.getItem('lastNote')!)).toEqual({ id: 10, mode: 'edit' }));
    act(() => editorProps().onModeChange!('preview'));
    expect(JSON.parse(localStorage.getItem('lastNote')!)).toEqual({ id: 10, mode: 'preview' });

    act(() => editorProps().onCloseNote());
    expect(localStorage.getItem('lastNote')).toBeNull();
  });

  it.each([
    ['a note that no longer exists', JSON.stringify({ id: 99 })],
    ['a value that is not JSON', '{id: 10'],
    ['an id that is not a number', JSON.stringify({ id: '10' })],
  ])('opens nothing for %s', async (_case, stored) => {
    host();
    localStorage.setItem('lastNote', stored);
    await renderPage();
    await settle();
    expect(editorProps().activeNote).toBeNull();
    expect(vi.mocked(invoke)).not.toHaveBeenCalledWith('plugin:sql|select', expect.objectContaining({ query: NOTE_QUERY }));
  });
});

describe('tags', () => {
  it('lists the tags with their counts, read again after a save, and a chosen tag’s notes across folders', async () => {
    host();
    const user = await renderPage();
    await act(async () => {
      await editorProps().onSaveNote(10, 'alpha #todo', false);
      await editorProps().onSaveNote(20, '#todo #rust', false);
    });
    await user.click(screen.getByRole('button', { name: 'tags.title' }));
    const list = await screen.findByRole('list', { name: 'tags.title' });
    const shown = () => within(list).getAllByRole('button').map((button) => button.textContent);
    await vi.waitFor(() => expect(shown()).toEqual(['#rust1', '#todo2']));

    await user.click(within(list).getByText('#todo'));
    const notes = await screen.findByRole('list', { name: 'tags.notesTagged' });
    expect(within(notes).getAllByRole('button').map((button) => button.textContent)).toEqual(['AlphaWork', 'BetaHome']);

    await act(async () => editorProps().onSaveNote(10, 'alpha, done', false));
    await vi.waitFor(() => expect(shown()).toEqual(['#rust1', '#todo1', 'BetaHome']));

    await user.click(within(list).getByRole('button', { name: 'BetaHome' }));
    await vi.waitFor(() => expect(editorProps().activeNote).toEqual({ ...NOTES[2], content: '#todo #rust' }));
    // Its folder is expanded, the note selected there.
    expect(screen.getAllByText('Beta').some((title) => title.closest('[aria-current]') !== null)).toBe(true);
  });

  it('shows the notes of a tag clicked in the preview, the list opened for it', async () => {
    host();
    await renderPage();
    await act(async () => editorProps().onSaveNote(11, '#rust', false));
    await act(async () => editorProps().onTagClick!('rust'));
    const notes = await screen.findByRole('list', { name: 'tags.notesTagged' });
    expect(within(notes).getAllByRole('button').map((button) => button.textContent)).toEqual(['panel.untitledNoteWork']);
    expect(screen.getByRole('button', { name: 'tags.title' })).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByRole('button', { name: '#rust1' })).toHaveAttribute('aria-pressed', 'true');
  });
});

describe('searching', () => {
  const SEARCH = buildSearchQuery('beta')!.query;
  const found = { id: 20, title: 'Beta', folder_id: 2, folder_name: 'Home', excerpt: '' };

  it('opens on Ctrl+K, and Enter opens the note in the editor, its folder expanded and the note selected', async () => {
    host({ [SEARCH]: [found] });
    const user = await renderPage();
    await user.keyboard('{Control>}k{/Control}');
    const input = screen.getByPlaceholderText('search.placeholder');
    expect(input).toHaveFocus();
    await user.keyboard('beta');
    await screen.findByRole('option');
    await user.keyboard('{Enter}');

    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await vi.waitFor(() => expect(editorProps().activeNote).toEqual(NOTES[2]));
    expect(screen.getByText('Beta').closest('[aria-current]')).not.toBeNull();
  });

  it('shows a folder chosen by name, expanded, and opens no note', async () => {
    const home = { id: 2, title: 'Home', folder_id: 2, folder_name: '', excerpt: null, kind: 'folder' };
    host({ [buildSearchQuery('hom')!.query]: [home] });
    const user = await renderPage();
    expect(screen.queryByText('Beta')).not.toBeInTheDocument();
    await user.keyboard('{Control>}k{/Control}hom');
    await screen.findByRole('option');
    await user.keyboard('{Enter}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(await screen.findByText('Beta')).toBeInTheDocument();
    expect(editorProps().activeNote).toBeNull();
  });

  it('opens from the panel’s search button, and Escape closes it', async () => {
    host();
    const user = await renderPage();
    await user.click(screen.getByRole('button', { name: 'search.open' }));
    expect(screen.getByPlaceholderText('search.placeholder')).toHaveFocus();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});
