import { useSyncExternalStore } from 'react';
import { invoke } from '../bridge';
import { notesHeldInEditors, saveAllPending, settleSyncedNotes, SqlDatabase } from '../notes';

// Sync with a git remote. The remote is the user's choice, kept in the web view's local storage;
// the host does the sync and answers what it changed here.
const REMOTE = 'syncRemote';
const AUTOMATIC = 'syncAutomatically';

export const SYNC_AFTER_SAVE_MS = 30_000;
export const SYNC_EVERY_MS = 5 * 60_000;

export interface SyncSettings {
  // A path to a bare repository, or an ssh or git:// address; empty when none is set.
  remote: string;
  // Sync at start, after saves and every few minutes; on unless turned off.
  automatic: boolean;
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
  settings ??= { remote: localStorage.getItem(REMOTE) ?? '', automatic: localStorage.getItem(AUTOMATIC) !== 'false' };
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
  localStorage.setItem(AUTOMATIC, String(settings.automatic));
  changed();
}

// Told of each sync that changed notes here, once the host has applied it.
const syncedListeners = new Set<(outcome: SyncOutcome) => void>();
export function onSynced(listener: (outcome: SyncOutcome) => void): () => void {
  syncedListeners.add(listener);
  return () => syncedListeners.delete(listener);
}

let running: Promise<SyncOutcome | null> | null = null;
let queued: Promise<SyncOutcome | null> | null = null;

// Forgets what was read, for tests that change the storage under it.
export function resetSyncState() {
  settings = null;
  status = { running: false, lastSynced: null, error: null };
  running = null;
  queued = null;
  syncedListeners.clear();
  clearInterval(every);
  clearTimeout(afterSave);
  every = undefined;
}

// Syncs with the remote set, once at a time: a call while one runs syncs again once it ends, so
// that what was typed meanwhile goes too. What was typed is stored first. Resolves to null when
// no remote is set or the sync failed (the status then says why).
export function syncNow(): Promise<SyncOutcome | null> {
  const { remote } = readSettings();
  if (!remote.trim()) return Promise.resolve(null);
  if (running) {
    queued ??= running.then(() => {
      queued = null;
      return syncNow();
    });
    return queued;
  }
  running = (async () => {
    status = { ...status, running: true };
    changed();
    try {
      await saveAllPending();
      const outcome = await invoke<SyncOutcome>('sync_now', { remote: remote.trim() });
      if (outcome.notesChanged > 0) {
        await settleSyncedNotes(SqlDatabase.get('sqlite:app.db'), notesHeldInEditors());
        syncedListeners.forEach((listener) => listener(outcome));
      }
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

let afterSave: ReturnType<typeof setTimeout> | undefined;
let every: ReturnType<typeof setInterval> | undefined;

function syncIfAutomatic() {
  if (readSettings().automatic) void syncNow();
}

// A note was stored: an automatic sync follows once saves have paused for a while.
export function noteSaved() {
  if (every === undefined) return;
  clearTimeout(afterSave);
  afterSave = setTimeout(syncIfAutomatic, SYNC_AFTER_SAVE_MS);
}

// Once the workspace is first read: syncs then, every few minutes and after saves, for as long
// as the app runs, while the setting is on.
export function startAutomaticSync() {
  if (every !== undefined) return;
  every = setInterval(syncIfAutomatic, SYNC_EVERY_MS);
  syncIfAutomatic();
}
