import GithubSlugger from 'github-slugger';
import type { Element, ElementContent, Root, RootContent } from 'hast';
import type { Node } from 'unist';
import { urlAttributes } from 'html-url-attributes';
import rehypeRaw from 'rehype-raw';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { EXIT, SKIP, visit } from 'unist-util-visit';
import { VFile } from 'vfile';
import { diffBlocks, type WorkerReply, type WorkerRequest } from './protocol';
import { imageSource, linkAddress } from './imageSource';
import { FenceTracker, isNestedTooDeep, openingFence } from '../../markdown';
import { limitPreviewText } from './previewLimits';
import { scopeNoteStyle } from './noteStyles';
import rehypeNoScript from './rehypeNoScript';
import remarkTagChips from './tagChips';

// The renderer's final pass: raw HTML that is left becomes text, the addresses it knows go
// through the URL filter, and style elements are confined to the preview. Positions are
// dropped, as nothing shown depends on them.
function finishTree(tree: Root) {
  visit(tree, (node, index, parent) => {
    delete node.position;
    if (node.type === 'raw' && parent && index !== undefined) {
      parent.children[index] = { type: 'text', value: node.value };
      return index;
    }
    if (node.type !== 'element') return;
    for (const [name, tagNames] of Object.entries(urlAttributes)) {
      if (Object.hasOwn(node.properties, name) && (tagNames === null || tagNames.includes(node.tagName))) {
        const address = String(node.properties[name] || '');
        node.properties[name] = node.tagName === 'img' && name === 'src' ? imageSource(address) : linkAddress(address);
      }
    }
    if (node.tagName === 'style') {
      node.children = [{ type: 'text', value: scopeNoteStyle(textOf(node)) }];
      return SKIP;
    }
  });
}

function textOf(node: ElementContent | Root): string {
  if (node.type === 'text') return node.value;
  return 'children' in node ? node.children.map((child) => textOf(child as ElementContent)).join('') : '';
}

// The HTML parser drops a line feed right after <pre>, and the raw-HTML step hands it the code's
// text as if it came right after: a fence's leading blank line is given one more to lose.
function keepLeadingLineFeed() {
  return (tree: Root) => {
    visit(tree, 'element', (pre) => {
      const code = pre.tagName === 'pre' ? pre.children[0] : undefined;
      const text = code?.type === 'element' && code.tagName === 'code' ? code.children[0] : undefined;
      if (text?.type === 'text' && text.value.startsWith('\n')) text.value = `\n${text.value}`;
    });
  };
}

const HEADING = /^h[1-6]$/;

// A top-level block of the rendered tree. Headings get their ids only once the whole note's
// headings are known (a repeated title is numbered), so blocks holding any stay trees until then.
type Block = { json: string } | { node: RootContent; headings: Element[] };

interface RenderedText {
  blocks: Block[];
  // Raw HTML and definitions reach across blocks, so a text holding any is rendered whole.
  reachesOut: boolean;
  // How the last block may reach into the next section: a code fence still open runs on into
  // it; after indented code the parser treats the next line as interrupting the code (and so
  // refuses a list numbered from 2 there).
  carry?: 'fence' | 'indentedCode';
}

const REACHING_NODES = new Set(['html', 'definition', 'footnoteDefinition']);
const SPACES_ONLY = /^[ \t]*$/;

function toBlock(node: RootContent): Block {
  const headings: Element[] = [];
  visit(node, 'element', (element) => {
    if (HEADING.test(element.tagName) && element.properties.id == null) headings.push(element);
  });
  return headings.length > 0 ? { node, headings } : { json: JSON.stringify(node) };
}

