import { scopeNoteStyle } from './noteStyles';

describe("a note's style sheet", () => {
  it.each([
    ['the document stands for the note', 'body{display:none} button{opacity:0}', '.nimbo-note{display:none} button{opacity:0}'],
    ['the root and its custom properties', ':root{--primary:red}', '.nimbo-note{--primary:red}'],
    ['a selector through the document', 'html body p{color:red}', '.nimbo-note p{color:red}'],
    ['a list of selectors, one with a comma inside', 'a, b:is(.c, .d){x:y}', 'a, b:is(.c, .d){x:y}'],
    // Inside the shadow root these see only the note's own elements.
    ['an attribute probe', 'input[value^="a"]{background:url(https://x/a)}', 'input[value^="a"]{background:url(https://x/a)}'],
    ['a probe inside a pseudo-class', '.p:where(body:has(aside [title^="S"]) *){x:y}', '.p:where(body:has(aside [title^="S"]) *){x:y}'],
    ['rules in a media query', '@media (min-width:1px){body p{x:y}}', '@media (min-width:1px){.nimbo-note p{x:y}}'],
    ['nested rules stay relative', 'div{& p{x:y}}', 'div{& p{x:y}}'],
    ['rules of the whole document are dropped', '@import url(a.css);@font-face{font-family:ui-sans-serif}@keyframes spin{to{x:y}}p{x:y}', 'p{x:y}'],
    ['an at-rule nested in a rule is dropped too', '.a{@scope (:host-context(body)) {b{x:y}} c:d}', '.a{ c:d}'],
    ['an unreadable sheet is dropped', 'p{x:y', ''],
  ])('%s', (_case, css, scoped) => {
    expect(scopeNoteStyle(css)).toBe(scoped);
  });

  // The host and its ancestors are the only things outside the shadow root a selector can test.
  it.each([
    ':host{display:none}',
    ':host(.nimbo-preview) p{x:y}',
    ':host-context(body:has(input[value^="a"])) p{x:y}',
    '.p:where(:host-context(aside [title^="S"]) *){x:y}',
    '.p:is(:not(:host)){x:y}',
    '.q{ :host-context(body) & {x:y} }',
    '.q{ & .r{ :HOST & {x:y} } }',
    '@media screen{@layer a{:host p{x:y}}}',
    ':\\68 ost-context(body) p{x:y}',
    ':ho\\st p{x:y}',
  ])('drops a rule that names the host: %s', (css) => {
    expect(scopeNoteStyle(`${css} .kept{x:y}`)).not.toMatch(/host|\\/i);
    expect(scopeNoteStyle(`${css} .kept{x:y}`)).toContain('.kept{x:y}');
  });
});
