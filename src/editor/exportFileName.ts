// Longest base name in UTF-8 bytes: file systems take 255, and the extension needs room.
const MAX_BASE_BYTES = 200;
const FALLBACK = 'note';

// Characters no common file system takes in a name, and control characters.
// eslint-disable-next-line no-control-regex
const UNSAFE = /[/\\:*?"<>|\u0000-\u001f\u007f]/g;

function truncateToBytes(text: string, maxBytes: number): string {
  const encoder = new TextEncoder();
  let kept = '';
  let bytes = 0;
  for (const character of text) {
    bytes += encoder.encode(character).length;
    if (bytes > maxBytes) break;
    kept += character;
  }
  return kept;
}

// A note's title made into a file name the save dialog can suggest: runs of white space become
// one space, other unsafe characters dashes, and no leading or trailing dot or space is kept.
export function exportFileName(title: string, extension: 'md' | 'txt'): string {
  const cleaned = title
    .normalize('NFC')
    .replace(/\s+/g, ' ')
    .replace(UNSAFE, '-')
    .replace(/^[\s.]+|[\s.]+$/g, '');
  const base = truncateToBytes(cleaned, MAX_BASE_BYTES).replace(/[\s.]+$/, '') || FALLBACK;
  return `${base}.${extension}`;
}
