export interface Highlighted {
  before: string;
  match: string;
  after: string;
}

const LEAD = 40;

// One line of `text` around the first case-insensitive occurrence of `query`, split for drawing
// the match. A long line is cut before the match so that the match stays in view. Without a
// match, the first line that has text, whole.
export function highlight(text: string, query: string): Highlighted {
  const pattern = new RegExp(query.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&'), 'iu');
  const found = pattern.exec(text);
  if (!found) {
    const line = text.split('\n').find((candidate) => candidate.trim() !== '') ?? '';
    return { before: line, match: '', after: '' };
  }
  const start = found.index;
  const end = start + found[0].length;
  const lineStart = text.lastIndexOf('\n', start - 1) + 1;
  const lineEnd = text.indexOf('\n', end);
  const before = text.slice(lineStart, start);
  return {
    before: before.length > LEAD ? `…${before.slice(-LEAD)}` : before,
    match: found[0],
    after: text.slice(end, lineEnd === -1 ? undefined : lineEnd),
  };
}
