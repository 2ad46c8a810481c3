import { FenceTracker } from '../../markdown';

// What the preview draws of a note whose size alone would hold up the page: a table of very many
// cells is laid out as a whole on every change, and a note of megabytes makes a page of millions
// of elements. Both are found by a scan of the text before any parsing, which costs about as
// much as splitting it into lines.

// Beyond this many cells (header included), a table is shown as its text in a code block.
export const MAX_TABLE_CELLS = 10_000;
// Beyond this many characters, only the note's opening is previewed.
export const MAX_PREVIEW_LENGTH = 1_000_000;
// The most of a note the preview needs: one character more tells it that the rest is left out.
export const PREVIEW_TEXT_LENGTH = MAX_PREVIEW_LENGTH + 1;

// Quote marks and indentation before a table's text; a table inside a list item is indented.
const CONTAINER = /^[ \t>]*/;
const DELIMITER_CELL = /^[ \t]*:?-+:?[ \t]*$/;
// Lines that start another block end a table, as a blank line does.
const ENDS_TABLE = /^ {0,3}(?:#{1,6}(?:[ \t]|$)|>|`{3,}|~{3,})/;
const BLANK = /^[ \t]*$/;

interface Line {
  start: number;
  end: number;
  text: string;
}

function linesOf(markdown: string): Line[] {
  const lines: Line[] = [];
  for (let start = 0; start <= markdown.length; ) {
    const newline = markdown.indexOf('\n', start);
    const end = newline === -1 ? markdown.length : newline + 1;
    lines.push({ start, end, text: markdown.slice(start, newline === -1 ? end : newline).replace(/\r$/, '') });
    if (newline === -1) break;
    start = end;
  }
  return lines;
}

// A row's cells, split at pipes that are not escaped; a pipe at either end opens or closes the row.
function cellsOf(row: string): string[] {
  const cells = row.trim().split(/(?<!\\)\|/);
  if (cells.length > 1 && cells[0].trim() === '') cells.shift();
  if (cells.length > 1 && cells.at(-1)!.trim() === '') cells.pop();
  return cells;
}

// The number of columns if `header` and `delimiter` open a GFM table, or 0.
function tableColumns(header: string, delimiter: string): number {
  if (!delimiter.includes('-') || (!header.includes('|') && !delimiter.includes('|'))) return 0;
  const delimiters = cellsOf(delimiter);
  if (!delimiters.every((cell) => DELIMITER_CELL.test(cell))) return 0;
  return cellsOf(header).length === delimiters.length ? delimiters.length : 0;
}

export interface LimitedText {
  markdown: string;
  // Tables shown as their text.
  tablesAsText: number;
  // Whether the note was cut to its opening.
  cut: boolean;
}

// The text to render: the note itself, unless it holds a table of more than MAX_TABLE_CELLS
// cells, which is fenced as code where it stands (behind the same quote marks or indentation),
// or is longer than MAX_PREVIEW_LENGTH, when it ends at the last blank line outside code
// before that length.
export function limitPreviewText(note: string): LimitedText {
  const long = note.length > MAX_PREVIEW_LENGTH;
  const lines = linesOf(long ? note.slice(0, MAX_PREVIEW_LENGTH) : note);
  const parts: string[] = [];
  let copiedTo = 0;
  let tablesAsText = 0;
  let cutAt = long ? 0 : note.length;
  const fences = new FenceTracker();
  for (let index = 0; index < lines.length; index++) {
    const { text } = lines[index];
    if (fences.take(text)) continue;
    if (BLANK.test(text)) {
      // A cut here keeps every block before it whole; the last line may be only part of one.
      if (long && index < lines.length - 1) cutAt = lines[index].end;
      continue;
    }
    const next = lines[index + 1];
    if (!next) continue;
    const prefix = CONTAINER.exec(text)![0];
    const columns = tableColumns(text.slice(prefix.length), next.text.replace(CONTAINER, ''));
    if (columns === 0) continue;
    let last = index + 1;
    while (last + 1 < lines.length && !BLANK.test(lines[last + 1].text) && !ENDS_TABLE.test(lines[last + 1].text.replace(CONTAINER, ''))) last++;
    // The scanner reads the rows too, as they keep or end its quotes and list items.
    for (let row = index + 1; row <= last; row++) fences.take(lines[row].text);
    if ((last - index) * columns > MAX_TABLE_CELLS) {
      // A fence longer than any run of backticks in the table, so that nothing in it closes it.
      let longestRun = 2;
      for (let row = index; row <= last; row++) {
        for (const run of lines[row].text.match(/`+/g) ?? []) longestRun = Math.max(longestRun, run.length);
      }
      const fenceLine = `${prefix}${'`'.repeat(longestRun + 1)}\n`;
      const table = note.slice(lines[index].start, lines[last].end);
      parts.push(note.slice(copiedTo, lines[index].start), fenceLine, table, table.endsWith('\n') ? '' : '\n', fenceLine);
      copiedTo = lines[last].end;
      tablesAsText++;
    }
    index = last;
  }
  if (long) {
    // Without a blank line, the cut falls at the last line break, or at the length itself.
    if (cutAt === 0) cutAt = lines.length > 1 ? lines[lines.length - 2].end : MAX_PREVIEW_LENGTH;
    cutAt = Math.max(cutAt, copiedTo);
  }
  parts.push(note.slice(copiedTo, cutAt));
  return { markdown: parts.join(''), tablesAsText, cut: long };
}
