import type { Text } from '@codemirror/state';

// JavaScript's white space (`\s`, and what `trim` strips) is exactly the editor's set:
// U+0009–U+000D, U+0020, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF. Anything else, punctuation included, belongs to a word.
function isWhiteSpace(code: number): boolean {
  if (code > 0x20 && code < 0xa0) return false;
  return (
    (code >= 0x09 && code <= 0x0d) ||
    code === 0x20 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

// One pass without splitting the text: a long note is counted on every keystroke.
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const white = isWhiteSpace(text.charCodeAt(i));
    if (!white && !inWord) words++;
    inWord = !white;
  }
  return words;
}

// A word never crosses a line break, and the editor's document shares the parts an edit left
// alone with the document before it: each part is counted once, so a keystroke recounts a few
// lines, not the whole note.
const wordsInPart = new WeakMap<Text, number>();

export function countDocumentWords(doc: Text): number {
  let words = wordsInPart.get(doc);
  if (words === undefined) {
    words = doc.children ? doc.children.reduce((sum, part) => sum + countDocumentWords(part), 0) : countWords(doc.sliceString(0));
    wordsInPart.set(doc, words);
  }
  return words;
}
