import type { SqlDatabase } from './sqlDatabase';
import { vacuumIfDue, type DeletionKind } from './vacuum';

// After a failed load there is no handle; operations then fail like any failed command.
export function opened(db: SqlDatabase | null): SqlDatabase {
  if (!db) throw new Error('database is not loaded');
  return db;
}

// A deletion counts toward compacting the file; the page never waits for a VACUUM, which never fails.
export function compactInBackground(database: SqlDatabase, kind: DeletionKind) {
  void vacuumIfDue(database, kind);
}
