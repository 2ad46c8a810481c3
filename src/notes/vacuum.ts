import type { SqlDatabase } from './sqlDatabase';

export type DeletionKind = 'notes' | 'folders';

export const VACUUM_THRESHOLDS = { NOTES: 10, FOLDERS: 4 } as const;

// Deletions since the page started or the file was last compacted. Never stored:
// a reload starts counting again.
export const deletionCounters: Record<DeletionKind, number> = { notes: 0, folders: 0 };

export function resetDeletionCounters() {
  deletionCounters.notes = 0;
  deletionCounters.folders = 0;
}

// Compacts the file after enough deletions. A failed VACUUM keeps the counts,
// so the next deletion of either kind tries again.
export async function vacuumIfDue(db: SqlDatabase, kind: DeletionKind): Promise<void> {
  deletionCounters[kind] += 1;
  if (deletionCounters.notes < VACUUM_THRESHOLDS.NOTES && deletionCounters.folders < VACUUM_THRESHOLDS.FOLDERS) return;
  try {
    console.log('Running VACUUM due to threshold reached');
    await db.execute('VACUUM');
    console.log('VACUUM completed successfully');
    resetDeletionCounters();
  } catch (error) {
    console.error('Failed to execute VACUUM:', error);
  }
}
