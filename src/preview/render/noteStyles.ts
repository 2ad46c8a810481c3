import postcss, { type Container, type Rule } from 'postcss';
import selectorParser from 'postcss-selector-parser';
import { NOTE_SCOPE_CLASS } from './noteScope';

// At-rules that only group style rules. Every other at-rule acts on the whole document (fonts,
// animation names, imported sheets, registered properties) or picks its own scoping root, and is
// dropped wherever it stands.
const GROUPING_AT_RULES = new Set(['media', 'supports', 'container', 'layer']);
// What a note means by the document: the note's own root element inside the shadow root stands
// in for it, where these would otherwise match nothing.
const DOCUMENT_SELECTORS = new Set([':root', 'html', 'body']);
// The only selectors that reach out of the shadow root: the host and its ancestors.
const HOST_SELECTORS = new Set([':host', ':host-context']);

// The browser reads `:\68 ost` as `:host`; the parser keeps names as written.
const unescape = (name: string) =>
  name.replace(/\\(?:([0-9a-f]{1,6})[ \t\n\r\f]?|([^\n\r\f]))/gi, (_, hex: string | undefined, character: string | undefined) =>
    hex === undefined ? character! : String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff) || 0xfffd),
  );

const isDocumentNode = (node: selectorParser.Node) =>
  (node.type === 'tag' && DOCUMENT_SELECTORS.has(node.value.toLowerCase())) ||
  (node.type === 'pseudo' && unescape(node.value).toLowerCase() === ':root');

// The last compound that names the document becomes the note's root, and what stands before it
// goes: nothing outside the note is there to match.
function mapDocument(selector: selectorParser.Selector) {
  const nodes = selector.nodes;
  let documentAt = -1;
  nodes.forEach((node, index) => {
    if (isDocumentNode(node)) documentAt = index;
  });
  if (documentAt === -1) return;
  let compoundStart = documentAt;
  while (compoundStart > 0 && nodes[compoundStart - 1].type !== 'combinator') compoundStart--;
  for (const node of nodes.slice(0, compoundStart)) node.remove();
  for (const node of selector.nodes.filter(isDocumentNode)) node.remove();
  selector.prepend(selectorParser.className({ value: NOTE_SCOPE_CLASS }));
}

function namesHost(selectors: selectorParser.Root): boolean {
  let found = false;
  selectors.walkPseudos((pseudo) => {
    if (HOST_SELECTORS.has(unescape(pseudo.value).toLowerCase())) found = true;
  });
  return found;
}

const mapDocumentSelectors = selectorParser((selectors) => {
  selectors.each(mapDocument);
});

// Rules at the top of the sheet or of its grouping rules; nested rules are relative to these.
function mapTopLevelRules(container: Container) {
  container.each((node) => {
    if (node.type === 'rule') (node as Rule).selector = mapDocumentSelectors.processSync((node as Rule).selector);
    else if (node.type === 'atrule' && node.nodes) mapTopLevelRules(node);
  });
}

// A note's style sheet, made fit for the shadow root that holds the note: rules that would
// style the host or test its ancestors are dropped, at any depth and inside any pseudo-class,
// and so are at-rules of the whole document. A sheet that cannot be read is dropped whole.
export function scopeNoteStyle(css: string): string {
  try {
    const root = postcss.parse(css);
    root.walkAtRules((rule) => {
      if (!GROUPING_AT_RULES.has(rule.name.toLowerCase())) rule.remove();
    });
    root.walkRules((rule) => {
      if (namesHost(selectorParser().astSync(rule.selector))) rule.remove();
    });
    mapTopLevelRules(root);
    return root.toString();
  } catch {
    return '';
  }
}
