import { useSyncExternalStore } from 'react';
import { invoke } from '../bridge';

// Sync with a git remote. The remote is the user's choice, kept in the web view's local storage;
// the host does the sync and answers what it changed here.
const REMOTE = 'syncRemote';

export interface SyncSettings {
  // A path to a bare repository, or an ssh or git:// address; empty when none is set.
  remote: string;
}

export interface SyncStatus {
  running: boolean;
  // When the last sync finished well, as a Date's time.
  lastSynced: number | null;
  // Why the last sync failed, in the host's words; null after one that went well.
  error: string | null;
}

export interface SyncOutcome {
  notesChanged: number;
  conflicts: number;
}

const listeners = new Set<() => void>();
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};
const changed = () => listeners.forEach((listener) => listener());

let settings: SyncSettings | null = null;
function readSettings(): SyncSettings {
  settings ??= { remote: localStorage.getItem(REMOTE) ?? '' };
  return settings;
}

let status: SyncStatus = { running: false, lastSynced: null, error: null };

export function useSyncSettings(): SyncSettings {
  return useSyncExternalStore(subscribe, readSettings);
}

export function useSyncStatus(): SyncStatus {
  return useSyncExternalStore(subscribe, () => status);
}

export function setSyncSettings(next: Partial<SyncSettings>) {
  settings = { ...readSettings(), ...next };
  localStorage.setItem(REMOTE, settings.remote);
  changed();
}

// Forgets what was read, for tests that change the storage under it.
export function resetSyncState() {
  settings = null;
  status = { running: false, lastSynced: null, error: null };
  running = null;
}

let running: Promise<SyncOutcome | null> | null = null;

// Syncs with the remote set, once at a time: a call while one runs gets that one's outcome.
// Resolves to null when no remote is set or the sync failed (the status then says why).
export function syncNow(): Promise<SyncOutcome | null> {
  const { remote } = readSettings();
  if (!remote.trim()) return Promise.resolve(null);
  running ??= (async () => {
    status = { ...status, running: true };
    changed();
    try {
      const outcome = await invoke<SyncOutcome>('sync_now', { remote: remote.trim() });
      status = { running: false, lastSynced: Date.now(), error: null };
      return outcome;
    } catch (error) {
      status = { ...status, running: false, error: String(error) };
      return null;
    } finally {
      running = null;
      changed();
    }
  })();
  return running;
}
