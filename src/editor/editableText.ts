// The note's text in an editable element, held as a column of blocks of a few lines each. The
// web view lays out a text from the changed point to its end on every edit, so one block holding
// a whole long note costs a keystroke near its top as much as laying out the whole note; with
// blocks, an edit lays out one block.
const LINES_PER_BLOCK = 16;

// A line break ending a block draws no line of its own: the web view ends a block's last line
// with one when a typed line break leaves the caret on an empty last line. Dropped before the
// parts are joined: slicing a long joined text would copy it once more.
function dropFinalBreak(parts: string[]) {
  const last = parts.at(-1);
  if (last?.endsWith('\n')) parts[parts.length - 1] = last.slice(0, -1);
}

const BLOCK_ELEMENTS = new Set(['DIV', 'P']);

// Line breaks as a text area gives them: pasted CR LF and lone CR become LF.
const normaliseBreaks = (text: string) => (text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text);

// Text as drawn: block boundaries and <br> are line breaks, inline elements hold text. Parts are
// joined once at the end: appending to one growing string and looking at its end on each block
// would copy the note again for every block.
function readInto(parent: Node, parts: string[], readBlockText: (block: Node) => string) {
  const add = (part: string) => {
    if (part !== '') parts.push(part);
  };
  for (const child of parent.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      add(normaliseBreaks((child as Text).data));
    } else if (child.nodeName === 'BR') {
      add('\n');
    } else if (BLOCK_ELEMENTS.has(child.nodeName)) {
      const last = parts.at(-1);
      if (last !== undefined && !last.endsWith('\n')) add('\n');
      add(readBlockText(child));
      add('\n');
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      readInto(child, parts, readBlockText);
    }
  }
}

function readBlock(block: Node): string {
  const parts: string[] = [];
  readInto(block, parts, readBlock);
  dropFinalBreak(parts);
  return parts.join('');
}

// A keystroke changes one block: the others' texts are kept from the last read until the web view
// changes something inside them.
interface BlockTexts {
  // Forgets the blocks changed since the last call.
  update: () => void;
  read: (block: Node) => string;
}

const blockTextsOf = new WeakMap<HTMLElement, BlockTexts>();

function blockTexts(root: HTMLElement): BlockTexts {
  const known = blockTextsOf.get(root);
  if (known) return known;
  const texts = new WeakMap<Node, string>();
  const forget = (records: MutationRecord[]) => {
    for (const { target } of records) {
      let node: Node | null = target;
      while (node && node.parentNode !== root) node = node.parentNode;
      if (node) texts.delete(node);
    }
  };
  // Changes reach the callback at the next microtask checkpoint unless a read takes them first.
  const changes = new MutationObserver(forget);
  changes.observe(root, { childList: true, characterData: true, subtree: true });
  const created: BlockTexts = {
    update: () => forget(changes.takeRecords()),
    read: (block) => {
      let text = texts.get(block);
      if (text === undefined) {
        text = readBlock(block);
        texts.set(block, text);
      }
      return text;
    },
  };
  blockTextsOf.set(root, created);
  return created;
}

// The text in parts that join into it: a keystroke needs its length, and joining a long note
// on every keystroke would copy all of it each time.
export function readEditableParts(root: HTMLElement): string[] {
  const blocks = blockTexts(root);
  blocks.update();
  const parts: string[] = [];
  readInto(root, parts, blocks.read);
  dropFinalBreak(parts);
  return parts;
}

export const readEditableText = (root: HTMLElement) => readEditableParts(root).join('');

// Enter in a block grown to twice the usual size starts a new block instead of a new line in
// it: every keystroke lays out its whole block, so a block keeping each line typed into it would
// slow typing down for as long as one writes. The web view's own command splits the block, so
// undo and redo still work, and the text reads the same as after a line break.
export function breakLineInNewBlock(root: HTMLElement): boolean {
  const selection = root.ownerDocument.getSelection();
  if (!selection?.rangeCount) return false;
  let block: Node | null = selection.getRangeAt(0).startContainer;
  while (block && block.parentNode !== root) block = block.parentNode;
  if (!block || (block.textContent ?? '').split('\n').length - 1 < 2 * LINES_PER_BLOCK) return false;
  return root.ownerDocument.execCommand('insertParagraph');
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
