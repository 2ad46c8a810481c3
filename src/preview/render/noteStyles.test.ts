import { scopeNoteStyle } from './noteStyles';

describe("a note's style sheet", () => {
  it.each([
    ['the document stands for the preview', 'body{display:none} button{opacity:0}', '.nimbo-note{display:none} .nimbo-note button{opacity:0}'],
    ['the root and its custom properties', ':root{--primary:red}', '.nimbo-note{--primary:red}'],
    ['a selector through the document', 'html body p{color:red}', '.nimbo-note p{color:red}'],
    ['a list of selectors, one with a comma inside', 'a, b:is(.c, .d){x:y}', '.nimbo-note a,.nimbo-note  b:is(.c, .d){x:y}'],
    // Attribute selectors reach only the note's own elements, never the app's fields.
    ['an attribute probe', 'input[value^="a"]{background:url(https://x/a)}', '.nimbo-note input[value^="a"]{background:url(https://x/a)}'],
    ['rules in a media query', '@media (min-width:1px){p{x:y}}', '@media (min-width:1px){.nimbo-note p{x:y}}'],
    ['nested rules stay relative', 'div{& p{x:y}}', '.nimbo-note div{& p{x:y}}'],
    ['rules of the whole document are dropped', '@import url(a.css);@font-face{font-family:ui-sans-serif}@keyframes spin{to{x:y}}p{x:y}', '.nimbo-note p{x:y}'],
    ['an unreadable sheet is dropped', 'p{x:y', ''],
  ])('%s', (_case, css, scoped) => {
    expect(scopeNoteStyle(css)).toBe(scoped);
  });
});
