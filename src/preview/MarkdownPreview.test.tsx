import { act, fireEvent, render, waitFor, within } from '@testing-library/react';
import i18n from 'i18next';
import { MarkdownPreview } from './MarkdownPreview';
import { MAX_PREVIEW_LENGTH } from './render/previewLimits';
import { setRemoteImages } from './remoteImages';
import { previewDrawn, previewRoot, renderPreview } from './testing/previewTesting';
import { SYNTAX_THEMES, type SyntaxThemeName } from './syntaxThemes';

// The first test also loads the parser, which takes seconds on a loaded machine.
vi.setConfig({ testTimeout: 40_000 });

// Queries inside the preview's shadow root.
const view = () => within(previewRoot());
const copyButtons = () => view().queryAllByTitle('editor.copyCode');
const badge = () => copyButtons()[0]?.previousElementSibling?.textContent;
const hexToRgb = (hex: string) => {
  const full = hex.length === 4 ? hex.replace(/[0-9a-f]/gi, (d) => d + d).slice(1) : hex.slice(1);
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
};

describe('code rule', () => {
  it.each([
    ['py fence', '```py\ndef f(): pass\n```', 'py', true],
    ['grammar names match as written', '```PY\ndef f(): pass\n```', 'PY', false],
    ['unknown language', '```foo\ndef f(): pass\n```', 'foo', false],
    ['language word stops at a hyphen', '```objective-c\nint x;\n```', 'objective', false],
    ['shell is an alias of bash', '```shell-session\necho "hi"\n```', 'shell', true],
  ])('%s', async (_case, markdown, language, highlighted) => {
    const container = await renderPreview(markdown);
    expect(badge()).toBe(language);
    expect(container.querySelectorAll('code .token').length > 0).toBe(highlighted);
    // Highlighted or not, the code sits in the themed block.
    expect(container.querySelector('code')!.parentElement!.style.backgroundColor).toBe(hexToRgb('#2E3440'));
  });

  it('draws a fence without a language as a plain code block with a copy button and no badge', async () => {
    const container = await renderPreview('```\nplain  text\n```');
    expect(copyButtons()).toHaveLength(1);
    expect(badge()).toBeUndefined();
    expect(container.querySelector('pre code')!.textContent).toBe('plain  text');
    expect(container.querySelectorAll('code .token')).toHaveLength(0);
  });

  it.each([
    ['leading blank lines', '```\n\nfirst\n```', '\nfirst'],
    ['two leading blank lines', '```py\n\n\nx = 1\n```', '\n\nx = 1'],
    ['indented code', '    a\n\n    b', 'a\n\nb'],
    ['only a blank line', '```\n\n```', ''],
  ])('shows and copies the code exactly: %s', async (_case, markdown, code) => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const container = await renderPreview(markdown);
    expect(container.querySelector('pre code')!.textContent).toBe(code);
    await act(async () => fireEvent.click(copyButtons()[0]));
    expect(writeText).toHaveBeenCalledWith(code);
  });

  it('turns a raw code element with a language class into a code block where it stands', async () => {
    const container = await renderPreview('<p>see <code class="language-py">x = 1</code></p>');
    expect(container.querySelector('p')).toContainElement(copyButtons()[0]);
    expect(badge()).toBe('py');
    expect(container.querySelectorAll('code .token').length).toBeGreaterThan(0);
  });

  it.each(
    SYNTAX_THEMES.map(({ name }) => name).map((name, i) => [
      name,
      ['#2E3440', '#1d1f21', '#2b2b2b', '#1d2021', '#2f2f2f', '#fafafa', '#fdf6e3', '#2d2d2d', '#1e1e1e'][i],
      ['#636f88', '#7C7C7C', '#808080', '#a89984', '#616161', '#aabfc9', '#93a1a1', '#999', '#6a9955'][i],
    ]),
  )('theme %s colours the block and its comments', async (theme, background, comment) => {
    const container = await renderPreview('```js\n// note\nlet a = 1\n```', theme as SyntaxThemeName);
    expect(container.querySelector('code')!.parentElement!.style.backgroundColor).toBe(hexToRgb(background));
    expect(view().getByText('// note')).toHaveStyle({ color: hexToRgb(comment) });
  });
});

