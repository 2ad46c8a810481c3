import { newNoteFolder } from './workspaceState';

describe('newNoteFolder', () => {
  const folders = [
    { id: 4, name: 'Work' },
    { id: 2, name: 'Home' },
  ];

  it.each([
    ['the open note’s folder', folders, { folder_id: 2 }, 2],
    ['the first folder when no note is open', folders, null, 4],
    ['the first folder when the open note’s folder is gone', folders, { folder_id: 9 }, 4],
    ['nothing when there is no folder', [], null, null],
    ['nothing when there is no folder, whatever note is open', [], { folder_id: 2 }, null],
  ])('chooses %s', (_case, given, openNote, expected) => {
    expect(newNoteFolder(given, openNote)).toBe(expected);
  });
});
