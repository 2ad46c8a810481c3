import { history, undo } from '@codemirror/commands';
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { replaceInPlace } from './textInPlace';

function editor(doc: string, caret: number, separator?: string) {
  const state = EditorState.create({
    doc,
    selection: EditorSelection.cursor(caret),
    extensions: [history(), separator ? EditorState.lineSeparator.of(separator) : []],
  });
  return new EditorView({ state, parent: document.body });
}

describe('replaceInPlace', () => {
  it.each([
    { case: 'a line changed above the caret', before: 'one\ntwo\nthree|\n', after: 'one\nTWO, longer\nthree|\n' },
    { case: 'a line changed below the caret', before: 'one|\ntwo\nthree\n', after: 'one|\ntwo\nthree, longer\n' },
    { case: 'lines added around the caret line', before: 'a\nmi|ddle\nz\n', after: 'new\na\nmi|ddle\nz\nnew too\n' },
    { case: 'CR LF lines', before: 'one\r\ntwo|\r\nthree\r\n', after: 'zero\r\none\r\ntwo|\r\nthree\r\n', separator: '\r\n' },
  ])('keeps the caret in its place with $case, and Undo takes the change back', ({ before, after, separator }) => {
    // A line break counts one in the editor, whatever the separator.
    const caretAt = before.slice(0, before.indexOf('|')).replaceAll('\r\n', '\n').length;
    const view = editor(before.replace('|', ''), caretAt, separator);
    replaceInPlace(view, after.replace('|', ''));
    expect(view.state.sliceDoc()).toBe(after.replace('|', ''));
    const caret = view.state.selection.main.head;
    expect(view.state.sliceDoc(0, caret)).toBe(after.slice(0, after.indexOf('|')));
    undo(view);
    expect(view.state.sliceDoc()).toBe(before.replace('|', ''));
    view.destroy();
  });

  it('is an undo step of its own, apart from typing just before it', () => {
    const view = editor('one\ntwo\n', 3);
    view.dispatch({ changes: { from: 3, insert: '!' }, userEvent: 'input.type' });
    replaceInPlace(view, 'one!\ntwo, synced\n');
    undo(view);
    expect(view.state.sliceDoc()).toBe('one!\ntwo\n');
    view.destroy();
  });
});
