import { markdownLanguage } from '@codemirror/lang-markdown';
import { TreeCursor } from '@lezer/common';
import { classHighlighter, highlightTree } from '@lezer/highlight';

// The editor highlights only the lines in sight. The highlighter is patched (patches/) to go
// straight to the first node in that range, where it stepped through every block before it:
// a keystroke at the end of a long note cost as much as the note's length. The patch must change
// only the cost, never the styles.

const PIECES = [
  '# Heading\n\n', '- item with *emphasis*\n  - nested `code`\n\n', '```js\nconst a = 1;\n```\n\n', '> quote **strong**\n\n',
  'a [link](https://example.com) in text\n\n', '| a | b |\n|---|---|\n| 1 | 2 |\n\n', 'Setext\n===\n\n', '    indented code\n\n',
];
const note = (blocks: number) => Array.from({ length: blocks }, (_, index) => PIECES[(index * 7) % PIECES.length]).join('');

function spans(text: string, from: number, to: number) {
  const out: string[] = [];
  highlightTree(markdownLanguage.parser.parse(text), classHighlighter, (start, end, classes) => out.push(`${start}-${end} ${classes}`), from, to);
  return out;
}

describe('highlighting a range', () => {
  it('styles every range as highlighting the whole note does', () => {
    const text = note(400);
    const whole = spans(text, 0, text.length).map((span) => {
      const [, start, end, classes] = /^(\d+)-(\d+) (.*)$/.exec(span)!;
      return { start: Number(start), end: Number(end), classes };
    });
    for (const [from, to] of [[0, 40], [1234, 1300], [text.length >> 1, (text.length >> 1) + 500], [text.length - 60, text.length]]) {
      const clipped = whole
        .filter(({ start, end }) => end > from && start < to)
        .map(({ start, end, classes }) => `${Math.max(start, from)}-${Math.min(end, to)} ${classes}`);
      expect(spans(text, from, to)).toEqual(clipped);
    }
  });

  it('does not step through the blocks before the range', () => {
    const text = note(20000);
    const tree = markdownLanguage.parser.parse(text);
    const nextSibling = vi.spyOn(TreeCursor.prototype, 'nextSibling');
    try {
      highlightTree(tree, classHighlighter, () => {}, text.length - 100, text.length);
      // Unpatched, one step per block before the range: about 20,000.
      expect(nextSibling.mock.calls.length).toBeLessThan(200);
    } finally {
      nextSibling.mockRestore();
    }
  });
});
