import { sortNotes, type NoteOrder } from './noteOrder';

describe('sortNotes', () => {
  const note = (id: number, title: string, date_modified: string, pinned = 0) => ({ id, title, folder_id: 1, date_modified, pinned });
  // As the database lists them: pinned first, then oldest first.
  const listed = [note(4, 'pinned', '2026-01-01 00:00:00', 1), note(1, 'beta', '2026-03-01 00:00:00'), note(2, 'Alpha', '2026-02-01 00:00:00'), note(3, 'alpha', '2026-03-01 00:00:00')];

  it.each<[NoteOrder | undefined, number[]]>([
    [undefined, [4, 1, 2, 3]],
    ['created', [4, 1, 2, 3]],
    ['title', [4, 3, 2, 1]],
    // Newest change first; a tie goes to the newer note.
    ['changed', [4, 3, 1, 2]],
  ])('by %s, pinned notes first', (order, ids) => {
    expect(sortNotes(listed, order).map((listedNote) => listedNote.id)).toEqual(ids);
  });
});
