// JavaScript's white space (`\s`, and what `trim` strips) is exactly the editor's set:
// U+0009–U+000D, U+0020, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF. Anything else, punctuation included, belongs to a word.
export function countWords(text: string): number {
  const stripped = text.trim();
  return stripped === '' ? 0 : stripped.split(/\s+/).length;
}
