import { FenceTracker } from './fences';

// The parser's time grows steeply with nesting (a list nested 300 deep takes 23 s, 2,000 block
// quotes exhaust the stack), so the depth is estimated from the text before any parsing: block
// quote and list markers opening a line, list items' indentation, and raw HTML elements left
// open. Fenced code counts only the containers it lies in, as nothing in it nests.
export const MAX_NESTING = 32;

const CONTAINER_MARKS = /^(?: {0,3}>|[ \t]*(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$))[ \t]?/;
// Elements whose end tag may be left out, or that have none, leave nothing open.
const SELF_CLOSING = new Set(
  'area base br col embed hr img input link meta source track wbr p li dt dd option optgroup tr td th thead tbody tfoot colgroup caption rp rt html head body'.split(
    ' ',
  ),
);
const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)[^<>]*?(\/?)>/g;

function containerDepth(line: string): number {
  let depth = 0;
  let rest = line;
  for (let marks = CONTAINER_MARKS.exec(rest); marks && depth <= MAX_NESTING; marks = CONTAINER_MARKS.exec(rest)) {
    const indent = /^[ \t]*/.exec(rest)![0].replace(/\t/g, '    ').length;
    // Each nested list adds at least two columns of indentation.
    depth += 1 + (depth === 0 ? Math.floor(indent / 2) : 0);
    rest = rest.slice(marks[0].length);
  }
  return depth;
}

// Only block quotes and lists, outside fenced code: what the editor's Markdown highlighting walks
// by recursion.
export function containersNestedTooDeep(markdown: string): boolean {
  return scan(markdown, false);
}

export function isNestedTooDeep(markdown: string): boolean {
  return scan(markdown, true);
}

function scan(markdown: string, countHtml: boolean): boolean {
  const fences = new FenceTracker();
  let htmlDepth = 0;
  for (const line of markdown.split(/\r\n?|\n/)) {
    // Code holds nothing that nests, but the quotes and list items it lies in count.
    if (fences.take(line)) {
      if (fences.depth > MAX_NESTING) return true;
      continue;
    }
    if (containerDepth(line) > MAX_NESTING) return true;
    if (!countHtml) continue;
    for (const [, closing, name, selfClosing] of line.matchAll(TAG)) {
      if (SELF_CLOSING.has(name.toLowerCase()) || selfClosing) continue;
      htmlDepth = Math.max(0, htmlDepth + (closing ? -1 : 1));
      if (htmlDepth > MAX_NESTING) return true;
    }
  }
  return false;
}
