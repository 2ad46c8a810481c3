import { FenceTracker } from './fences';

// Tags as people write them on the platforms they know: `#word` in a note's text. One rule for
// the index and the preview, read line by line without a parser, so it costs little at each save
// of a long note.
//
// - A word holds letters (any script), digits, `-`, `_` and `/`; it starts with a letter, a
//   digit or `_`, holds at least one letter (`#123` and `#2024-01` are not tags), and a
//   trailing `/` is not part of it.
// - The `#` starts the tag: it follows the start of the line or a character that is neither part
//   of a word nor `#`, `&` (`&#x41;`) or `\` (an escaped `\#`). So `a#b`, `C#` and `##x` are not
//   tags, and neither is a heading's `# `.
// - Nothing in fenced or indented code, in code spans, in raw HTML tags and autolinks (`<...>`),
//   in links and images (`[text](address)`, `[text][label]`, `![alt](src)`), in link
//   definitions (`[label]: address`) or in bare addresses (`https://…`, `www.…`) is a tag: the
//   preview could not draw it as a chip there. A `[text]` alone is read as text. A code span,
//   HTML tag or link that runs over a line break is read as text.
// - Tags compare case-insensitively: each is kept in lower case (NFC).
export interface TagMark {
  tag: string;
  // Offsets in the text: the `#`, and just past the word.
  start: number;
  end: number;
}

const WORD = /[\p{L}\p{M}\p{N}_/-]+/uy;
const WORD_CHARACTER = /[\p{L}\p{M}\p{N}_/-]/u;
const LETTER = /\p{L}/u;
const STARTS_TAG = /[\p{L}\p{N}_]/uy;
const HTML_OR_AUTOLINK = /<(?:[A-Za-z][A-Za-z0-9+.-]*:[^\s<>]*|\/?[A-Za-z][^<>]*|!--.*?--|[!?][^<>]*)>/y;
const BARE_ADDRESS = /(?:[A-Za-z][A-Za-z0-9+.-]*:\/\/|www\.)[^\s<]*/y;
const DESTINATION_AFTER_LABEL = /\]:[ \t]*\S*/y;
const ASCII_LETTER = /[A-Za-z]/;
const NOT_BEFORE_TAG = '#&\\`';

function isTagCharacter(character: string | undefined): boolean {
  return character !== undefined && WORD_CHARACTER.test(character);
}

// The index past a link destination that opens with `(` at `at`, nested parentheses counted.
function pastDestination(line: string, at: number): number {
  let depth = 0;
  for (let index = at; index < line.length; index++) {
    const character = line[index];
    if (character === '\\') index++;
    else if (character === '(') depth++;
    else if (character === ')' && --depth === 0) return index + 1;
  }
  return at + 1;
}

// The index past the `]` that closes the bracket opening at `at`, nested brackets counted, or -1.
function closingBracket(line: string, at: number): number {
  let depth = 0;
  for (let index = at; index < line.length; index++) {
    const character = line[index];
    if (character === '\\') index++;
    else if (character === '[') depth++;
    else if (character === ']' && --depth === 0) return index;
  }
  return -1;
}

// The index past a link or image whose text opens with `[` at `at`, or -1 when none starts there.
function pastLink(line: string, at: number): number {
  const close = closingBracket(line, at);
  if (close === -1) return -1;
  if (line[close + 1] === '(') return pastDestination(line, close + 1);
  if (line[close + 1] === '[') {
    const labelEnd = line.indexOf(']', close + 2);
    return labelEnd === -1 ? -1 : labelEnd + 1;
  }
  return -1;
}

// The index past the code span whose opening run of backticks starts at `at`, or past that run
// alone when nothing closes it on the line.
function pastCodeSpan(line: string, at: number): number {
  let run = at;
  while (line[run] === '`') run++;
  const length = run - at;
  for (let close = line.indexOf('`', run); close !== -1; close = line.indexOf('`', close)) {
    let end = close;
    while (line[end] === '`') end++;
    if (end - close === length) return end;
    close = end;
  }
  return run;
}

function stickyMatch(pattern: RegExp, line: string, at: number): number {
  pattern.lastIndex = at;
  return pattern.test(line) ? pattern.lastIndex : at;
}

function tagsOfLine(line: string, offset: number, marks: TagMark[]) {
  for (let index = 0; index < line.length; ) {
    const character = line[index];
    let next = index + 1;
    if (character === '\\') next = index + 2;
    else if (character === '`') next = pastCodeSpan(line, index);
    else if (character === '<') next = Math.max(next, stickyMatch(HTML_OR_AUTOLINK, line, index));
    else if (character === '[') next = Math.max(next, pastLink(line, index));
    else if (character === ']' && line[index + 1] === '(') next = pastDestination(line, index + 1);
    else if (character === ']' && line[index + 1] === ':') next = Math.max(next, stickyMatch(DESTINATION_AFTER_LABEL, line, index));
    else if (ASCII_LETTER.test(character) && !isTagCharacter(line[index - 1]))
      next = Math.max(next, stickyMatch(BARE_ADDRESS, line, index));
    else if (character === '#') {
      const before = line[index - 1];
      STARTS_TAG.lastIndex = index + 1;
      if ((before === undefined || !(isTagCharacter(before) || NOT_BEFORE_TAG.includes(before))) && STARTS_TAG.test(line)) {
        WORD.lastIndex = index + 1;
        const word = WORD.exec(line)![0].replace(/\/+$/, '');
        if (LETTER.test(word)) marks.push({ tag: word.normalize('NFC').toLowerCase(), start: offset + index, end: offset + index + 1 + word.length });
        next = WORD.lastIndex;
      }
    }
    index = next;
  }
}

// Every tag written in the text, in order, with where it stands.
export function findTags(text: string): TagMark[] {
  const marks: TagMark[] = [];
  const fences = new FenceTracker();
  for (let lineStart = 0; lineStart <= text.length; ) {
    const newline = text.indexOf('\n', lineStart);
    const lineEnd = newline === -1 ? text.length : newline;
    const line = text.slice(lineStart, text[lineEnd - 1] === '\r' ? lineEnd - 1 : lineEnd);
    const inCode = fences.take(line) || fences.inIndentedCode;
    if (!inCode && line.includes('#')) tagsOfLine(line, lineStart, marks);
    lineStart = lineEnd + 1;
  }
  return marks;
}

// The note's distinct tags, sorted.
export function noteTags(text: string): string[] {
  return [...new Set(findTags(text).map((mark) => mark.tag))].sort();
}
