import { insertNewline, undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import i18n from 'i18next';
import { invoke } from '../bridge';
import { AUTOSAVE_DELAY_MS, type Note, type SqlDatabase } from '../notes';
import { resetSyncState, setSyncSettings, syncNow } from '../sync';
import { EditorMode } from './editorMode';
import { EditorPane, type EditorPaneProps } from './EditorPane';
import { previewDrawn, previewRoot } from '../preview/testing/previewTesting';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

const note: Note = { id: 7, title: 'Plan', content: 'hello world', folder_id: 1 };

// jsdom lays nothing out; CodeMirror measures text ranges.
beforeAll(async () => {
  const noRects = Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getClientRects = () => noRects;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  // The editor's code is loaded on first use: once here, so that every test starts with it drawn.
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  render(<EditorPane activeNote={note} onSaveNote={() => Promise.resolve()} onCloseNote={() => {}} />);
  await screen.findByRole('textbox', {}, { timeout: 30000 });
  cleanup();
  localStorage.clear();
  log.mockRestore();
}, 40000);

// The counts' plural forms, so a test sees "1 word" against "2 words".
beforeAll(() => {
  i18n.addResourceBundle('en', 'translation', {
    editor: {
      wordCount_one: '{{count}} word',
      wordCount_other: '{{count}} words',
      characterCount_one: '{{count}} character',
      characterCount_other: '{{count}} characters',
    },
  });
});
afterAll(() => {
  i18n.removeResourceBundle('en', 'translation');
});

let consoleLog: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

function renderPane(props: Partial<EditorPaneProps> = {}) {
  const onSaveNote = vi.fn((_noteId: number, _content: string) => Promise.resolve());
  const onCloseNote = vi.fn();
  const all: EditorPaneProps = { activeNote: note, onSaveNote, onCloseNote, ...props };
  const view = render(<EditorPane {...all} />);
  const rerender = (next: Partial<EditorPaneProps>) => view.rerender(<EditorPane {...all} {...next} />);
  return { onSaveNote, onCloseNote, rerender };
}

const editor = () => screen.getByRole('textbox');
const view = () => EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
const editorText = () => view().state.sliceDoc();
// The whole text replaced, as typing would leave it.
const type = (text: string) =>
  act(() => view().dispatch({ changes: { from: 0, to: view().state.doc.length, insert: text }, userEvent: 'input.type' }));
const saveButton = () => screen.getByRole('button', { name: 'editor.save' });
const exportButton = () => screen.getByRole('button', { name: 'editor.export' });
const paneRoot = () => screen.getByRole('banner').parentElement!;
const statusBar = () => screen.getByRole('contentinfo');

describe('EditorPane', () => {
  it('shows the placeholder with no note open and calls onCloseNote from the close button', async () => {
    const { rerender, onCloseNote } = renderPane({ activeNote: null });
    expect(screen.getByRole('heading', { name: 'editor.noNoteSelected' })).toBeInTheDocument();
    expect(screen.queryByRole('textbox')).toBeNull();

    rerender({ activeNote: note });
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Plan');
    expect(editorText()).toBe('hello world');
    expect(editor()).toHaveAccessibleName('editor.markdown');
    // The editor's placeholder shows only while it is empty.
    const placeholder = () => document.querySelector('.cm-placeholder');
    expect(placeholder()).toBeNull();
    type('');
    expect(placeholder()).toHaveTextContent('editor.markdownPlaceholder');
    type('x');
    expect(placeholder()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'editor.closeNote' }));
    // Once the keys typed before the press are in.
    await vi.waitFor(() => expect(onCloseNote).toHaveBeenCalledOnce());
  });

  it('shows the default title for a note without one', () => {
    renderPane({ activeNote: { ...note, title: '' } });
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('editor.defaultNoteTitle');
  });

  it.each([
    ['one  two\nthree', 3, 14, true],
    ['😀', 1, 2, true],
    ['a', 1, 1, true],
    [' \n\n ', 0, 4, false],
    [`${'a b\n'.repeat(39)}c`, 79, 157, true],
    [' \n'.repeat(40), 0, 80, false],
    // Each CR LF is two characters, as stored.
    ['one\r\ntwo\r\n', 2, 10, true],
    ['\t\u00a0\r\r', 0, 4, false],
  ])('counts %j as %i word(s) and %i character(s), typed or opened', (text, words, characters, exportable) => {
    const expectCounts = () => {
      expect(screen.getAllByText(words === 1 ? '1 word' : `${words} words`)).toHaveLength(2);
      expect(statusBar()).toHaveTextContent(characters === 1 ? '1 character' : `${characters} characters`);
      expect(exportButton().hasAttribute('disabled')).toBe(!exportable);
    };
    const { rerender } = renderPane();
    type(text);
    expectCounts();
    // Opened straight away, before anything is typed.
    rerender({ activeNote: null });
    rerender({ activeNote: { ...note, content: text } });
    expectCounts();
  });

  it('saves only unsaved changes and marks itself clean at once', () => {
    const { onSaveNote } = renderPane();
    expect(saveButton()).toBeDisabled();
    type('hello');
    type('hello world');
    // Back to the loaded text still counts as a change.
    expect(saveButton()).toBeEnabled();
    fireEvent.click(saveButton());
    expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'hello world', true);
    expect(saveButton()).toBeDisabled();
  });

  it('saves a note stored with CR LF with its own line breaks, one typed with Enter included', () => {
    const { onSaveNote } = renderPane({ activeNote: { ...note, content: 'a\r\nb' } });
    act(() => {
      view().dispatch({ selection: { anchor: view().state.doc.length } });
      insertNewline(view());
      view().dispatch(view().state.replaceSelection('c'));
    });
    expect(statusBar()).toHaveTextContent('7 characters');
    fireEvent.click(saveButton());
    expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'a\r\nb\r\nc', true);
  });

  describe('keyboard', () => {
    it.each([
      ['Ctrl+S while dirty', { ctrlKey: true, key: 's' }, true, true, true],
      ['Meta+S while dirty', { metaKey: true, key: 's' }, true, true, true],
      ['Ctrl+S while clean', { ctrlKey: true, key: 's' }, false, false, true],
      ['Ctrl+Shift+S', { ctrlKey: true, shiftKey: true, key: 'S' }, true, false, false],
      ['Ctrl+S with Caps Lock', { ctrlKey: true, key: 'S' }, true, false, false],
      ['s alone', { key: 's' }, true, false, false],
    ])('%s', (_case, init, dirty, saves, suppressed) => {
      const { onSaveNote } = renderPane();
      if (dirty) {
        type('first');
        type('latest');
      }
      // Sent from outside the text area, as from the folder panel's rename field.
      const notPrevented = fireEvent.keyDown(document.body, init);
      expect(notPrevented).toBe(!suppressed);
      if (saves) expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'latest', true);
      else expect(onSaveNote).not.toHaveBeenCalled();
    });

    it('stops listening when unmounted', () => {
      const view = render(<EditorPane activeNote={note} onSaveNote={vi.fn()} onCloseNote={vi.fn()} />);
      view.unmount();
      expect(fireEvent.keyDown(document.body, { ctrlKey: true, key: 's' })).toBe(true);
    });
  });

  describe('loading a note', () => {
    it('puts the caret in the text of a note opened, again or another', () => {
      const { rerender } = renderPane({ activeNote: null });
      const elsewhere = document.body.appendChild(document.createElement('button'));
      rerender({ activeNote: note });
      expect(editor()).toHaveFocus();

      elsewhere.focus();
      // The workspace reads a fresh record when the open note is chosen again.
      rerender({ activeNote: { ...note } });
      expect(editor()).toHaveFocus();

      elsewhere.focus();
      rerender({ activeNote: { ...note, id: 8, content: 'other' } });
      expect(editor()).toHaveFocus();
      expect(editorText()).toBe('other');
      elsewhere.remove();
    });

    it('reloads only when another note is opened, and follows a rename without reloading', async () => {
      const { rerender, onSaveNote } = renderPane();
      type('unsaved');

      // The workspace's fresh copy after a save, or a click on the open note in the panel.
      rerender({ activeNote: { ...note } });
      expect(editorText()).toBe('unsaved');
      expect(saveButton()).toBeEnabled();

      rerender({ activeNote: note, activeNoteTitle: 'Renamed' });
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Renamed');
      expect(statusBar()).toHaveTextContent('Renamed');
      expect(editorText()).toBe('unsaved');
      expect(onSaveNote).not.toHaveBeenCalled();

      // Another note: the text typed is saved to the note it was typed in, at once.
      await act(async () => rerender({ activeNote: { ...note, id: 8, content: 'other' } }));
      expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'unsaved', true);
      expect(editorText()).toBe('other');
      expect(saveButton()).toBeDisabled();
      // Undo belongs to the note it was typed in.
      expect(undo(view())).toBe(false);
      expect(editorText()).toBe('other');
      expect(saveButton()).toBeDisabled();
    });

    it.each([
      ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'editor.closeNote' }))],
      ['the host closing the window', () => void window.nimboFlushBeforeClose!()],
    ])('saves pending text on %s', async (_case, leave) => {
      const { onSaveNote } = renderPane();
      type('pending');
      await act(async () => leave());
      expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'pending', true);
    });

    it('saves pending text when the page is left, and offers the host nothing to wait for after', async () => {
      const onSaveNote = vi.fn(() => Promise.resolve());
      const pane = render(<EditorPane activeNote={note} onSaveNote={onSaveNote} onCloseNote={vi.fn()} />);
      type('pending');
      await act(async () => pane.unmount());
      expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'pending', true);
      expect(window.nimboFlushBeforeClose).toBeUndefined();
    });

    it('the host waits until the pending text is stored; with nothing pending it does not wait', async () => {
      let store!: () => void;
      renderPane({ onSaveNote: vi.fn(() => new Promise<void>((resolve) => (store = resolve))) });
      let flushed = false;
      await act(async () => void window.nimboFlushBeforeClose!().then(() => (flushed = true)));
      expect(flushed).toBe(true);

      type('pending');
      flushed = false;
      await act(async () => void window.nimboFlushBeforeClose!().then(() => (flushed = true)));
      expect(flushed).toBe(false);
      await act(async () => store());
      expect(flushed).toBe(true);
    });
  });

  describe('autosave', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('saves 1 s after typing stops and shows whether the text is saved', async () => {
      const { onSaveNote } = renderPane();
      expect(statusBar()).toHaveTextContent('editor.saved');
      type('a');
      await act(async () => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS / 2));
      type('ab');
      await act(async () => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1));
      expect(onSaveNote).not.toHaveBeenCalled();
      expect(statusBar()).toHaveTextContent('editor.unsaved');

      await act(async () => vi.advanceTimersByTimeAsync(1));
      expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'ab', true);
      expect(statusBar()).toHaveTextContent('editor.saved');
      expect(saveButton()).toBeDisabled();
    });

    it('a failed save leaves the note dirty, and Ctrl+S retries it', async () => {
      const onSaveNote = vi.fn().mockRejectedValueOnce(new Error('Failed to save note')).mockResolvedValue(undefined);
      renderPane({ onSaveNote });
      type('kept');
      await act(async () => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS));
      expect(onSaveNote).toHaveBeenCalledOnce();
      expect(saveButton()).toBeEnabled();
      expect(statusBar()).toHaveTextContent('editor.unsaved');
      expect(editorText()).toBe('kept');

      await act(async () => void fireEvent.keyDown(document.body, { ctrlKey: true, key: 's' }));
      expect(onSaveNote).toHaveBeenCalledTimes(2);
      expect(onSaveNote).toHaveBeenLastCalledWith(7, 'kept', true);
      expect(saveButton()).toBeDisabled();
    });
    it('says above the text that a save failed, keeps taking keys, and Retry stores the latest text', async () => {
      const onSaveNote = vi.fn().mockRejectedValueOnce(new Error('Failed to save note')).mockResolvedValue(undefined);
      renderPane({ onSaveNote });
      type('kept');
      await act(async () => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS));
      expect(screen.getByRole('alert')).toHaveTextContent('Failed to save note');
      expect(screen.queryByRole('dialog')).toBeNull();

      type('kept, more');
      await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'editor.retrySave' })));
      expect(onSaveNote).toHaveBeenLastCalledWith(7, 'kept, more', true);
      expect(screen.queryByRole('alert')).toBeNull();
    });
  });

  describe('a note whose text cannot be read', () => {
    it('says so, shows nothing to edit and never saves over its bytes', async () => {
      vi.useFakeTimers();
      try {
        const { onSaveNote } = renderPane({ activeNote: { ...note, content: null } });
        expect(screen.getByRole('alert')).toHaveTextContent('editor.unreadable');
        expect(editorText()).toBe('');
        expect(view().state.readOnly).toBe(true);
        expect(editor()).toHaveAttribute('contenteditable', 'false');
        fireEvent.keyDown(document.body, { ctrlKey: true, key: 's' });
        await act(async () => vi.advanceTimersByTimeAsync(10 * AUTOSAVE_DELAY_MS));
        expect(onSaveNote).not.toHaveBeenCalled();
      } finally {
        vi.useRealTimers();
      }
    });

    it('loads the repaired text into an editable editor', () => {
      const { rerender } = renderPane({ activeNote: { ...note, content: null } });
      rerender({ activeNote: { ...note, content: 'repaired \uFFFD text' } });
      expect(screen.queryByRole('alert')).toBeNull();
      expect(editorText()).toBe('repaired \uFFFD text');
      expect(view().state.readOnly).toBe(false);
    });
  });

  describe('modes', () => {
    const preview = () => screen.queryByText('editor.preview', { selector: 'section span' });

    it('switches between edit, split and preview, keeping the mode across notes', () => {
      const { rerender } = renderPane();
      expect(editor()).toBeInTheDocument();
      expect(preview()).toBeNull();
      expect(statusBar()).toHaveTextContent('edit editor.mode');

      fireEvent.click(screen.getByRole('button', { name: 'editor.preview' }));
      expect(screen.queryByRole('textbox')).toBeNull();
      expect(preview()).toBeInTheDocument();
      expect(screen.getByText('preview editor.mode')).toHaveClass('capitalize');

      rerender({ activeNote: { ...note, id: 9 } });
      expect(screen.getByRole('button', { name: 'editor.preview' })).toHaveAttribute('aria-pressed', 'true');

      fireEvent.click(screen.getByRole('button', { name: 'editor.switchToSplit' }));
      expect(editor()).toBeInTheDocument();
      expect(preview()).toBeInTheDocument();
      expect(screen.queryByRole('button', { name: 'editor.switchToSplit' })).toBeNull();
    });

    it('takes a restored view and reports each view the user picks', () => {
      const onModeChange = vi.fn();
      const { rerender } = renderPane({ onModeChange });
      rerender({ onModeChange, restoredMode: EditorMode.SPLIT });
      expect(screen.getByRole('button', { name: 'editor.split' })).toHaveAttribute('aria-pressed', 'true');
      expect(onModeChange).not.toHaveBeenCalled();
      fireEvent.click(screen.getByRole('button', { name: 'editor.preview' }));
      fireEvent.click(screen.getByRole('button', { name: 'editor.switchToSplit' }));
      expect(onModeChange.mock.calls).toEqual([[EditorMode.PREVIEW], [EditorMode.SPLIT]]);
    });

    it('renders the text in the preview', async () => {
      renderPane();
      fireEvent.click(screen.getByRole('button', { name: 'editor.split' }));
      await act(async () => type('# Title'));
      await previewDrawn();
      expect(within(previewRoot()).getByRole('heading', { level: 1, name: 'Title' })).toBeInTheDocument();
    });
  });

  describe('full screen', () => {
    const root = document.documentElement as HTMLElement & Record<string, unknown>;
    const doc = document as Document & Record<string, unknown>;
    const stubbed = ['requestFullscreen', 'webkitRequestFullscreen', 'msRequestFullscreen'];
    const stubbedExit = ['exitFullscreen', 'webkitExitFullscreen', 'msExitFullscreen'];
    afterEach(() => {
      stubbed.forEach((name) => delete root[name]);
      stubbedExit.forEach((name) => delete doc[name]);
    });

    it('F11 enters and leaves, and the web view leaving clears the flag', () => {
      const request = vi.fn(() => Promise.resolve());
      const exit = vi.fn(() => Promise.resolve());
      root.requestFullscreen = request;
      doc.exitFullscreen = exit;
      renderPane();

      expect(fireEvent.keyDown(window, { key: 'F11' })).toBe(false);
      expect(request).toHaveBeenCalledOnce();
      expect(paneRoot()).toHaveClass('fixed', 'inset-0', 'z-50');
      expect(statusBar()).toHaveTextContent('editor.fullscreen');
      expect(screen.getByRole('button', { name: 'editor.exitFullscreen' })).toBeInTheDocument();

      fireEvent.keyDown(window, { key: 'F11' });
      expect(exit).toHaveBeenCalledOnce();
      expect(paneRoot()).not.toHaveClass('fixed');
      expect(statusBar()).not.toHaveTextContent('editor.fullscreen');

      fireEvent.click(screen.getByRole('button', { name: 'editor.enterFullscreen' }));
      expect(paneRoot()).toHaveClass('fixed');
      // Escape in the web view: no full-screen element any more.
      act(() => void document.dispatchEvent(new Event('webkitfullscreenchange')));
      expect(paneRoot()).not.toHaveClass('fixed');
    });

    it('covers the page even when the web view refuses', async () => {
      root.requestFullscreen = vi.fn(() => Promise.reject(new TypeError('not allowed')));
      renderPane();
      await act(async () => void fireEvent.keyDown(window, { key: 'F11' }));
      expect(paneRoot()).toHaveClass('fixed');
    });

    it.each([['webkit'], ['ms']])('falls back to the %s-prefixed calls', (prefix) => {
      const request = vi.fn();
      const exit = vi.fn();
      root[`${prefix}RequestFullscreen`] = request;
      doc[`${prefix}ExitFullscreen`] = exit;
      renderPane({ activeNote: null });
      fireEvent.keyDown(window, { key: 'F11' });
      fireEvent.keyDown(window, { key: 'F11' });
      expect(request).toHaveBeenCalledOnce();
      expect(exit).toHaveBeenCalledOnce();
    });
  });

  describe('highlighting theme', () => {
    it.each([
      ['darcula', 'darcula'],
      ['Darcula', 'nord'],
      [null, 'nord'],
    ])('stored %j gives %s, written back', (stored, expected) => {
      if (stored !== null) localStorage.setItem('syntaxTheme', stored);
      renderPane();
      expect(localStorage.getItem('syntaxTheme')).toBe(expected);
    });

    it('stores a choice made in edit mode and the preview uses it', async () => {
      renderPane({ activeNote: { ...note, content: '```js\nlet a\n```' } });
      fireEvent.click(screen.getByRole('button', { name: 'editor.selectTheme' }));
      expect(screen.getByRole('button', { name: 'Nord' })).toHaveAttribute('aria-pressed', 'true');
      fireEvent.click(screen.getByRole('button', { name: 'Darcula' }));
      expect(screen.queryByRole('button', { name: 'Nord' })).toBeNull();
      expect(localStorage.getItem('syntaxTheme')).toBe('darcula');

      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'editor.preview' })));
      await previewDrawn();
      expect(previewRoot().querySelector('code')!.parentElement!.style.backgroundColor).toBe('rgb(43, 43, 43)');
    });
  });

  describe('theme list', () => {
    const themeButton = () => screen.getByRole('button', { name: 'editor.selectTheme' });
    const list = () => screen.queryByRole('list');

    it.each([
      ['Escape', () => fireEvent.keyDown(screen.getByRole('button', { name: 'Nord' }), { key: 'Escape' }), true],
      ['a press outside it', () => fireEvent.mouseDown(screen.getByRole('heading', { level: 1 })), false],
    ])('closes on %s', (_how, dismiss, focusBack) => {
      renderPane();
      fireEvent.click(themeButton());
      expect(list()).not.toBeNull();
      dismiss();
      expect(list()).toBeNull();
      expect(themeButton()).toHaveAttribute('aria-expanded', 'false');
      if (focusBack) expect(themeButton()).toHaveFocus();
      expect(localStorage.getItem('syntaxTheme')).toBe('nord');
    });

    it('stays open for a press inside it, and its button still toggles it', () => {
      renderPane();
      fireEvent.click(themeButton());
      fireEvent.mouseDown(screen.getByRole('button', { name: 'Darcula' }));
      fireEvent.mouseDown(themeButton());
      expect(list()).not.toBeNull();
      fireEvent.click(themeButton());
      expect(list()).toBeNull();
    });
  });

  it('writes its console messages', () => {
    const { rerender } = renderPane({ activeNote: null });
    expect(consoleLog).toHaveBeenCalledWith('EditorComponent render - activeNote:', null, 'inputText length:', 0);
    expect(consoleLog).toHaveBeenCalledWith('No active note, showing placeholder');
    expect(consoleLog).toHaveBeenCalledWith('EditorComponent mounted, activeNote:', null);
    expect(consoleLog).toHaveBeenCalledWith('activeNote changed:', null);

    rerender({ activeNote: note });
    expect(consoleLog).toHaveBeenCalledWith('activeNote changed:', note);
    expect(consoleLog).toHaveBeenCalledWith('Rendering editor with active note:', 'Plan');
    expect(consoleLog).toHaveBeenCalledWith('EditorComponent render - activeNote:', note, 'inputText length:', 11);

    fireEvent.click(exportButton());
    expect(consoleLog).toHaveBeenCalledWith('Export clicked, content length:', 11);
    expect(screen.getByRole('dialog', { name: 'editor.exportNote' })).toBeInTheDocument();
  });

  describe('links in the preview', () => {
    const scrollIntoView = vi.fn();
    beforeEach(() => {
      Element.prototype.scrollIntoView = scrollIntoView;
      scrollIntoView.mockReset();
    });
    afterEach(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });

    const content = [
      'See[^n] and [café](#caf%C3%A9) and [broken](#%E0%A4%A).',
      '[web](https://example.com) [mail](mailto:me@example.com) [relative](notes/a.md) [chat](irc://irc.example.net)',
      '<h2 id="café">Café</h2>',
      '<form action="https://example.com"><button>send</button></form>',
      '[^n]: The note.',
    ].join('\n\n');

    async function renderPreview() {
      renderPane({ activeNote: { ...note, content } });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'editor.preview' })));
      await previewDrawn();
    }

    it.each([
      ['a footnote reference', '1', 'user-content-fn-n'],
      ['an encoded fragment', 'café', 'café'],
    ])('%s scrolls within the preview', async (_case, linkText, targetId) => {
      await renderPreview();
      expect(fireEvent.click(within(previewRoot()).getByRole('link', { name: linkText }))).toBe(false);
      expect(scrollIntoView).toHaveBeenCalledOnce();
      expect(scrollIntoView.mock.contexts[0]).toBe((previewRoot().getRootNode() as ShadowRoot).getElementById(targetId));
    });

    it.each([
      ['broken', false],
      ['web', true],
      ['mail', true],
      ['relative', false],
      ['chat', false],
    ])('a click on %s navigates: %s', async (linkText, navigates) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await renderPreview();
      expect(fireEvent.click(within(previewRoot()).getByRole('link', { name: linkText }))).toBe(navigates);
    });

    it('never submits a form', async () => {
      await renderPreview();
      expect(fireEvent.submit(within(previewRoot()).getByRole('button', { name: 'send' }).closest('form')!)).toBe(false);
    });
  });

  describe('a sync that changed the open note', () => {
    // The note's row as the sync left it, and what the page writes to it.
    function syncedDatabase(row: { content: string; sync_unseen: number; changed_elsewhere: number; trashed?: number }, otherText = 'theirs') {
      const executed: unknown[][] = [];
      const db = {
        select: vi.fn(async (query: string) => (query.includes('elsewhere_version') ? [{ content: otherText }] : [row])),
        execute: vi.fn(async (query: string, values: unknown[]) => {
          executed.push([query, ...values]);
          return { rowsAffected: 1, lastInsertId: 0 };
        }),
      };
      return { db: db as unknown as SqlDatabase, executed };
    }
    beforeEach(() => {
      resetSyncState();
      setSyncSettings({ remote: '/srv/notes.git' });
      vi.mocked(invoke).mockImplementation(async (command) => (command === 'sync_now' ? { notesChanged: 1, conflicts: 0 } : [0, 0]));
    });
    afterEach(() => resetSyncState());

    it('comes into the editor in place, the caret kept, without a save, and the status bar says when', async () => {
      const { db, executed } = syncedDatabase({ content: 'zero\none\ntwo\n', sync_unseen: 1, changed_elsewhere: 0 });
      const { onSaveNote } = renderPane({ db, activeNote: { ...note, content: 'one\ntwo\n' } });
      act(() => view().dispatch({ selection: { anchor: 'one\nt'.length } }));
      await act(async () => void (await syncNow()));
      expect(editorText()).toBe('zero\none\ntwo\n');
      expect(view().state.sliceDoc(0, view().state.selection.main.head)).toBe('zero\none\nt');
      expect(onSaveNote).not.toHaveBeenCalled();
      expect(saveButton()).toBeDisabled();
      expect(executed).toContainEqual(['UPDATE note SET sync_unseen = 0 WHERE id = $1', 7]);
      expect(statusBar()).toHaveTextContent('sync.syncedAt');
      expect(screen.queryByText('sync.changedElsewhere')).toBeNull();
    });

    it('closes when the other machine put the note in the Trash', async () => {
      const { db } = syncedDatabase({ content: 'hello world', sync_unseen: 0, changed_elsewhere: 0, trashed: 1 });
      const { onCloseNote, onSaveNote } = renderPane({ db });
      await act(async () => void (await syncNow()));
      expect(onCloseNote).toHaveBeenCalledOnce();
      expect(onSaveNote).not.toHaveBeenCalled();
    });

    it('with text typed since the last save, keeps that text, marks the note, and Compare takes the other text', async () => {
      const row = { content: 'synced', sync_unseen: 1, changed_elsewhere: 0 };
      const { db, executed } = syncedDatabase(row);
      // The save's trigger keeps the synced text as a version and marks the note.
      const onSaveNote = vi.fn(async () => Object.assign(row, { sync_unseen: 0, changed_elsewhere: 1 }) && undefined);
      renderPane({ db, onSaveNote });
      type('typed here');
      await act(async () => void (await syncNow()));
      expect(onSaveNote).toHaveBeenCalledExactlyOnceWith(7, 'typed here', true);
      expect(editorText()).toBe('typed here');
      expect(screen.getByText('sync.changedElsewhere')).toBeInTheDocument();

      await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'sync.compare' })));
      await act(async () => void fireEvent.click(await screen.findByRole('button', { name: 'sync.takeOther' })));
      expect(onSaveNote).toHaveBeenLastCalledWith(7, 'theirs', true);
      expect(editorText()).toBe('theirs');
      expect(executed).toContainEqual(['UPDATE note SET changed_elsewhere = 0, elsewhere_version = NULL WHERE id = $1', 7]);
      expect(screen.queryByText('sync.changedElsewhere')).toBeNull();
      // Undo brings this machine's text back, to be saved again.
      act(() => void undo(view()));
      expect(editorText()).toBe('typed here');
      expect(saveButton()).toBeEnabled();
    });
  });
});