describe('copying a code block', () => {
  const writeText = vi.fn();
  beforeEach(() => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    writeText.mockReset();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    ['with a final empty line', '```py\nx = 1\n\n```', 'x = 1\n'],
    ['without one', '```py\nx = 1\n```', 'x = 1'],
  ])('copies the text %s, shows it without the empty line', async (_case, markdown, copied) => {
    writeText.mockResolvedValue(undefined);
    const container = await renderPreview(markdown);
    expect(container.querySelector('code')!.textContent).toBe('x = 1');
    await act(async () => fireEvent.click(copyButtons()[0]));
    expect(writeText).toHaveBeenCalledWith(copied);
  });

  it('shows a check mark for 2 s after a copy', async () => {
    writeText.mockResolvedValue(undefined);
    await renderPreview('```foo\ncode\n```');
    vi.useFakeTimers();
    await act(async () => fireEvent.click(copyButtons()[0]));
    expect(copyButtons()[0].querySelector('.lucide-check')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1999));
    expect(copyButtons()[0].querySelector('.lucide-check')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(copyButtons()[0].querySelector('.lucide-check')).toBeNull();
  });

  it('reports a refused write on the console only', async () => {
    const refusal = new Error('denied');
    writeText.mockRejectedValue(refusal);
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    await renderPreview('```py\nx\n```');
    await act(async () => fireEvent.click(copyButtons()[0]));
    expect(consoleError).toHaveBeenCalledWith('Failed to copy text: ', refusal);
    expect(copyButtons()[0].querySelector('.lucide-check')).toBeNull();
  });
});

describe('URL filter', () => {
  it.each([
    ['https://example.com/a', 'https://example.com/a'],
    ['HTTP://EXAMPLE.COM', 'HTTP://EXAMPLE.COM'],
    ['mailto:me@example.com', 'mailto:me@example.com'],
    ['irc://irc.example.net', 'irc://irc.example.net'],
    ['ircs://irc.example.net', 'ircs://irc.example.net'],
    ['xmpp:me@example.com', 'xmpp:me@example.com'],
    ['notes/a.md', 'notes/a.md'],
    ['#part:two', '#part:two'],
    ['?q=a:b', '?q=a:b'],
    ['dir/x:y', 'dir/x:y'],
    ['javascript:alert(1)', ''],
    ['JavaScript:alert(1)', ''],
    ['vbscript:msgbox', ''],
    ['data:text/html,x', ''],
    ['file:///etc/passwd', ''],
    ['ftp://example.com', ''],
    ['nimbo://localhost/', ''],
  ])('%s becomes %j', async (address, expected) => {
    await renderPreview(`[link](<${address}>)`);
    expect(view().getByText('link')).toHaveAttribute('href', expected);
  });
});

