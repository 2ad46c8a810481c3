import type { Root } from 'hast';
import { urlAttributes } from 'html-url-attributes';
import { defaultUrlTransform } from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { visit } from 'unist-util-visit';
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
export function createMarkdownToBlocks(builtInNames: ReadonlySet<string>): (markdown: string) => string[] {
  const processor = unified()
    .use(remarkParse)
    .use(remarkGfm)
    .use(remarkRehype, { allowDangerousHtml: true })
    .use(rehypeRaw)
    .use(rehypeNoScript, { builtInNames });
  return (markdown) => {
    const file = new VFile(markdown);
    const tree = processor.runSync(processor.parse(file), file) as Root;
    finishTree(tree);
    return tree.children.map((node) => JSON.stringify(node));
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
