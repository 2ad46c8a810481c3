import { invoke } from '../bridge';
import { createNoteSaver } from '../notes';
import { noteSaved, onSynced, resetSyncState, setSyncSettings, startAutomaticSync, SYNC_AFTER_SAVE_MS, SYNC_EVERY_MS, syncNow } from './syncState';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

const SETTLE = 'UPDATE note SET sync_unseen = 0 WHERE sync_unseen = 1 AND id NOT IN (SELECT value FROM json_each($1))';
let outcome = { notesChanged: 0, conflicts: 0 };
const commands = () => vi.mocked(invoke).mock.calls.map(([command, args]) => (command === 'plugin:sql|execute' ? [(args as { query: string }).query, (args as { values: unknown[] }).values] : command));
const syncs = () => vi.mocked(invoke).mock.calls.filter(([command]) => command === 'sync_now').length;

beforeEach(() => {
  resetSyncState();
  vi.mocked(invoke).mockReset();
  vi.mocked(invoke).mockImplementation(async (command) => (command === 'sync_now' ? outcome : command === 'plugin:sql|select' ? [{ id: 3 }] : [0, 0]));
  outcome = { notesChanged: 0, conflicts: 0 };
  setSyncSettings({ remote: '/srv/notes.git' });
});
afterEach(() => {
  resetSyncState();
  vi.useRealTimers();
});

describe('automatic sync', () => {
  it('syncs at start, once saves have paused for 30 s, and every 5 minutes, while it is on', async () => {
    vi.useFakeTimers();
    noteSaved(); // before the workspace is read: nothing is scheduled
    startAutomaticSync();
    await vi.advanceTimersByTimeAsync(0);
    expect(syncs()).toBe(1);

    noteSaved();
    await vi.advanceTimersByTimeAsync(SYNC_AFTER_SAVE_MS - 1000);
    noteSaved();
    await vi.advanceTimersByTimeAsync(SYNC_AFTER_SAVE_MS - 1000);
    expect(syncs()).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(syncs()).toBe(2);

    // 59 s have passed since the start.
    await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS - 59_000);
    expect(syncs()).toBe(3);

    setSyncSettings({ automatic: false });
    noteSaved();
    await vi.advanceTimersByTimeAsync(SYNC_EVERY_MS);
    expect(syncs()).toBe(3);
    // Sync now still works.
    await syncNow();
    expect(syncs()).toBe(4);
  });

  it('does nothing without a remote', async () => {
    setSyncSettings({ remote: '  ' });
    startAutomaticSync();
    expect(await syncNow()).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('syncNow', () => {
  it('stores typed text first; after a sync that changed notes, takes in the synced texts no editor holds, then tells listeners', async () => {
    const write = vi.fn(async (noteId: number, text: string) => void invoke('write', { noteId, text }));
    const saver = createNoteSaver(write);
    saver.open(7, () => 'typed');
    saver.edited();
    outcome = { notesChanged: 2, conflicts: 1 };
    const told = vi.fn();
    onSynced(told);

    expect(await syncNow()).toEqual(outcome);
    expect(commands()).toEqual(['write', 'sync_now', 'plugin:sql|select', [SETTLE, ['[7]']]]);
    expect(told).toHaveBeenCalledWith(outcome);
    saver.dispose();
  });

  it('asked while one runs, syncs once more after it, for what was typed meanwhile', async () => {
    let finish = () => {};
    vi.mocked(invoke).mockImplementation((command) =>
      command === 'sync_now' ? new Promise((resolve) => (finish = () => resolve(outcome))) : Promise.resolve([0, 0]),
    );
    const first = syncNow();
    await vi.waitFor(() => expect(syncs()).toBe(1));
    const again = syncNow();
    expect(syncNow()).toBe(again);
    finish();
    await first;
    await vi.waitFor(() => expect(syncs()).toBe(2));
    finish();
    expect(await again).toEqual(outcome);
    expect(syncs()).toBe(2);
  });

  it('tells no listener when nothing changed, and says why a sync failed', async () => {
    const told = vi.fn();
    onSynced(told);
    await syncNow();
    vi.mocked(invoke).mockRejectedValue('Sync failed: fetching: connection refused');
    expect(await syncNow()).toBeNull();
    expect(told).not.toHaveBeenCalled();
  });
});
