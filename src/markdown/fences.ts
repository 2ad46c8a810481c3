// Fenced code as CommonMark reads it: a fence opens with three or more backticks or tildes
// indented at most three spaces (after backticks, the info string may hold no backtick), and
// closes with a run of the same character at least as long, followed by nothing but spaces.
const FENCE = /^ {0,3}(`{3,}|~{3,})([^]*)$/;
const SPACES_ONLY = /^[ \t]*$/;

// The marker a line opens a fence with, or null.
export function openingFence(line: string): string | null {
  const marker = FENCE.exec(line);
  if (!marker || (marker[1][0] === '`' && marker[2].includes('`'))) return null;
  return marker[1];
}

// Whether a line closes the fence that `opening` (its backticks or tildes) opened.
function closesFence(line: string, opening: string): boolean {
  const marker = FENCE.exec(line);
  return marker !== null && SPACES_ONLY.test(marker[2]) && marker[1][0] === opening[0] && marker[1].length >= opening.length;
}

// Past this many block quotes and list items, further marks on a line are read as text: the
// preview refuses nesting that deep anyway, and each line then costs the same at most.
const MAX_CONTAINERS = 64;

// The starts of the other blocks that end a paragraph, read after a container's marks and at
// most three spaces of indentation. Tabs are expanded by then.
const ATX_HEADING = /^#{1,6}(?: |$)/;
const THEMATIC_BREAK = /^(?:(?:\* *){3,}|(?:- *){3,}|(?:_ *){3,})$/;
const SETEXT_UNDERLINE = /^(?:=+|-+) *$/;
const LIST_MARKER = /^(?:[-+*]|(\d{1,9})[.)])(?= |$)/;
// The characters those blocks and list items start with.
const MAY_START_BLOCK = '#`~*_+=-0123456789';

interface Container {
  // How far a list item's lines are indented to go on in it; -1 for a block quote.
  indent: number;
  // Whether a list item holds anything yet.
  filled: boolean;
}

function expandTabs(line: string): string {
  let expanded = '';
  for (const character of line) expanded += character === '\t' ? ' '.repeat(4 - (expanded.length % 4)) : character;
  return expanded;
}

function spacesAt(text: string, at: number): number {
  let end = at;
  while (text.charCodeAt(end) === 32) end++;
  return end - at;
}

// Follows a note line by line as CommonMark's block structure does, as far as fences depend on
// it: block quotes and list items, whose marks and indentation a line must carry to stay in
// them, paragraphs (whose lazy lines stay in them without), and indented code (in which nothing
// opens). `take` says whether a line opens, closes or lies inside fenced code; `open` says
// whether a fence is still open after the lines taken so far. HTML blocks and tables are read
// as paragraphs.
export class FenceTracker {
  // The open containers are the first `count`; those past it are kept for reuse.
  private readonly containers: Container[] = [];
  private count = 0;
  private leaf: 'none' | 'paragraph' | 'indentedCode' | 'fence' = 'none';
  private fence = '';

  get open(): boolean {
    return this.leaf === 'fence';
  }

  // Whether the line taken last lies in indented code (or is a blank line within it).
  get inIndentedCode(): boolean {
    return this.leaf === 'indentedCode';
  }

  // How many block quotes and list items are open after the lines taken so far.
  get depth(): number {
    return this.count;
  }

  // A block starts in the `kept`th container: those past it close, and the leaf with them.
  private startBlock(kept: number) {
    this.count = kept;
    if (kept > 0) this.containers[kept - 1].filled = true;
  }

  // A list item, or a block quote (-1), opens in the last open container.
  private openContainer(indent: number) {
    const reused = this.containers[this.count];
    if (reused) {
      reused.indent = indent;
      reused.filled = false;
    } else {
      this.containers.push({ indent, filled: false });
    }
    this.count++;
  }

  take(line: string): boolean {
    const text = line.includes('\t') ? expandTabs(line) : line;
    const containers = this.containers;
    let at = 0;
    let matched = 0;
    for (; matched < this.count; matched++) {
      const { indent, filled } = containers[matched];
      const spaces = spacesAt(text, at);
      if (indent < 0) {
        if (spaces > 3 || text[at + spaces] !== '>') break;
        at += spaces + 1;
        if (text[at] === ' ') at++;
      } else if (at + spaces === text.length) {
        // A blank line goes on in a list item; one that holds nothing yet then takes no more text.
        if (!filled) containers[matched].indent = Infinity;
        at += spaces;
      } else if (spaces >= indent) {
        at += indent;
      } else {
        break;
      }
    }
    if (matched === this.count) {
      if (this.leaf === 'fence') {
        if (closesFence(at === 0 ? text : text.slice(at), this.fence)) this.leaf = 'none';
        return true;
      }
      if (this.leaf === 'indentedCode' && (spacesAt(text, at) >= 4 || at + spacesAt(text, at) === text.length)) return false;
    }
    // Whether the line goes on in the paragraph's containers (an underline makes it a heading).
    let inParagraph = this.leaf === 'paragraph' && matched === this.count;
    // Then a list item interrupts it only if it holds text and counts from 1, in any container
    // the line opens too. The parser holds indented code, with the blank lines after it, to the
    // same rule.
    const interrupting = matched === this.count && (this.leaf === 'paragraph' || this.leaf === 'indentedCode');
    // The containers the line lies in, with those it opens.
    let inside = matched;
    for (;;) {
      const spaces = spacesAt(text, at);
      const first = at + spaces;
      if (first === text.length) break;
      if (spaces >= 4) {
        // Indented code cannot interrupt a paragraph.
        if (this.leaf === 'paragraph' && inside === matched) break;
        this.startBlock(inside);
        this.leaf = 'indentedCode';
        return false;
      }
      const character = text[first];
      if (character === '>') {
        if (inside >= MAX_CONTAINERS) break;
        this.startBlock(inside++);
        this.openContainer(-1);
        at = first + 1;
        if (text[at] === ' ') at++;
        inParagraph = false;
        continue;
      }
      if (!MAY_START_BLOCK.includes(character)) break;
      const rest = first === 0 ? text : text.slice(first);
      if (inParagraph && (character === '=' || character === '-') && SETEXT_UNDERLINE.test(rest)) {
        this.leaf = 'none';
        return false;
      }
      const opening = character === '`' || character === '~' ? openingFence(rest) : null;
      if (opening || (character === '#' && ATX_HEADING.test(rest)) || ('*-_'.includes(character) && THEMATIC_BREAK.test(rest))) {
        this.startBlock(inside);
        this.leaf = opening ? 'fence' : 'none';
        this.fence = opening ?? '';
        return opening !== null;
      }
      const marker = LIST_MARKER.exec(rest);
      if (!marker || inside >= MAX_CONTAINERS) break;
      const afterMarker = first + marker[0].length;
      const gap = spacesAt(text, afterMarker);
      const empty = afterMarker + gap === text.length;
      if (interrupting && (empty || (marker[1] !== undefined && Number(marker[1]) !== 1))) break;
      this.startBlock(inside++);
      // Content starts after one to four spaces; with five or more, after one, as indented code.
      const padding = empty || gap > 4 ? 1 : gap;
      this.openContainer(spaces + marker[0].length + padding);
      at = Math.min(afterMarker + padding, text.length);
      inParagraph = false;
    }
    const blank = at + spacesAt(text, at) === text.length;
    // Text in an open paragraph goes on in it, even where the line leaves out its containers.
    if (inside === matched && !blank && this.leaf === 'paragraph') return false;
    this.count = inside;
    this.leaf = blank ? 'none' : 'paragraph';
    if (!blank && inside > 0) containers[inside - 1].filled = true;
    return false;
  }
}
