import { indentLess, indentMore } from '@codemirror/commands';
import { indentUnit } from '@codemirror/language';
import { EditorSelection, type Extension } from '@codemirror/state';
import { keymap, type Command } from '@codemirror/view';

// A note with no indented line yet indents as code editors do by default.
const DEFAULT_UNIT = '    ';
const BOM = '\uFEFF';

// The note's own indentation: tabs where its indented lines mostly start with a tab, otherwise
// the step by which its space-indented lines most often go deeper.
export function indentUnitOf(text: string): string {
  let tabbed = 0;
  let spaced = 0;
  const steps = new Map<number, number>();
  let previous = 0;
  for (const line of text.replace(/^\uFEFF/, '').split(/\r\n?|\n/)) {
    if (!/\S/.test(line)) continue;
    if (line.startsWith('\t')) {
      tabbed++;
      continue;
    }
    const width = /^ */.exec(line)![0].length;
    if (width > 0) spaced++;
    if (width > previous) steps.set(width - previous, (steps.get(width - previous) ?? 0) + 1);
    previous = width;
  }
  if (tabbed > 0 && tabbed >= spaced) return '\t';
  let unit = 0;
  for (const [step, count] of steps) if (unit === 0 || count > steps.get(unit)! || (count === steps.get(unit) && step < unit)) unit = step;
  return unit > 0 && unit <= 8 ? ' '.repeat(unit) : DEFAULT_UNIT;
}

// Enter copies the line's own indentation exactly, tabs and spaces as they are; a byte-order mark
// at the start of the note is not indentation.
const newlineKeepingIndent: Command = ({ state, dispatch }) => {
  dispatch(
    state.update(
      state.changeByRange((range) => {
        const line = state.doc.lineAt(range.from);
        const start = line.number === 1 && line.text.startsWith(BOM) ? line.from + 1 : line.from;
        // Not past the caret: Enter inside the indentation copies only what is before it.
        const indent = /^[ \t]*/.exec(state.sliceDoc(start, line.to))![0].slice(0, Math.max(0, range.from - start));
        // A line break is one position in the document, whatever its characters.
        return {
          changes: { from: range.from, to: range.to, insert: state.lineBreak + indent },
          range: EditorSelection.cursor(range.from + 1 + indent.length),
        };
      }),
      { scrollIntoView: true, userEvent: 'input' },
    ),
  );
  return true;
};

// Tab inserts one unit at the caret; over a selection it indents the selected lines.
const insertIndent: Command = (view) => {
  const { state } = view;
  if (state.selection.ranges.some((range) => !range.empty)) return indentMore(view);
  view.dispatch(state.update(state.replaceSelection(state.facet(indentUnit)), { scrollIntoView: true, userEvent: 'input' }));
  return true;
};

// Markdown's own Enter (continuing a list or a quote) goes first, being of higher precedence;
// elsewhere, fenced code included, Enter keeps the line's indentation. Backspace in indentation
// removes one unit, being CodeMirror's own, now that the unit is the note's.
export function indentationOf(text: string): Extension {
  const unit = indentUnitOf(text);
  return [
    indentUnit.of(unit),
    keymap.of([
      { key: 'Enter', run: newlineKeepingIndent },
      { key: 'Tab', run: insertIndent, shift: indentLess },
    ]),
  ];
}
