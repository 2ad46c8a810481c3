import { sqliteFile, WORKSPACE_TABLES } from './testing/sqliteFile';
import { thinVersions } from './versions';

describe('thinVersions', () => {
  // Hours before now for each version of note 1, and whether it stays.
  const VERSIONS: [hoursAgo: number, kept: boolean][] = [
    // The last 24 hours: every one.
    [0.1, true],
    [0.2, true],
    [23.9, true],
    // Up to a week: the newest of each clock hour.
    [24.25, true], // 11:45 the day before
    [24.5, false], // 11:30, same hour
    [30.1, true],
    [167.5, true],
    // Older: the newest of each day.
    [24 * 9 + 1, true],
    [24 * 9 + 5, false],
    [24 * 9 + 6, true], // the other machine's text of a marked note
    [24 * 40, true],
  ];

  it('keeps every version of the last day, one an hour for a week, then one a day, note by note', async () => {
    const now = new Date('2026-06-15T12:00:00Z');
    const at = (hoursAgo: number) => new Date(now.getTime() - hoursAgo * 3600_000).toISOString().slice(0, 19).replace('T', ' ');
    const { db, rows } = sqliteFile(`${WORKSPACE_TABLES}
      INSERT INTO folders (name, date_created) VALUES ('f', '2026-01-01 00:00:00');
      INSERT INTO note (title, content, date_created, folder_id) VALUES ('a', '', '2026-01-01', 1), ('b', '', '2026-01-01', 1);
      INSERT INTO note_version (note_id, content, saved_at) VALUES
        ${VERSIONS.map(([hoursAgo], i) => `(1, 'v${i}', '${at(hoursAgo)}')`).join(', ')},
        (2, 'other note, same day as an older one', '${at(24 * 9 + 2)}');
      UPDATE note SET changed_elsewhere = 1, elsewhere_version = ${VERSIONS.findIndex(([hoursAgo]) => hoursAgo === 24 * 9 + 6) + 1} WHERE id = 1;`);

    await thinVersions(db, now);

    const kept = VERSIONS.flatMap(([, stays], i) => (stays ? [`v${i}`] : []));
    expect(rows('SELECT content FROM note_version WHERE note_id = 1 ORDER BY id').map((row) => row.content)).toEqual(kept);
    expect(rows('SELECT count(*) AS n FROM note_version WHERE note_id = 2')).toEqual([{ n: 1 }]);
  });
});
