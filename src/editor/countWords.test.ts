import { Text } from '@codemirror/state';
import { countDocumentWords, countWords } from './countWords';

describe('countWords', () => {
  it.each([
    ['', 0],
    [' \n\t\r\n ', 0],
    ['one  two\nthree', 3],
    ['  leading and trailing  ', 3],
    ['# heading', 2],
    ['a-b,c.d', 1],
    ['😀 ok', 2],
  ])('%j has %i words', (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  const separators = [
    '\u0009', '\u000A', '\u000B', '\u000C', '\u000D', '\u0020', '\u00A0', '\u1680', '\u2000', '\u2005',
    '\u200A', '\u2028', '\u2029', '\u202F', '\u205F', '\u3000', '\uFEFF',
  ];
  it.each(separators.map((c) => [c.codePointAt(0)!.toString(16).padStart(4, '0'), c]))(
    'U+%s separates words and is stripped at the ends',
    (_code, separator) => {
      expect(countWords(`a${separator}b`)).toBe(2);
      expect(countWords(`${separator}a${separator}`)).toBe(1);
      expect(countWords(separator.repeat(3))).toBe(0);
    },
  );

  // Look-alikes outside the set belong to words.
  it.each([
    ['200b', '\u200B'],
    ['0085', '\u0085'],
    ['180e', '\u180E'],
    ['001f', '\u001F'],
  ])('U+%s joins words', (_code, joiner) => {
    expect(countWords(`a${joiner}b`)).toBe(1);
  });
});

it('counts as splitting the trimmed text at white space does', () => {
  const alphabet = ['a', 'é', '😀', '-', ' ', '\n', '\u00A0', '\u2003', '\u3000', '\u200B', '\uFEFF'];
  let seed = 1;
  const pick = () => alphabet[(seed = (seed * 48271) % 0x7fffffff) % alphabet.length];
  for (let n = 0; n < 500; n++) {
    const text = Array.from({ length: n % 40 }, pick).join('');
    const trimmed = text.trim();
    expect(countWords(text), JSON.stringify(text)).toBe(trimmed === '' ? 0 : trimmed.split(/\s+/).length);
  }
});

it("counts the editor's document as its whole text, through every edit", () => {
  const pieces = ['word ', 'two words\n', '\n', '\u00a0', 'x', '\r\n', '  '];
  let seed = 7;
  const next = (n: number) => (seed = (seed * 48271) % 0x7fffffff) % n;
  // Long enough to be held in many parts.
  let doc = Text.of(Array.from({ length: 3000 }, (_, index) => `line ${index} of the note`));
  for (let edit = 0; edit < 300; edit++) {
    const from = next(doc.length + 1);
    const to = Math.min(doc.length, from + next(40));
    doc = doc.replace(from, to, Text.of(pieces[next(pieces.length)].split(/\r?\n/)));
    expect(countDocumentWords(doc)).toBe(countWords(doc.toString()));
  }
});
