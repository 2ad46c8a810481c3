// The line break a note is edited with. A note whose breaks are all of one kind (LF, CR LF or a
// lone CR) keeps that kind, so what is saved is what was loaded and new lines match the old.
// A note with no break, or with mixed ones, is edited with LF: its other CRs stay characters of
// their lines, so the text still comes back byte for byte.
export function lineSeparatorOf(text: string): string {
  let kind: string | null = null;
  for (const [found] of text.matchAll(/\r\n|\r|\n/g)) {
    if (kind === null) kind = found;
    else if (found !== kind) return '\n';
  }
  return kind ?? '\n';
}
