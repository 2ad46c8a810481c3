import { createMarkdownToBlocks, createWholeNoteToBlocks, splitSections } from './markdownToBlocks';

const names = new Set(['createElement']);
const whole = createWholeNoteToBlocks(names);

const FENCES = [
  '```js\nconst a = 1;\n\nconst b = 2;\n```\n\nafter',
  '~~~\n```\n\ninside\n~~~~\n\nafter',
  'text\n\n```\nnever closed\n\nstill code',
  '````\n```\n\nstill code\n````\n\nafter',
  // A fence in a list item closes with the item; the chunker takes it for a top-level one.
  '1. item\n   ```\n   code\n\nnext para\n```\ncode\n\nmore\n```\n\nend',
  '``` a`b\n\nnot a fence',
];

const SECTIONED = [
  ['blocks of every kind', '# Title\n\nSome **bold** and `code`.\n\n> a quote\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n\n---\n\n- [ ] task\n- [x] done\n'],
  ['loose lists stay whole', '- a\n\n- b\n\npara\n\n- c\n\n1. one\n\n2. two\n\ntext'],
  ['quotes apart', '> a\n\n> b\n\nc'],
  ['indented code', '    a\n\n    b\n\nc\n\n\tcode\n\nd'],
  ['setext headings and rules', 'Title\n===\n\nx\n\n---\n\ny\n\n***\n\nz'],
  ['Windows line endings', 'a\r\n\r\nb\r\n\r\n```\r\nx\r\n\r\ny\r\n```\r\n\r\nz'],
  ['leading blank lines', '\n\n\na\n\nb'],
  ...FENCES.map((text, index) => [`fence ${index + 1}`, text]),
];

const RENDERED_WHOLE = [
  ['raw HTML around Markdown', '<div>\n\n**bold**\n\n</div>\n\nafter'],
  ['a comment over blank lines', '<!--\n\nhidden\n\n-->\n\nshown'],
  ['a link definition after its use', '[x]\n\ntext\n\n[x]: https://example.com'],
  ['footnotes', 'a[^1]\n\nb\n\n[^1]: the note'],
  ['lone carriage returns', 'a\r\rb\r\r```\r\rc'],
  ['nothing', ''],
  ['blank lines only', '\n\n  \n'],
];

describe('rendering a note by sections', () => {
  it.each([...SECTIONED, ...RENDERED_WHOLE])('%s: the same blocks as the whole note', (_case, markdown) => {
    expect(createMarkdownToBlocks(names)(markdown)).toEqual(whole(markdown));
  });

  it.each(SECTIONED)('%s: is cut into sections', (_case, markdown) => {
    expect(splitSections(markdown).length).toBeGreaterThan(1);
    expect(splitSections(markdown).join('')).toBe(markdown);
  });

  it('follows random edits to a note, section cache and all', () => {
    // A fixed seed keeps a failure reproducible.
    let seed = 7;
    const random = (below: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % below;
    };
    const toBlocks = createMarkdownToBlocks(names);
    const pieces = ['\n', '\n\n', '```', '~~~', '- ', '> ', '1. ', '    ', '\t', '===', '---', '# ', 'word', '|', '`'];
    let markdown = [...SECTIONED.map(([, text]) => text), ...FENCES].join('\n\n');
    for (let step = 0; step < 300; step++) {
      const at = random(markdown.length + 1);
      markdown = random(4) === 0
        ? markdown.slice(0, at) + markdown.slice(at + 1 + random(20))
        : markdown.slice(0, at) + pieces[random(pieces.length)] + markdown.slice(at);
      expect(toBlocks(markdown), `after step ${step}`).toEqual(whole(markdown));
    }
  });
});
