import { insertNewline } from '@codemirror/commands';
import { syntaxTree } from '@codemirror/language';
import { EditorSelection, type EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { createNoteState } from './noteState';

const texts = { label: 'label', placeholder: 'placeholder', phrases: {} };
const stateOf = (text: string) => createNoteState(text, texts, () => {});

// Enter at the end of the note, through the command the key runs.
function enterAtEnd(state: EditorState): string {
  let next = state.update({ selection: EditorSelection.cursor(state.doc.length) }).state;
  insertNewline({ state: next, dispatch: (transaction) => (next = transaction.state) });
  return next.sliceDoc();
}

describe('createNoteState', () => {
  // [case, stored text, line break Enter inserts]
  it.each([
    ['LF', 'a\nb\n', '\n'],
    ['CR LF', '# T\r\n\r\ntext\r\n', '\r\n'],
    ['lone CR', 'a\rb\r', '\r'],
    ['mixed, CR LF and LF', 'a\r\nb\nc', '\n'],
    ['mixed, lone CR and LF', 'a\rb\nc\n', '\n'],
    ['no final line break', 'a\nb', '\n'],
    ['empty', '', '\n'],
    ['tabs', '\tindented\n\t\tmore\n', '\n'],
    ['NBSP', 'a\u00a0b\n', '\n'],
    ['emoji', '😀 ok\r\n👍🏽\r\n', '\r\n'],
  ])('%s: an untouched note reads back byte for byte, and Enter breaks lines as the note does', (_case, text, lineBreak) => {
    const state = stateOf(text);
    expect(state.sliceDoc()).toBe(text);
    expect(enterAtEnd(state)).toBe(text + lineBreak);
  });

  const paste = (state: EditorState, text: string) =>
    state.facet(EditorView.clipboardInputFilter).reduce((pasted, filter) => filter(pasted, state), text);
  const copy = (state: EditorState, text: string) =>
    state.facet(EditorView.clipboardOutputFilter).reduce((copied, filter) => filter(copied, state), text);

  it("gives pasted lines the note's own line break", () => {
    expect(paste(stateOf('a\r\nb'), 'x\ny\r\nz\r')).toBe('x\r\ny\r\nz\r\n');
    expect(paste(stateOf('a\nb'), 'x\r\ny')).toBe('x\ny');
  });

  // The clipboard gives back what comes before the first NUL.
  it.each([
    ['a NUL', 'a\0b\nc'],
    ['control characters and a lone CR', 'x\u0001\u001b\ry\n'],
  ])('pastes its own copy with %s as it was copied', (_case, copied) => {
    const state = stateOf('a\nb');
    expect(copy(state, copied)).toBe(copied);
    expect(paste(state, copied.split('\0')[0])).toBe(copied);
    expect(paste(state, 'other\r\ntext')).toBe('other\ntext');
  });

  // Highlighting walks the tree by recursion: quotes nested thousands deep overflow the stack.
  it('edits a note nested too deep as plain text, and a paste of one turns highlighting off', () => {
    const deep = `${'> '.repeat(20_000)}deep\n`;
    const highlighted = (state: EditorState) => syntaxTree(state).length > 0;
    expect(highlighted(stateOf('# Title\n\n> quote\n'))).toBe(true);
    expect(highlighted(stateOf(deep))).toBe(false);
    const pasted = stateOf('# Title\n').update({ changes: { from: 8, insert: deep } }).state;
    expect(highlighted(pasted)).toBe(false);
    const cleared = pasted.update({ changes: { from: 0, to: pasted.doc.length, insert: `# Title\n${'x'.repeat(2000)}\n` } }).state;
    expect(highlighted(cleared)).toBe(true);
  });
});
