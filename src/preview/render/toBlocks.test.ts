/// <reference types="node" />
import { createMarkdownToBlocks, createWholeNoteToBlocks, splitSections } from './toBlocks';
import { runDifferential } from '../testing/differentialEdits';

// The renderer parses each text it renders from a file of its own: the texts rendered, in order.
const rendered = vi.hoisted(() => [] as string[]);
vi.mock('vfile', async (importOriginal) => {
  const { VFile } = await importOriginal<typeof import('vfile')>();
  class RecordedFile extends VFile {
    constructor(value?: ConstructorParameters<typeof VFile>[0]) {
      super(value);
      rendered.push(String(value));
    }
  }
  return { VFile: RecordedFile };
});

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

// Texts whose sections once rendered differently from the whole note.
const REPROS = [
  // A line separator in the info string ended the fence for the section cut.
  ['line separator after a fence', '```js\u2028\nconst a = 1;\n\nconst b = 2;\n```\n'],
  // The parser takes the line after indented code as interrupting it, and so refuses a list
  // numbered from 2 there; the section after the code must be parsed the same way.
  ['list numbered from 2 after indented code', '    code\n\n> 2. item\n'],
  ['indented code in a row', 'a\n\n    one\n\nb\n\n    two\n\n2. c\n\n    three\n\n2) d'],
  // Not after code whose first line leaves a quote or list item: the parser takes that line as
  // a lazy one of the container.
  ['list numbered from 2 after code that leaves a quote', '> ```\n    code\n\n> 2. item\n'],
  ['list numbered from 2 after code that leaves a list item', '100. ```\n    code\n\n> 2. item\n'],
  ['list numbered from 2 after code that leaves an empty list item', '*\n\n    code\n\n> 2. item\n'],
  // Only spaces and tabs may follow a closing fence.
  ['a no-break space after a closing fence', '```\na\n```\u00a0\n\nb\n```\n\nc'],
  // A fence closed at the margin instead of in its list item leaves the rest of the note open.
  ['a fence slip in a list item', '- step\n  ```sh\n  make\n```\n\nprose\n\n# after\n\nmore\n\n```\n\nlast'],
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
  it.each([...SECTIONED, ...REPROS, ...RENDERED_WHOLE])('%s: the same blocks as the whole note', (_case, markdown) => {
    expect(createMarkdownToBlocks(names)(markdown)).toEqual(whole(markdown));
  });

  it.each(SECTIONED)('%s: is cut into sections', (_case, markdown) => {
    expect(splitSections(markdown).length).toBeGreaterThan(1);
    expect(splitSections(markdown).join('')).toBe(markdown);
  });

  it('equals the whole render after every random edit (seeded)', () => {
    const steps = Number(process.env.PREVIEW_DIFFERENTIAL_STEPS ?? 10);
    const notes = Number(process.env.PREVIEW_DIFFERENTIAL_NOTES ?? 20);
    const { comparisons, divergences } = runDifferential({ seed: Number(process.env.PREVIEW_DIFFERENTIAL_SEED ?? 1), notes, steps });
    console.log(`differential: ${comparisons} comparisons, ${divergences.length} divergences`);
    expect(divergences.slice(0, 3)).toEqual([]);
  }, 600_000);
});

describe('typing far from code in quotes and list items', () => {
  // Two sections in a row, each ending in code inside a container.
  const PAIRS = [
    ['fences in block quotes', '> ```\n> a\n> ```\n\n> ```\n> b\n> ```\n\n'],
    ['fences in nested list items', '- a\n  - b\n    ```\n    x\n    ```\n\nq\n\n- a\n  - b\n    ```\n    y\n    ```\n\n'],
    ['indented code in block quotes', '>     a\n\n>     b\n\n'],
    ['tilde fences in nested quotes', '> > ~~~\n> > a\n> > ~~~~\n\n> > ~~~\n> > b\n> > ~~~~\n\n'],
    ['fences in list items in quotes', '> - ```\n>   a\n>   ```\n\n> 1. ```\n>    b\n>    ```\n\n'],
    ['fences after a wide list marker', '10. ```\n    a\n    ```\n\nq\n\n10. ```\n    b\n    ```\n\n'],
    ['indented code in list items', '- a\n\n      code\n\nq\n\n- b\n\n      code\n\n'],
  ];

  it.each(PAIRS.flatMap(([name, pair]) => [
    [name, 'before', pair],
    [name, 'after', pair],
  ]))('%s: a keystroke in the paragraph %s them renders only its own section', (_case, where, pair) => {
    const note = (paragraph: string) => (where === 'before' ? `${paragraph}\n\n${pair}c\n` : `p\n\n${pair}${paragraph}\n`);
    const toBlocks = createMarkdownToBlocks(names);
    toBlocks(note(where === 'before' ? 'p' : 'c'));
    rendered.length = 0;
    const edited = where === 'before' ? 'px' : 'cx';
    const blocks = toBlocks(note(edited));
    const sections = splitSections(note(edited));
    expect(rendered).toEqual([where === 'before' ? sections[0] : sections.at(-1)]);
    expect(blocks).toEqual(whole(note(edited)));
  });
});

describe('heading ids', () => {
  const ids = (markdown: string) =>
    whole(markdown).flatMap((block) => [...block.matchAll(/"id":"([^"]*)"/g)].map((match) => match[1]));

  it.each([
    ['a title', '# Setup', ['user-content-setup']],
    ['punctuation and case', '## Set up, *then* run!', ['user-content-set-up-then-run']],
    ['letters beyond ASCII', '# Café über', ['user-content-café-über']],
    ['repeated titles are numbered', '# A\n\n## A\n\n### A', ['user-content-a', 'user-content-a-1', 'user-content-a-2']],
    ['a title that repeats a numbered one', '# A\n\n# A\n\n# A-1', ['user-content-a', 'user-content-a-1', 'user-content-a-1-1']],
    ['code in a title', '# Run `make`', ['user-content-run-make']],
    ['a raw heading keeps its own id', '<h2 id="mine">T</h2>\n\n<h3>Raw</h3>', ['mine', 'user-content-raw']],
    ['an empty title', '#', ['user-content-']],
  ])('%s', (_case, markdown, expected) => {
    expect(ids(markdown)).toEqual(expected);
  });

  it('numbers repeated titles across sections as the whole note does', () => {
    const toBlocks = createMarkdownToBlocks(names);
    const note = '# A\n\ntext\n\n# A\n\nmore\n\n# A';
    expect(toBlocks(note)).toEqual(whole(note));
    const edited = note.replace('text', 'text\n\n# A');
    expect(toBlocks(edited)).toEqual(whole(edited));
  });
});
