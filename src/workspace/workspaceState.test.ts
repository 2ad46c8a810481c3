import { newNoteFolder, withNoteMoved, withNoteRenamed, withoutNote } from './workspaceState';

describe('newNoteFolder', () => {
  // Made first and later moved into Work, Old is not the panel's first folder.
  const folders = [
    { id: 1, name: 'Old', parent_id: 4 },
    { id: 4, name: 'Work', parent_id: null },
    { id: 2, name: 'Home', parent_id: null },
  ];

  it.each([
    ['the open note’s folder', folders, { folder_id: 2 }, 2],
    ['the open note’s folder inside another', folders, { folder_id: 1 }, 1],
    ['the first folder when no note is open', folders, null, 4],
    ['the first folder when the open note’s folder is gone', folders, { folder_id: 9 }, 4],
    ['nothing when there is no folder', [], null, null],
    ['nothing when there is no folder, whatever note is open', [], { folder_id: 2 }, null],
  ])('chooses %s', (_case, given, openNote, expected) => {
    expect(newNoteFolder(given, openNote)).toBe(expected);
  });
});

describe('applying a finished operation to the latest lists', () => {
  const summary = (id: number, folder_id: number, title = `Note ${id}`) => ({ id, title, folder_id });
  // Note 7 is listed under two folders to show which copies each change touches.
  const twice = () => ({ 1: [summary(6, 1), summary(7, 1, 'Old')], 2: [summary(7, 2, 'Old')] });

  it('renames only the first listed copy', () => {
    expect(withNoteRenamed(twice(), 7, 'New')).toEqual({ 1: [summary(6, 1), summary(7, 1, 'New')], 2: [summary(7, 2, 'Old')] });
  });

  it('deletes from the given folder only, and adds no entry for a folder without one', () => {
    expect(withoutNote(twice(), 2, 7)).toEqual({ 1: twice()[1], 2: [] });
    expect(withoutNote(twice(), 9, 6)).not.toHaveProperty('9');
  });

  const lists = () => ({ 1: [summary(2, 1), summary(5, 1), summary(9, 1)], 2: [summary(3, 2), summary(8, 2)] });
  it.each([
    ['between older and newer notes', 5, 2, { 1: [summary(2, 1), summary(9, 1)], 2: [summary(3, 2), summary(5, 2), summary(8, 2)] }],
    ['first, when it is the oldest', 2, 2, { 1: [summary(5, 1), summary(9, 1)], 2: [summary(2, 2), summary(3, 2), summary(8, 2)] }],
    ['last, when it is the newest', 9, 2, { 1: [summary(2, 1), summary(5, 1)], 2: [summary(3, 2), summary(8, 2), summary(9, 2)] }],
    ['into a folder created during this visit', 5, 4, { 1: [summary(2, 1), summary(9, 1)], 2: lists()[2], 4: [summary(5, 4)] }],
  ])('lists a moved note %s, oldest first', (_case, noteId, toFolder, expected) => {
    expect(withNoteMoved(lists(), noteId, toFolder)).toEqual(expected);
  });

  it('keeps pinned notes first: a moved note goes after them, a pinned one among them', () => {
    const pinned = (id: number, folder_id: number) => ({ ...summary(id, folder_id), pinned: 1 });
    const withPins = () => ({ 1: [pinned(6, 1), pinned(9, 1), summary(2, 1)], 2: [pinned(8, 2), summary(3, 2)] });
    expect(withNoteMoved(withPins(), 2, 2)[2]).toEqual([pinned(8, 2), summary(2, 2), summary(3, 2)]);
    expect(withNoteMoved(withPins(), 9, 2)[2]).toEqual([pinned(8, 2), pinned(9, 2), summary(3, 2)]);
  });
});
