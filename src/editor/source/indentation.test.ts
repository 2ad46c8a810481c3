import { EditorSelection } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { indentUnitOf } from './indentation';
import { createNoteState } from './noteState';

const texts = { label: 'label', placeholder: 'placeholder', phrases: {} };

describe('indentUnitOf', () => {
  it.each([
    ['tab-indented lines', 'a\n\tb\n\t\tc\n', '\t'],
    ['mostly tabs, one line of spaces', '\ta\n\tb\n  c\n', '\t'],
    ['two-space nesting', '- a\n  - b\n    - c\n  - d\n', '  '],
    ['four-space code', 'x\n    y\n        z\n    w\n', '    '],
    ['one deep line among two-space steps', 'a\n  b\n    c\n  d\n      e\n', '  '],
    ['a byte-order mark before a tab line', '\uFEFF\tx\n\ty\n', '\t'],
    ['a byte-order mark alone is no indentation', '\uFEFFx\ny\n', '    '],
    ['no indented line', '# Title\n\ntext\n', '    '],
    ['CR LF lines', 'a\r\n\tb\r\n', '\t'],
  ])('%s', (_case, text, unit) => {
    expect(indentUnitOf(text)).toBe(unit);
  });
});

// Keys go through the editor's own key bindings, as a key press in the app does.
function press(text: string, caret: number | [number, number], ...keys: KeyboardEventInit[]): string {
  const view = new EditorView({ state: createNoteState(text, texts, () => {}), parent: document.body });
  const [anchor, head] = typeof caret === 'number' ? [caret, caret] : caret;
  view.dispatch({ selection: EditorSelection.single(anchor, head) });
  for (const key of keys) runScopeHandlers(view, new KeyboardEvent('keydown', key), 'editor');
  const result = view.state.sliceDoc();
  view.destroy();
  return result;
}

const ENTER = { key: 'Enter', keyCode: 13 };
const BACKSPACE = { key: 'Backspace', keyCode: 8 };
const TAB = { key: 'Tab', keyCode: 9 };
const SHIFT_TAB = { key: 'Tab', keyCode: 9, shiftKey: true };

describe('whitespace follows the note', () => {
  // [case, text, caret, keys, expected]: what a code editor's auto-indent gives for the same keys.
  it.each([
    ['Enter then Backspace on a tab-indented line', '\t\tx\t', 4, [ENTER, BACKSPACE], '\t\tx\t\n\t'],
    ['Enter in a fence copies a tab', '```c\nint f() {\n\treturn 1;', 25, [ENTER], '```c\nint f() {\n\treturn 1;\n\t'],
    ['Enter copies mixed indentation exactly', 'a\n \t x', 6, [ENTER], 'a\n \t x\n \t '],
    ['Enter in a two-space note, then Backspace', 'a\n  b\n    c', 11, [ENTER, BACKSPACE], 'a\n  b\n    c\n  '],
    ['Enter keeps a CR LF note’s line break', '\tx\r\n\ty', 5, [ENTER], '\tx\r\n\ty\r\n\t'],
    ['a byte-order mark is not indentation', '\uFEFFx', 2, [ENTER], '\uFEFFx\n'],
    ['Tab inside a line inserts at the caret', '\tx\nab', 4, [TAB], '\tx\na\tb'],
    ['Tab inside a line of a space note inserts its unit', '  x\nab', 5, [TAB], '  x\na  b'],
    ['Tab over a selection indents its lines', '\tx\na\nb', [3, 6], [TAB], '\tx\n\ta\n\tb'],
    ['Shift+Tab removes one tab', '\t\tx', 3, [SHIFT_TAB], '\tx'],
    ['Shift+Tab removes one unit of spaces', 'a\n  b\n    c', 11, [SHIFT_TAB], 'a\n  b\n  c'],
    ['Enter in a list still continues it', '- a', 3, [ENTER], '- a\n- '],
  ] as const)('%s', (_case, text, caret, keys, expected) => {
    expect(press(text, caret as number | [number, number], ...keys)).toBe(expected);
  });
});
