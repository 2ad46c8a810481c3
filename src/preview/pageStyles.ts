// The page's own style sheets, for the shadow root that holds a note: they do not reach into it,
// and the preview is drawn with the page's classes. Theme colours need nothing more, as custom
// properties are inherited from the document's root.
//
// All of it goes in one layer, so that a note's own rules, which are unlayered, outrank the
// preview's look whatever their specificity, as they outrank a page's layered rules.
const PAGE_LAYER = 'nimbo-page';

let built: { sources: CSSStyleSheet[]; sheet: CSSStyleSheet } | undefined;

function rulesOf(sheet: CSSStyleSheet): string[] {
  try {
    return Array.from(sheet.cssRules, (rule) => rule.cssText);
  } catch {
    // A sheet from another origin cannot be read; the page has none of its own.
    return [];
  }
}

// Built again only when the document's sheets change (a development server swaps them).
export function pageStyleSheet(): CSSStyleSheet {
  const sources = Array.from(document.styleSheets);
  if (built && built.sources.length === sources.length && built.sources.every((source, index) => source === sources[index])) {
    return built.sheet;
  }
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(`@layer ${PAGE_LAYER} {\n${sources.flatMap(rulesOf).join('\n')}\n}`);
  built = { sources, sheet };
  return sheet;
}