describe('GitHub Flavored Markdown', () => {
  it('draws task items as disabled checkboxes ticked as in the source, keeping their own classes', async () => {
    const container = await renderPreview('- [x] done\n- [ ] open');
    const [done, open] = view().getAllByRole('checkbox');
    expect(done).toBeChecked();
    expect(open).not.toBeChecked();
    expect(done).toBeDisabled();
    expect(open).toBeDisabled();
    expect(container.querySelector('ul')).toHaveAttribute('class', 'contains-task-list');
    expect(container.querySelector('li')).toHaveAttribute('class', 'task-list-item');
  });

  it('strikes text between one or two tildes, not three', async () => {
    const container = await renderPreview('a ~one~ b ~~two~~ c ~~~three~~~');
    expect([...container.querySelectorAll('del')].map((d) => d.textContent)).toEqual(['one', 'two']);
    expect(container.textContent).toContain('~~~three~~~');
  });

  it('aligns header and body cells as the column says, headers left otherwise', async () => {
    await renderPreview('| left | mid |\n|---|:-:|\n| 1 | 2 |');
    expect(view().getByText('mid')).toHaveStyle({ textAlign: 'center' });
    expect(view().getByText('2')).toHaveStyle({ textAlign: 'center' });
    expect(view().getByText('left')).toHaveClass('text-left');
    expect(view().getByText('left')).not.toHaveAttribute('style');
  });

  it('draws every row of a table too large to draw at once, in order', async () => {
    const row = (cell: (column: number) => string) => `| ${Array.from({ length: 30 }, (_, column) => cell(column)).join(' | ')} |`;
    const rows = Array.from({ length: 80 }, (_, r) => row((column) => `${r}.${column}`));
    const container = await renderPreview([row((column) => `h${column}`), row(() => '-'), ...rows].join('\n'));
    await waitFor(() => expect(container.querySelectorAll('tbody tr')).toHaveLength(80), { timeout: 30_000 });
    expect([...container.querySelectorAll('tbody tr')].map((tr) => tr.firstElementChild!.textContent)).toEqual(
      rows.map((_, r) => `${r}.0`),
    );
    expect(container.querySelectorAll('thead th')).toHaveLength(30);
  });

  it('gathers footnotes under a hidden heading with labelled back-links', async () => {
    const container = await renderPreview('Text[^n]\n\n[^n]: The note.');
    const reference = container.querySelector('sup a')!;
    expect(reference).toHaveAttribute('href', '#user-content-fn-n');
    expect(container.querySelector('#user-content-fn-n')).toHaveTextContent('The note.');
    expect(view().getByText('Footnotes')).toHaveClass('sr-only');
    expect(view().getByLabelText('Back to reference 1')).toHaveAttribute('class', 'data-footnote-backref');
  });
});

it('lets an element with a class of its own keep it', async () => {
  const container = await renderPreview('<p class="mine">x</p>\n\nplain');
  expect(container.querySelector('p')).toHaveAttribute('class', 'mine');
  expect(view().getByText('plain')).toHaveClass('text-sm');
});

it('gives every heading level a look of its own, h5 and h6 included', async () => {
  const container = await renderPreview('# 1\n## 2\n### 3\n#### 4\n##### 5\n###### 6');
  const looks = [...container.querySelectorAll('h1, h2, h3, h4, h5, h6')].map((heading) => heading.className);
  expect(new Set(looks).size).toBe(6);
  expect(container.querySelector('h5')).toHaveClass('font-bold');
});

describe('images', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  const ATTACHED = 'ab'.repeat(32);
  it.each([
    ['a PNG in the note', PNG, false, PNG],
    ['a WebP in the note', 'data:image/webp;base64,UklGRg==', false, 'data:image/webp;base64,UklGRg=='],
    ['an SVG in the note', 'data:image/svg+xml;base64,PHN2Zy8+', true, null],
    ['an https image when allowed', 'https://example.com/a.png', true, 'https://example.com/a.png'],
    ['an http image', 'http://example.com/a.png', true, null],
    ['a page asset', '/assets/index.js', true, null],
    ['a relative path', 'a.png', true, null],
    ['the page scheme', 'nimbo://localhost/logo.svg', true, null],
    ['an attached image, from the page origin', `attachment:${ATTACHED}`, false, `/attachments/${ATTACHED}`],
    ['a path to the attachments', `/attachments/${ATTACHED}`, false, null],
    ['a malformed attachment', `attachment:${ATTACHED}0`, false, null],
  ])('%s: shown from %j', async (_case, source, allowRemote, shown) => {
    if (allowRemote) localStorage.setItem('remoteImages', 'true');
    const container = await renderPreview(`![pic](<${source}>)\n\n<img src="${source}" alt="raw">`);
    for (const image of container.querySelectorAll('img')) {
      if (shown === null) expect(image).not.toHaveAttribute('src');
      else expect(image).toHaveAttribute('src', shown);
    }
    expect(container.querySelectorAll('img')).toHaveLength(2);
  });

  it('shows no https image while remote images are off, only its text, and shows it once they are on', async () => {
    const container = await renderPreview('![the chart](https://example.com/chart.png)\n\n<img srcset="https://example.com/b.png 2x" src="https://example.com/b.png" alt="raw">');
    expect(container.querySelector('img')).toBeNull();
    expect(view().getByRole('img', { name: 'the chart' })).toHaveTextContent('the chart');
    await act(() => setRemoteImages(true));
    expect(container.querySelector('img')).toHaveAttribute('src', 'https://example.com/chart.png');
    expect(container.querySelectorAll('img')).toHaveLength(2);
  });
});