function createRenderer(builtInNames: ReadonlySet<string>): (markdown: string) => RenderedText {
  const processor = unified()
    .use(remarkParse)
    .use(remarkGfm)
    .use(remarkTagChips)
    .use(remarkRehype, { allowDangerousHtml: true })
    .use(keepLeadingLineFeed)
    .use(rehypeRaw)
    .use(rehypeNoScript, { builtInNames });
  return (markdown) => {
    const file = new VFile(markdown);
    const syntaxTree = processor.parse(file);
    let reachesOut = false;
    visit(syntaxTree, (node) => {
      if (!REACHING_NODES.has(node.type)) return;
      reachesOut = true;
      return EXIT;
    });
    let carry: RenderedText['carry'];
    const last = syntaxTree.children.at(-1);
    if (last?.type === 'code' && !openingFence(markdown.slice(last.position?.start.offset).split(/\r?\n/, 1)[0])) {
      if (!leavesContainer(markdown, last)) carry = 'indentedCode';
    } else if (last && goesOn(markdown, last)) {
      carry = 'fence';
    }
    const tree = processor.runSync(syntaxTree, file) as Root;
    finishTree(tree);
    return { blocks: tree.children.map(toBlock), reachesOut, carry };
  };
}

// Whether a fence in the last block may go on past its section: one whose closing line is not
// read in the block's own lines, container marks and all. Other code in a quote or list item
// ends with its container, as a cut (a blank line, then a line at the margin) ends them all.
function goesOn(markdown: string, block: Node): boolean {
  return scanned(markdown.slice(lineStart(markdown, block), block.position?.end.offset).split(/\r?\n/)).open;
}

// Whether a block's first line leaves a quote or list item that the lines before left open. The
// parser reads that line as a lazy one of the container, and after indented code begun there,
// reads the next line as after any other block.
function leavesContainer(markdown: string, block: Node): boolean {
  return scanned(markdown.slice(0, lineStart(markdown, block)).split(/\r?\n/).slice(0, -1)).depth > 0;
}

function lineStart(markdown: string, block: Node): number {
  return markdown.lastIndexOf('\n', (block.position?.start.offset ?? 0) - 1) + 1;
}

function scanned(lines: string[]): FenceTracker {
  const fences = new FenceTracker();
  for (const line of lines) fences.take(line);
  return fences;
}

// Cuts a note where one top-level block surely ends and the next begins: after a blank line,
// before a line at the margin that cannot carry on a list (no marker or digit first) and
// outside code fences. Each section then renders alone exactly as within the whole note,
// unless it holds raw HTML or definitions, which the renderer checks.
export function splitSections(markdown: string): string[] {
  // A lone carriage return ends a line too, which the line scan below would miss.
  if (/\r(?!\n)/.test(markdown)) return [markdown];
  const sections: string[] = [];
  let sectionStart = 0;
  let afterBlank = false;
  const fences = new FenceTracker();
  for (let lineStart = 0; lineStart < markdown.length; ) {
    const newline = markdown.indexOf('\n', lineStart);
    const lineEnd = newline === -1 ? markdown.length : newline;
    const line = markdown.slice(lineStart, lineEnd).replace(/\r$/, '');
    if (!fences.open && afterBlank && /^[^\s\d*+-]/.test(line)) {
      sections.push(markdown.slice(sectionStart, lineStart));
      sectionStart = lineStart;
    }
    fences.take(line);
    afterBlank = !fences.open && SPACES_ONLY.test(line);
    lineStart = lineEnd + 1;
  }
  sections.push(markdown.slice(sectionStart));
  return sections;
}

const BETWEEN_BLOCKS = JSON.stringify({ type: 'text', value: '\n' });
const INDENTED_CODE_STAND_IN = '    .\n\n';

// Numbers the note's headings in order as GitHub does, prefixed so that they cannot take a
// name of the document's, and turns every block into its JSON.
function finishBlocks(blocks: Block[]): string[] {
  const slugger = new GithubSlugger();
  return blocks.map((block) => {
    if ('json' in block) return block.json;
    for (const heading of block.headings) heading.properties.id = `user-content-${slugger.slug(textOf(heading))}`;
    return JSON.stringify(block.node);
  });
}

