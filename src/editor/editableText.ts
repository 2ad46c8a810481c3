// The note's text in an editable element, held as a column of blocks of a few lines each. The
// web view lays out a text from the changed point to its end on every edit, so one block holding
// a whole long note costs a keystroke near its top as much as laying out the whole note; with
// blocks, an edit lays out one block.
const LINES_PER_BLOCK = 16;

// A line break ending a block draws no line of its own: the web view ends a block's last line
// with one when a typed line break leaves the caret on an empty last line.
const dropFinalBreak = (text: string) => (text.endsWith('\n') ? text.slice(0, -1) : text);

const BLOCK_ELEMENTS = new Set(['DIV', 'P']);

// Text as drawn: block boundaries and <br> are line breaks, inline elements hold text. Parts are
// joined once at the end: appending to one growing string and looking at its end on each block
// would copy the note again for every block.
function readInto(parent: Node, parts: string[]) {
  const add = (part: string) => {
    if (part !== '') parts.push(part);
  };
  for (const child of parent.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      add((child as Text).data);
    } else if (child.nodeName === 'BR') {
      add('\n');
    } else if (BLOCK_ELEMENTS.has(child.nodeName)) {
      const last = parts.at(-1);
      if (last !== undefined && !last.endsWith('\n')) add('\n');
      add(dropFinalBreak(readBlock(child)));
      add('\n');
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      readInto(child, parts);
    }
  }
}

function readBlock(block: Node): string {
  const parts: string[] = [];
  readInto(block, parts);
  return parts.join('');
}

// Line breaks as a text area gives them: pasted CR LF and lone CR become LF.
const normaliseBreaks = (text: string) => (text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text);

export function readEditableText(root: HTMLElement): string {
  return normaliseBreaks(dropFinalBreak(readBlock(root)));
}

export function writeEditableText(root: HTMLElement, text: string) {
  const lines = normaliseBreaks(text).split('\n');
  const blocks: HTMLDivElement[] = [];
  for (let first = 0; first < lines.length; first += LINES_PER_BLOCK) {
    const block = root.ownerDocument.createElement('div');
    // The final break that readEditableText drops; it also gives an empty last line its height.
    block.textContent = `${lines.slice(first, first + LINES_PER_BLOCK).join('\n')}\n`;
    blocks.push(block);
  }
  root.replaceChildren(...blocks);
}
