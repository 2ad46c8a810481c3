import { markdownLanguage } from '@codemirror/lang-markdown';
import { Text } from '@codemirror/state';
import { IterMode, type Input, Tree, TreeFragment } from '@lezer/common';

// The editor re-parses the note after each keystroke from the previous tree's fragments. The
// Markdown parser is patched (patches/) so that this reuse takes whole subtrees from the start
// of the note on, instead of every block one by one: a keystroke near the end of a long note
// rebuilt the whole tree before. The patch must change only the cost, never the tree.

const parser = markdownLanguage.parser;

// As the editor feeds the parser: a line at a time.
function input(doc: Text): Input {
  return {
    length: doc.length,
    lineChunks: true,
    chunk: (pos) => {
      const line = doc.lineAt(pos);
      return pos === line.to ? '\n' : line.text.slice(pos - line.from);
    },
    read: (from, to) => doc.sliceString(from, to),
  };
}

const nodes = (tree: Tree) => {
  const out: string[] = [];
  tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
  return out;
};

function reparse(doc: Text, fragments: readonly TreeFragment[]): Tree {
  const parse = parser.startParse(input(doc), fragments);
  for (;;) {
    const tree = parse.advance();
    if (tree) return tree;
  }
}

const PIECES = [
  '# Heading\n', '\n', '- item\n', '  - nested\n', '- [ ] task\n', '```js\nconst a = 1;\n```\n', '> quote\n',
  'text with *emphasis* and `code`\n', '1. one\n', '    indented code\n', '| a | b |\n|---|---|\n| 1 | 2 |\n',
  '<div>\n', '---\n', 'a [link](https://example.com)\n', 'Setext\n===\n',
];

// A fixed seed, so a failure repeats.
function random(seed: number) {
  return (n: number) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };
}

function note(blocks: number, next: (n: number) => number): Text {
  let text = '';
  for (let i = 0; i < blocks; i++) text += PIECES[next(PIECES.length)];
  return Text.of(text.split('\n'));
}

describe('incremental Markdown parsing', () => {
  it.each([
    ['at the start', () => 0],
    ['in the middle', (length: number) => length >> 1],
    ['at the end', (length: number) => length],
    ['anywhere', (length: number, next: (n: number) => number) => next(length + 1)],
  ])('gives the tree a whole parse gives, after edits %s', (_, where) => {
    const next = random(7);
    let doc = note(1500, next);
    let fragments = TreeFragment.addTree(parser.parse(input(doc)));
    for (let i = 0; i < 60; i++) {
      const from = Math.min(where(doc.length, next), doc.length);
      const to = Math.min(doc.length, from + next(4));
      const insert = PIECES[next(PIECES.length)].slice(0, next(8));
      doc = doc.replace(from, to, Text.of(insert.split('\n')));
      fragments = TreeFragment.applyChanges(fragments, [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
      const tree = reparse(doc, fragments);
      expect(nodes(tree)).toEqual(nodes(parser.parse(input(doc))));
      fragments = TreeFragment.addTree(tree, fragments);
    }
  });

  it('builds few new nodes for a keystroke at the end of a long note', () => {
    const doc = note(20000, random(3));
    const old = parser.parse(input(doc));
    const kept = new Set<Tree>();
    for (const cursor = old.cursor(IterMode.IncludeAnonymous); cursor.next(); ) if (cursor.tree) kept.add(cursor.tree);

    const at = doc.length;
    const edited = doc.replace(at, at, Text.of(['x']));
    const tree = reparse(edited, TreeFragment.applyChanges(TreeFragment.addTree(old), [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]));
    let made = 0;
    for (const cursor = tree.cursor(IterMode.IncludeAnonymous); cursor.next(); ) if (cursor.tree && !kept.has(cursor.tree)) made++;
    // The nodes that group blocks: unpatched, the reuse builds them all again, as many as a
    // whole parse makes (about 1,500 here); patched, about an eighth of them.
    let grouping = 0;
    for (const cursor = parser.parse(input(edited)).cursor(IterMode.IncludeAnonymous); cursor.next(); ) if (cursor.type.isAnonymous) grouping++;
    expect(made).toBeLessThan(grouping / 4);
  });
});
