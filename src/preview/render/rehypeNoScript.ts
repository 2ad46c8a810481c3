import type { Element, Properties, Root } from 'hast';
import { SKIP, visit } from 'unist-util-visit';
import { imageSource, linkAddress } from './imageSource';

// Elements that run script or redirect the page whatever their attributes.
const DROPPED_ELEMENTS = new Set(['script', 'base', 'meta']);

// The HTML parser accepts tag names such as "script<b" that creating the element rejects, which
// would take the whole page down; such elements are replaced by their content. Only plain ASCII
// names are kept, a subset that every browser accepts.
const RENDERABLE_TAG_NAME = /^[A-Za-z][\w.:-]*$/;

// SVG animations can rewrite a link's address after every filter has run.
const ANIMATION_ELEMENTS = new Set(['animate', 'set', 'animatemotion', 'animatetransform']);

// Property names in lower case, because hast spells some differently in HTML and SVG
// (srcSet and srcset, codeBase and codebase).
const URL_PROPERTIES = new Set([
  'href',
  'xlinkhref',
  'src',
  'srcset',
  'action',
  'formaction',
  'data',
  'poster',
  'cite',
  'ping',
  'background',
  'codebase',
  'icon',
  'manifest',
  'itemid',
  'longdesc',
  'lowsrc',
  'dynsrc',
]);

function propertyValue(properties: Properties, lowerCaseName: string): unknown {
  const key = Object.keys(properties).find((name) => name.toLowerCase() === lowerCaseName);
  return key === undefined ? undefined : properties[key];
}

function animatesAddress(element: Element): boolean {
  if (!ANIMATION_ELEMENTS.has(element.tagName.toLowerCase())) return false;
  const target = String(propertyValue(element.properties, 'attributename') ?? '').trim().toLowerCase();
  // Any namespace prefix, xlink:href included.
  return target === 'href' || target.endsWith(':href');
}

function filterSrcset(value: string, transform: (address: string) => string): string {
  return value
    .split(',')
    .map((candidate) => candidate.trim())
    .filter((candidate) => transform(candidate.split(/\s+/)[0]) !== '')
    .join(', ');
}

function filterUrlProperty(name: string, value: unknown, transform: (address: string) => string): Properties[string] {
  if (Array.isArray(value)) return value.map((item) => transform(String(item))).filter((item) => item !== '');
  return name === 'srcset' ? filterSrcset(String(value), transform) : transform(String(value));
}

// Elements whose address is a picture to show: it follows the image rule, not the link rule.
const IMAGE_ELEMENTS = new Set(['img', 'source', 'image', 'feimage']);

// A named img, form, embed or object becomes a property of the document, and a named field one
// of its form, hiding the built-in of that name: <img name=createElement> takes React down.
function clobbersBuiltIn(lowerCaseName: string, value: unknown, builtInNames: ReadonlySet<string>): boolean {
  return (lowerCaseName === 'id' || lowerCaseName === 'name') && builtInNames.has(String(value));
}

function cleanProperties(tagName: string, properties: Properties, builtInNames: ReadonlySet<string>) {
  const transform = IMAGE_ELEMENTS.has(tagName.toLowerCase()) ? imageSource : linkAddress;
  for (const name of Object.keys(properties)) {
    const lowerCaseName = name.toLowerCase();
    if (
      lowerCaseName.startsWith('on') ||
      lowerCaseName === 'srcdoc' ||
      clobbersBuiltIn(lowerCaseName, properties[name], builtInNames)
    ) {
      delete properties[name];
    } else if (URL_PROPERTIES.has(lowerCaseName) && properties[name] != null) {
      properties[name] = filterUrlProperty(lowerCaseName, properties[name], transform);
    }
  }
}

// Raw HTML in a note is shown, never run: placed right after rehype-raw, this removes what
// could execute script or leave the page, applies the link filter to every address, not only
// to those react-markdown checks, drops names that would hide the document's built-ins, and
// unwraps elements that could not be created. `builtInNames` are the names of the document's
// and a form's own properties.
export default function rehypeNoScript({ builtInNames }: { builtInNames: ReadonlySet<string> }) {
  return (tree: Root) => {
    visit(tree, 'element', (element, index, parent) => {
      if (!parent || index === undefined) return;
      if (DROPPED_ELEMENTS.has(element.tagName.toLowerCase()) || animatesAddress(element)) {
        parent.children.splice(index, 1);
        return [SKIP, index];
      }
      if (!RENDERABLE_TAG_NAME.test(element.tagName)) {
        parent.children.splice(index, 1, ...element.children);
        return index;
      }
      cleanProperties(element.tagName, element.properties, builtInNames);
    });
  };
}
