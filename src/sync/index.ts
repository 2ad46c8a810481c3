export { resetSyncState, setSyncSettings, syncNow, useSyncSettings, useSyncStatus, type SyncOutcome, type SyncSettings, type SyncStatus } from './syncState';
