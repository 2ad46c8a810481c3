import postcss, { type AtRule, type Container, type Rule } from 'postcss';
import selectorParser from 'postcss-selector-parser';
import { NOTE_SCOPE_CLASS } from './noteScope';

// At-rules that only group style rules, whose rules are scoped in place. Every other at-rule acts
// on the whole document (fonts, animation names, imported sheets, counters) and is dropped.
const GROUPING_AT_RULES = new Set(['media', 'supports', 'container', 'layer']);
// What a note means by the document: the preview stands in for it.
const DOCUMENT_SELECTORS = new Set([':root', 'html', 'body']);

const isDocumentNode = (node: selectorParser.Node) =>
  (node.type === 'tag' && DOCUMENT_SELECTORS.has(node.value.toLowerCase())) ||
  (node.type === 'pseudo' && node.value.toLowerCase() === ':root');

// Anchors one complex selector inside the preview. The last compound that names the document
// becomes the preview itself; without one, the selector matches only inside the preview.
function scopeSelector(selector: selectorParser.Selector) {
  const nodes = selector.nodes;
  let documentAt = -1;
  nodes.forEach((node, index) => {
    if (isDocumentNode(node)) documentAt = index;
  });
  const scope = selectorParser.className({ value: NOTE_SCOPE_CLASS });
  if (documentAt === -1) {
    selector.prepend(selectorParser.combinator({ value: ' ' }));
    selector.prepend(scope);
    return;
  }
  let compoundStart = documentAt;
  while (compoundStart > 0 && nodes[compoundStart - 1].type !== 'combinator') compoundStart--;
  for (const node of nodes.slice(0, compoundStart)) node.remove();
  for (const node of selector.nodes.filter(isDocumentNode)) node.remove();
  selector.prepend(scope);
}

const scopeSelectors = selectorParser((selectors) => {
  selectors.each(scopeSelector);
});

function scopeContainer(container: Container) {
  container.each((node) => {
    if (node.type === 'rule') {
      (node as Rule).selector = scopeSelectors.processSync((node as Rule).selector);
    } else if (node.type === 'atrule') {
      const rule = node as AtRule;
      if (GROUPING_AT_RULES.has(rule.name.toLowerCase())) {
        if (rule.nodes) scopeContainer(rule);
      } else {
        rule.remove();
      }
    }
  });
}

// A note's style sheet, rewritten so that it can style nothing outside the note's preview.
// A sheet that cannot be read is dropped whole.
export function scopeNoteStyle(css: string): string {
  try {
    const root = postcss.parse(css);
    scopeContainer(root);
    return root.toString();
  } catch {
    return '';
  }
}