// Markdown to the rendered tree's top-level nodes, each as JSON: they cross from the worker as
// text, and a block whose text did not change is not drawn again.
export function createWholeNoteToBlocks(builtInNames: ReadonlySet<string>): (markdown: string) => string[] {
  const render = createRenderer(builtInNames);
  return (markdown) => finishBlocks(render(markdown).blocks);
}

// The same blocks as the whole note gives, but only the sections that changed since the last
// call are parsed again: typing in a long note parses a paragraph, not the note. A block that
// goes on into the next section is rendered with it; when it goes on further still (a fence
// closed at the margin instead of in its list item leaves the rest of the note open), the note
// is rendered whole once instead of again and again with every later section.
export function createMarkdownToBlocks(builtInNames: ReadonlySet<string>): (markdown: string) => string[] {
  const render = createRenderer(builtInNames);
  // The sections of the last two texts: the preview sends a long note's opening before the note.
  let rendered = new Map<string, RenderedText>();
  let before = new Map<string, RenderedText>();
  const keep = (next: Map<string, RenderedText>) => {
    before = rendered;
    rendered = next;
  };
  return (markdown) => {
    const sections = splitSections(markdown);
    const next = new Map<string, RenderedText>();
    const blocks: Block[] = [];
    const renderOnce = (text: string) => {
      const result = rendered.get(text) ?? before.get(text) ?? next.get(text) ?? render(text);
      next.set(text, result);
      return result;
    };
    // Behind a stand-in for the code, whose block and line break are dropped again.
    const renderBehindIndentedCode = (section: string): RenderedText => {
      const result = renderOnce(INDENTED_CODE_STAND_IN + section);
      return { ...result, blocks: result.blocks.slice(2) };
    };
    let open = '';
    let afterIndentedCode = false;
    for (const [index, section] of sections.entries()) {
      const result: RenderedText = afterIndentedCode ? renderBehindIndentedCode(section) : renderOnce(open + section);
      const runsOn = result.carry === 'fence' && index < sections.length - 1;
      if (result.reachesOut || (runsOn && (open !== '' || afterIndentedCode))) {
        keep(next);
        return finishBlocks(render(markdown).blocks);
      }
      if (runsOn) {
        open += section;
        continue;
      }
      open = '';
      afterIndentedCode = result.carry === 'indentedCode';
      if (blocks.length > 0 && result.blocks.length > 0) blocks.push({ json: BETWEEN_BLOCKS });
      blocks.push(...result.blocks);
    }
    keep(next);
    return finishBlocks(blocks);
  };
}

// The worker's side of the conversation: the first request names the built-ins, every later one
// is a text to render and gets the change of blocks, or the error, back under its id. A note
// nested too deeply to parse in good time is not parsed: it comes back as its plain text. Huge
// tables and the part of a note beyond the length limit are left out before that.
export function createWorkerHandler(): (request: WorkerRequest) => WorkerReply | undefined {
  let toBlocks: ((markdown: string) => string[]) | undefined;
  let sent: string[] = [];
  return (request) => {
    if ('builtInNames' in request) {
      toBlocks = createMarkdownToBlocks(new Set(request.builtInNames));
      return undefined;
    }
    try {
      const { markdown, tablesAsText, cut } = limitPreviewText(request.markdown);
      const tooDeep = isNestedTooDeep(markdown);
      const blocks = tooDeep ? [plainText(markdown)] : toBlocks!(markdown);
      const change = diffBlocks(sent, blocks);
      sent = blocks;
      return { id: request.id, change, notices: { tooDeep, tablesAsText, cut } };
    } catch (error) {
      return { id: request.id, error: String(error) };
    }
  };
}

function plainText(markdown: string): string {
  const code: Element = { type: 'element', tagName: 'code', properties: {}, children: [{ type: 'text', value: markdown }] };
  return JSON.stringify({ type: 'element', tagName: 'pre', properties: {}, children: [code] });
}