describe('attachments', () => {
  const ID = 'cd'.repeat(32);

  it('shows an attached image no wider than the pane, whole over the window on a click until Escape', async () => {
    const container = await renderPreview(`![diagram.svg](attachment:${ID})`);
    const image = container.querySelector('img')!;
    expect(image).toHaveClass('max-w-full');
    fireEvent.click(image);
    const overlay = await within(document.body).findByRole('dialog', { name: 'attachments.image' });
    expect(overlay.querySelector('img')).toHaveAttribute('src', `/attachments/${ID}`);
    fireEvent.keyDown(overlay, { key: 'Escape' });
    await waitFor(() => expect(within(document.body).queryByRole('dialog')).toBeNull());
  });

  it('offers an attached file for saving under its link text, and follows no link', async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    window.__NIMBO__ = { invoke };
    try {
      const container = await renderPreview(`[Q3 report.pdf](attachment:${ID})`);
      const link = container.querySelector('a')!;
      expect(link).toHaveAttribute('href', `attachment:${ID}`);
      const click = new MouseEvent('click', { bubbles: true, cancelable: true });
      link.dispatchEvent(click);
      expect(click.defaultPrevented).toBe(true);
      expect(invoke).toHaveBeenCalledWith('save_attachment', { id: ID, fileName: 'Q3 report.pdf' });
    } finally {
      delete window.__NIMBO__;
    }
  });
});

describe('notes too large or too deep to draw whole', () => {
  const bigTable = [`| ${'h | '.repeat(200)}`, `| ${'- | '.repeat(200)}`, ...Array.from({ length: 60 }, (_, r) => `| ${`${r} | `.repeat(200)}`)].join('\n');
  it.each([
    ['nested too deeply: its text as plain code', `${'> '.repeat(5000)}deep`, 'editor.previewTooDeep', `${'> '.repeat(5000)}deep`, 'blockquote'],
    ['a table of 12,200 cells: its text as code', `before\n\n${bigTable}\n\nafter`, 'editor.previewTableAsText', bigTable, 'table'],
    ['too long: its opening only', `# start\n\n\`\`\`\n${'x'.repeat(MAX_PREVIEW_LENGTH)}\n\`\`\`\n\nthe end`, 'editor.previewTooLong', null, 'pre'],
  ])('%s, under a notice', async (_case, note, notice, code, absent) => {
    const container = await renderPreview(note);
    expect(view().getByRole('status')).toHaveTextContent(notice);
    if (code !== null) expect(container.querySelector('pre code')!.textContent).toBe(code);
    expect(container.querySelector(absent)).toBeNull();
  });

  it('keeps the rest of a note whose table is drawn as text, whatever language the system names', async () => {
    // "C", as detected from a plain environment, is no language the number formatter knows.
    await i18n.changeLanguage('C');
    onTestFinished(() => void i18n.changeLanguage('en'));
    const container = await renderPreview(`# start\n\n${bigTable}\n\n| a |\n| - |\n| small |\n\nthe end`);
    expect(view().getByRole('heading', { name: 'start' })).toBeInTheDocument();
    expect(view().getByText('the end')).toBeInTheDocument();
    expect(container.querySelectorAll('table')).toHaveLength(1);
    expect(container.querySelector('td')).toHaveTextContent('small');
    expect(view().getByRole('status')).toHaveTextContent('editor.previewTableAsText');
  });
});

