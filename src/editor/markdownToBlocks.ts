import type { Root } from 'hast';
import { urlAttributes } from 'html-url-attributes';
import { defaultUrlTransform } from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { EXIT, visit } from 'unist-util-visit';
import { VFile } from 'vfile';
import { diffBlocks, type WorkerReply, type WorkerRequest } from './markdownProtocol';
import rehypeNoScript from './rehypeNoScript';

// The renderer's final pass: raw HTML that is left becomes text, and the addresses it knows
// go through the URL filter. Positions are dropped, as nothing shown depends on them.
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
        node.properties[name] = defaultUrlTransform(String(node.properties[name] || ''));
      }
    }
  });
}

// Markdown to the rendered tree's top-level nodes, each as JSON: they cross from the worker as
// text, and a block whose text did not change is not drawn again.
export function createWholeNoteToBlocks(builtInNames: ReadonlySet<string>): (markdown: string) => string[] {
  const render = createRenderer(builtInNames);
  return (markdown) => render(markdown).blocks;
}

interface RenderedText {
  blocks: string[];
  // Raw HTML and definitions reach across blocks, so a text holding any is rendered whole.
  reachesOut: boolean;
  // A code fence still open in the last block, which the text after it may close or end.
  endsInOpenFence: boolean;
}

const REACHING_NODES = new Set(['html', 'definition', 'footnoteDefinition']);
const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;

function createRenderer(builtInNames: ReadonlySet<string>): (markdown: string) => RenderedText {
  const processor = unified()
    .use(remarkParse)
    .use(remarkGfm)
    .use(remarkRehype, { allowDangerousHtml: true })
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
    let endsInOpenFence = false;
    const last = syntaxTree.children.at(-1);
    if (last) {
      visit(last, 'code', (code) => {
        if (!isOpenFence(markdown.slice(code.position?.start.offset, code.position?.end.offset))) return;
        endsInOpenFence = true;
        return EXIT;
      });
    }
    const tree = processor.runSync(syntaxTree, file) as Root;
    finishTree(tree);
    return { blocks: tree.children.map((node) => JSON.stringify(node)), reachesOut, endsInOpenFence };
  };
}

// Whether a line closes the fence that `opening` (its backticks or tildes) opened.
function closesFence(line: string, opening: string): boolean {
  const marker = FENCE.exec(line);
  return marker !== null && marker[2].trim() === '' && marker[1][0] === opening[0] && marker[1].length >= opening.length;
}

// Whether a fenced code block's source lacks its closing fence. Indented code is never open; a
// fence in a quote or a deep list, whose lines carry their container's marks, counts as open.
function isOpenFence(source: string): boolean {
  const lines = source.split(/\r?\n/);
  const opening = FENCE.exec(lines[0]);
  if (!opening) return false;
  return lines.length === 1 || !closesFence(lines[lines.length - 1], opening[1]);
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
  let fence: string | null = null;
  for (let lineStart = 0; lineStart < markdown.length; ) {
    const newline = markdown.indexOf('\n', lineStart);
    const lineEnd = newline === -1 ? markdown.length : newline;
    const line = markdown.slice(lineStart, lineEnd).replace(/\r$/, '');
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
    } else {
      if (afterBlank && /^[^\s\d*+-]/.test(line)) {
        sections.push(markdown.slice(sectionStart, lineStart));
        sectionStart = lineStart;
      }
      const marker = FENCE.exec(line);
      // An info string after backticks may not hold a backtick.
      if (marker && !(marker[1][0] === '`' && marker[2].includes('`'))) fence = marker[1];
    }
    afterBlank = fence === null && /^[ \t]*$/.test(line);
    lineStart = lineEnd + 1;
  }
  sections.push(markdown.slice(sectionStart));
  return sections;
}

const BETWEEN_BLOCKS = JSON.stringify({ type: 'text', value: '\n' });

// The same blocks as the whole note gives, but only the sections that changed since the last
// call are parsed again: typing in a long note parses a paragraph, not the note.
export function createMarkdownToBlocks(builtInNames: ReadonlySet<string>): (markdown: string) => string[] {
  const render = createRenderer(builtInNames);
  let rendered = new Map<string, RenderedText>();
  return (markdown) => {
    const sections = splitSections(markdown);
    const next = new Map<string, RenderedText>();
    const blocks: string[] = [];
    let open = '';
    for (const [index, section] of sections.entries()) {
      const text = open + section;
      const result = rendered.get(text) ?? next.get(text) ?? render(text);
      next.set(text, result);
      if (result.reachesOut) {
        rendered = next;
        return render(markdown).blocks;
      }
      // The fence runs on into the next section, which therefore renders with this one.
      if (result.endsInOpenFence && index < sections.length - 1) {
        open = text;
        continue;
      }
      open = '';
      if (blocks.length > 0 && result.blocks.length > 0) blocks.push(BETWEEN_BLOCKS);
      blocks.push(...result.blocks);
    }
    rendered = next;
    return blocks;
  };
}

// The worker's side of the conversation: the first request names the built-ins, every later one
// is a text to render and gets the change of blocks, or the error, back under its id.
export function createWorkerHandler(): (request: WorkerRequest) => WorkerReply | undefined {
  let toBlocks: ((markdown: string) => string[]) | undefined;
  let sent: string[] = [];
  return (request) => {
    if ('builtInNames' in request) {
      toBlocks = createMarkdownToBlocks(new Set(request.builtInNames));
      return undefined;
    }
    try {
      const blocks = toBlocks!(request.markdown);
      const change = diffBlocks(sent, blocks);
      sent = blocks;
      return { id: request.id, change };
    } catch (error) {
      return { id: request.id, error: String(error) };
    }
  };
}
