import type { Nodes, PhrasingContent, Root, Text } from 'mdast';
import type { VFile } from 'vfile';
import { SKIP, visit } from 'unist-util-visit';
import { findTags, type TagMark } from '../../markdown';

// Drawn with the theme's colours, so light and dark follow.
export const TAG_CHIP_CLASS =
  'nimbo-tag mx-px cursor-pointer rounded-full bg-(--secondary-container) px-1.5 py-px align-baseline text-[0.9em] font-medium text-(--on-secondary-container) hover:bg-(--primary-container) hover:text-(--on-primary-container)';

// Where nothing is a tag in the preview: the rule leaves out code and addresses already, and a
// chip inside a link would be a button in a link.
const NO_CHIPS = new Set(['code', 'inlineCode', 'html', 'link', 'linkReference', 'definition']);

// A text node drawn as a button holding its text.
function chip(mark: TagMark, text: string): Text {
  return {
    type: 'text',
    value: text,
    data: { hName: 'button', hProperties: { type: 'button', className: TAG_CHIP_CLASS.split(' '), dataTag: mark.tag } },
  };
}

// The first mark at or past `offset`.
function firstFrom(marks: TagMark[], offset: number): number {
  let low = 0;
  let high = marks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (marks[middle].start < offset) low = middle + 1;
    else high = middle;
  }
  return low;
}

// A text node cut around its tags. Where the node's value is its source (no escapes or entities
// in it), a tag stands at its own offset; otherwise it is looked for in order.
function withChips(node: Text, source: string, start: number, marks: TagMark[]): PhrasingContent[] {
  const plain = source.slice(start, node.position!.end.offset) === node.value;
  const pieces: PhrasingContent[] = [];
  let from = 0;
  for (const mark of marks) {
    const written = source.slice(mark.start, mark.end);
    const at = plain ? mark.start - start : node.value.indexOf(written, from);
    if (at < from) continue;
    if (at > from) pieces.push({ type: 'text', value: node.value.slice(from, at) });
    pieces.push(chip(mark, written));
    from = at + written.length;
  }
  if (from < node.value.length) pieces.push({ type: 'text', value: node.value.slice(from) });
  return pieces;
}

// Draws the text's tags, by the one rule the index uses, as chips that show the tag's notes.
export default function remarkTagChips() {
  return (tree: Root, file: VFile) => {
    const source = String(file.value);
    if (!source.includes('#')) return;
    const marks = findTags(source);
    if (marks.length === 0) return;
    visit(tree, (node: Nodes, index, parent) => {
      if (NO_CHIPS.has(node.type)) return SKIP;
      if (node.type !== 'text' || !parent || index === undefined || !node.position) return;
      const start = node.position.start.offset!;
      const end = node.position.end.offset!;
      const first = firstFrom(marks, start);
      let last = first;
      while (last < marks.length && marks[last].end <= end) last++;
      if (last === first) return;
      const pieces = withChips(node, source, start, marks.slice(first, last));
      parent.children.splice(index, 1, ...pieces);
      return [SKIP, index + pieces.length];
    });
  };
}