describe("a note's style sheet", () => {
  afterEach(() => document.head.querySelectorAll('style').forEach((style) => style.remove()));

  it('stays in the shadow root with the note, which also takes the page\'s own look in a layer of its own', async () => {
    const page = document.head.appendChild(document.createElement('style'));
    page.textContent = '.page-look{color:red}';
    const note = await renderPreview('<style>.p:where(body:has(aside) *){x:y} :host{display:none}</style>\n\ntext');
    expect(note.querySelector('style')!.textContent).toBe('.p:where(body:has(aside) *){x:y}');
    expect(document.querySelectorAll('style')).toEqual(document.head.querySelectorAll('style'));
    const adopted = (note.getRootNode() as ShadowRoot).adoptedStyleSheets;
    expect(adopted).toHaveLength(1);
    expect(adopted[0].cssRules[0].cssText).toMatch(/^@layer nimbo-page \{\s*\.page-look \{ color: red; \}\s*\}$/);
  });
});

describe('links to headings', () => {
  const scrollIntoView = vi.fn();
  beforeEach(() => {
    Element.prototype.scrollIntoView = scrollIntoView;
    scrollIntoView.mockReset();
  });
  afterEach(() => {
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it('scroll to the heading of their slug, within the preview', async () => {
    const note = await renderPreview('[see](#set-up)\n\n## Set up!');
    // Found without roles: jsdom keeps the hiding style of the test before in its style cache.
    expect(fireEvent.click(note.querySelector('a')!)).toBe(false);
    expect(scrollIntoView.mock.contexts).toEqual([note.querySelector('#user-content-set-up')]);
  });

  it('followed before the heading is drawn, scroll to it once it is', async () => {
    // Long enough for its opening to be parsed first.
    const text = ['[end](#the-end)', ...Array.from({ length: 1000 }, (_, index) => `paragraph ${index} with a few more words`), '## The end'].join('\n\n');
    const { container } = render(<MarkdownPreview content={text} syntaxTheme="nord" />);
    await waitFor(() => expect(previewRoot(container).querySelector('a')).not.toBeNull(), { timeout: 30_000 });
    expect(container.querySelector('[aria-busy="true"]')).not.toBeNull();
    expect(previewRoot(container).querySelector('#user-content-the-end')).toBeNull();
    expect(fireEvent.click(previewRoot(container).querySelector('a')!)).toBe(false);
    await waitFor(() => expect(scrollIntoView).toHaveBeenCalled(), { timeout: 20_000 });
    expect(scrollIntoView.mock.contexts).toEqual([previewRoot(container).querySelector('#user-content-the-end')]);
  });
});

describe('tag chips', () => {
  it('show their tag’s notes on a click, and a link beside them is still a link', async () => {
    const onTagClick = vi.fn();
    const { container } = render(<MarkdownPreview content={'Plan #Todo, see [docs](#plan).\n\n# Plan'} syntaxTheme="nord" onTagClick={onTagClick} />);
    await previewDrawn(container);
    const chip = within(previewRoot(container)).getByRole('button', { name: '#Todo' });
    fireEvent.click(chip);
    expect(onTagClick).toHaveBeenCalledWith('todo');
    Element.prototype.scrollIntoView = vi.fn();
    expect(fireEvent.click(previewRoot(container).querySelector('a')!)).toBe(false);
    delete (Element.prototype as Partial<Element>).scrollIntoView;
    expect(onTagClick).toHaveBeenCalledTimes(1);
  });
});

describe('following the text', () => {
  
  it('shows the earlier text until the new one is parsed, then redraws only the blocks that changed', async () => {
    const { container, rerender } = render(<MarkdownPreview content={'# One\n\ntwo'} syntaxTheme="nord" />);
    await previewDrawn(container);
    const heading = previewRoot(container).querySelector('h1');

    rerender(<MarkdownPreview content={'# One\n\ntwo three'} syntaxTheme="nord" />);
    expect(container.querySelector('[aria-busy="true"]')).not.toBeNull();
    expect(view().getByText('two')).toBeInTheDocument();

    await previewDrawn(container);
    expect(view().getByText('two three')).toBeInTheDocument();
    expect(previewRoot(container).querySelector('h1')).toBe(heading);
  });

  it('keeps every other block when one is edited, inserted or removed', async () => {
    // Enough blocks for the list to be drawn in several groups.
    const paragraphs = Array.from({ length: 80 }, (_, index) => `paragraph ${index}`);
    const show = async (list: string[]) => {
      rerender(<MarkdownPreview content={list.join('\n\n')} syntaxTheme="nord" />);
      await waitFor(() => expect(previewRoot(container).textContent).toBe(list.join('\n')));
    };
    const { container, rerender } = render(<MarkdownPreview content={paragraphs.join('\n\n')} syntaxTheme="nord" />);
    await previewDrawn(container);
    const edited = view().getByText('paragraph 40');
    const last = view().getByText('paragraph 79');

    await show(paragraphs.map((text, index) => (index === 40 ? 'paragraph 40, edited' : text)));
    expect(view().getByText('paragraph 40, edited')).toBe(edited);
    await show(['new', ...paragraphs]);
    await show(paragraphs.slice(1));
    expect(view().getByText('paragraph 79')).toBe(last);
  });

  it('draws all of a long note, then all of another note with nothing of the first left', async () => {
    const note = (name: string) => Array.from({ length: 300 }, (_, index) => `${name} paragraph ${index} with some more words in it`).join('\n\n');
    const { container, rerender } = render(<MarkdownPreview content={note('first')} noteKey={1} syntaxTheme="nord" />);
    await waitFor(() => expect(previewRoot(container).querySelectorAll('p')).toHaveLength(300), { timeout: 20_000 });
    expect(container.querySelector('[aria-busy="false"]')).not.toBeNull();

    rerender(<MarkdownPreview content={note('second')} noteKey={2} syntaxTheme="nord" />);
    await waitFor(() => expect(previewRoot(container).querySelector('p:last-of-type')).toHaveTextContent('second paragraph 299'), { timeout: 20_000 });
    expect(previewRoot(container).querySelectorAll('p')).toHaveLength(300);
    expect(previewRoot(container).textContent).not.toContain('first');
  }, 60_000);

  it('redraws only the edited block when a long note is edited at its very start', async () => {
    const note = (title: string) =>
      [title, ...Array.from({ length: 300 }, (_, index) => `paragraph ${index} with some more words in it`)].join('\n\n');
    const { container, rerender } = render(<MarkdownPreview content={note('# Title')} noteKey={1} syntaxTheme="nord" />);
    await waitFor(() => expect(previewRoot(container).querySelectorAll('p')).toHaveLength(300), { timeout: 20_000 });
    const last = view().getByText('paragraph 299 with some more words in it');

    rerender(<MarkdownPreview content={note('# Title, edited')} noteKey={1} syntaxTheme="nord" />);
    await waitFor(() => expect(previewRoot(container).querySelector('h1')).toHaveTextContent('Title, edited'));
    expect(previewRoot(container).querySelectorAll('p')).toHaveLength(300);
    expect(view().getByText('paragraph 299 with some more words in it')).toBe(last);
  }, 60_000);

  it('ends with the last of several quick changes', async () => {
    const { container, rerender } = render(<MarkdownPreview content="a" syntaxTheme="nord" />);
    for (const content of ['ab', 'abc', 'abcd']) rerender(<MarkdownPreview content={content} syntaxTheme="nord" />);
    await previewDrawn(container);
    expect(previewRoot(container).textContent).toBe('abcd');
  });
});
