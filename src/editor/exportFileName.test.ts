import { exportFileName } from './exportFileName';

describe('exportFileName', () => {
  it.each([
    ['Build notes', 'md', 'Build notes.md'],
    ['Build notes', 'txt', 'Build notes.txt'],
    ['a/b\\c:d*e?f"g<h>i|j', 'md', 'a-b-c-d-e-f-g-h-i-j.md'],
    ['tab\there\nand\r\nlines', 'txt', 'tab here and lines.txt'],
    ['ctrl\u0000\u0007\u007fchars', 'md', 'ctrl---chars.md'],
    ['  ..hidden..  ', 'txt', 'hidden.txt'],
    ['v1.2', 'md', 'v1.2.md'],
    ['', 'md', 'note.md'],
    ['   ', 'txt', 'note.txt'],
    ['...', 'md', 'note.md'],
    ['Café ☕ 📝', 'md', 'Café ☕ 📝.md'],
    ['Ü'.normalize('NFD'), 'txt', 'Ü.txt'],
  ] as const)('%j as %s gives %j', (title, extension, expected) => {
    expect(exportFileName(title, extension)).toBe(expected);
  });

  it('cuts a long title to at most 200 bytes without splitting a character', () => {
    const name = exportFileName('é'.repeat(150), 'md');
    const base = name.slice(0, -'.md'.length);
    expect(new TextEncoder().encode(base).length).toBe(200);
    expect(base).toBe('é'.repeat(100));
    expect(exportFileName('📝'.repeat(60), 'txt')).toBe(`${'📝'.repeat(50)}.txt`);
  });
});
