import { undo } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { MAX_ATTACHMENT_BYTES, type StoredAttachment } from '../../markdown';
import { AttachmentRefused, storeAttachment } from '../../notes';
import { attachmentDrops } from './attachmentDrops';
import { createNoteState } from './noteState';

const texts = { label: 'label', placeholder: 'placeholder', phrases: {} };
const ID = 'ab'.repeat(32);

function openNote(text: string, store: (file: Blob, name: string) => Promise<StoredAttachment>) {
  const refused: AttachmentRefused[] = [];
  const extension = attachmentDrops((problem) => refused.push(problem), store);
  const view = new EditorView({ parent: document.body });
  view.setState(createNoteState(text, texts, () => {}, false, extension));
  return { view, refused, extension };
}

function paste(view: EditorView, files: File[]): Event {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { files, getData: () => '', types: ['Files'] } });
  view.contentDOM.dispatchEvent(event);
  return event;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const png = (name: string, size = 8) => new File([new Uint8Array(size)], name, { type: 'image/png' });

// jsdom lays nothing out; CodeMirror measures text ranges.
beforeAll(() => {
  const noRects = Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getClientRects = () => noRects;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

describe('pasting and dropping files into the text', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('puts the references in at the caret in one step, which one Undo takes out', async () => {
    const stored = [
      { id: ID, name: 'shot.png', type: 'image/png' },
      { id: 'cd'.repeat(32), name: 'notes.pdf', type: 'application/octet-stream' },
    ];
    const { view } = openNote('before after', async (_file, name) => stored.find((s) => s.name === name)!);
    view.dispatch({ selection: { anchor: 7 } });

    const event = paste(view, [png('shot.png'), new File(['%PDF'], 'notes.pdf', { type: 'application/pdf' })]);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(view.state.sliceDoc()).toBe(`before ![shot.png](attachment:${ID})\n[notes.pdf](attachment:${'cd'.repeat(32)})after`);

    undo(view);
    expect(view.state.sliceDoc()).toBe('before after');
  });

  it('reads an image alone on the clipboard from the clipboard itself, when the paste event carries nothing', async () => {
    const shot = new Blob([new Uint8Array(6)], { type: 'image/png' });
    const read = vi.fn(async () => [{ types: ['text/html', 'image/png'], getType: async () => shot }]);
    Object.defineProperty(navigator, 'clipboard', { value: { read }, configurable: true });
    const store = vi.fn(async (_file: Blob, name: string) => ({ id: ID, name, type: 'image/png' }));
    try {
      const { view } = openNote('', store);
      const event = new Event('paste', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'clipboardData', { value: { files: [], getData: () => '', types: [] } });
      view.contentDOM.dispatchEvent(event);
      await vi.waitFor(() => expect(view.state.sliceDoc()).toBe(`![pasted.png](attachment:${ID})`));
      expect(store.mock.calls[0][0].size).toBe(6);
    } finally {
      Reflect.deleteProperty(navigator, 'clipboard');
    }
  });

  it('names a clipboard image without a name by its type', async () => {
    const store = vi.fn(async (_file: Blob, name: string) => ({ id: ID, name, type: 'image/png' }));
    const { view } = openNote('', store);
    paste(view, [new File([new Uint8Array(4)], '', { type: 'image/png' })]);
    await settle();
    expect(store).toHaveBeenCalledWith(expect.any(File), 'pasted.png');
  });

  it('reports a refused file and changes nothing; the page refuses one over 25 MB before sending it', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const { view, refused } = openNote('text', storeAttachment);
    const big = png('huge.png');
    Object.defineProperty(big, 'size', { value: MAX_ATTACHMENT_BYTES + 1 });
    paste(view, [big]);
    await settle();
    expect(view.state.sliceDoc()).toBe('text');
    expect(refused.map((r) => [r.problem, r.fileName])).toEqual([['too-large', 'huge.png']]);
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });

  it('leaves a paste of text alone, and puts nothing into a note opened while the file was stored', async () => {
    let finish: (stored: StoredAttachment) => void = () => {};
    const { view, extension } = openNote('first note', () => new Promise((resolve) => (finish = resolve)));
    const textOnly = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(textOnly, 'clipboardData', { value: { files: [], getData: () => 'typed', types: ['text/plain'] } });
    view.contentDOM.dispatchEvent(textOnly);
    expect(view.state.sliceDoc()).toBe('typedfirst note');

    paste(view, [png('late.png')]);
    view.setState(createNoteState('second note', texts, () => {}, false, extension));
    finish({ id: ID, name: 'late.png', type: 'image/png' });
    await settle();
    expect(view.state.sliceDoc()).toBe('second note');
  });
});

describe('files dropped from another program, which the host stores', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    Reflect.deleteProperty(document, 'elementFromPoint');
  });
  const under = (element: () => Element | null) => Object.defineProperty(document, 'elementFromPoint', { value: element, configurable: true });

  it('go in where they fell in one step of Undo, with refusals reported, and only over the text', () => {
    const { view, refused } = openNote('before after', vi.fn());
    view.dispatch({ selection: { anchor: 7 } });
    vi.spyOn(view, 'posAtCoords').mockReturnValue(6);

    under(() => document.body);
    expect(window.nimboDropTarget!(40, 300)).toBe(false);
    window.nimboDroppedFiles!([{ id: ID, name: 'shot.png', type: 'image/png' }]);
    expect(view.state.sliceDoc()).toBe('before after');

    under(() => view.contentDOM.querySelector('.cm-line'));
    expect(window.nimboDropTarget!(40, 10)).toBe(true);
    expect(view.state.selection.main.head).toBe(6);
    // The caret moves and text comes in before the files do: they still go where they fell.
    view.dispatch({ changes: { from: 0, insert: '> ' }, selection: { anchor: 0 } });
    window.nimboDroppedFiles!([
      { id: ID, name: 'shot.png', type: 'image/png' },
      { name: 'huge.bin', error: 'too-large' },
      { id: 'cd'.repeat(32), name: 'notes.pdf', type: 'application/octet-stream' },
      { name: 'gone', error: 'failed' },
    ]);
    expect(view.state.sliceDoc()).toBe(`> before![shot.png](attachment:${ID})\n[notes.pdf](attachment:${'cd'.repeat(32)}) after`);
    expect(refused.map((r) => [r.problem, r.fileName])).toEqual([
      ['too-large', 'huge.bin'],
      ['failed', 'gone'],
    ]);
    undo(view);
    expect(view.state.sliceDoc()).toBe('> before after');
  });

  it('never go into a read-only note, nor into another note opened meanwhile', () => {
    under(() => document.querySelector('.cm-line'));
    const readOnly = new EditorView({ parent: document.body });
    readOnly.setState(createNoteState('kept', texts, () => {}, true, attachmentDrops(() => {})));
    expect(window.nimboDropTarget!(10, 10)).toBe(false);
    readOnly.destroy();
    expect(window.nimboDropTarget).toBeUndefined();

    const { view, extension } = openNote('first note', vi.fn());
    expect(window.nimboDropTarget!(10, 10)).toBe(true);
    view.setState(createNoteState('second note', texts, () => {}, false, extension));
    window.nimboDroppedFiles!([{ id: ID, name: 'late.png', type: 'image/png' }]);
    expect(view.state.sliceDoc()).toBe('second note');
  });
});
