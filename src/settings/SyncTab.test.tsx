import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { invoke } from '../bridge';
import { resetSyncState } from '../sync';
import { SyncTab } from './SyncTab';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  resetSyncState();
});

const syncButton = () => screen.getByRole('button', { name: 'sync.syncNow' });

describe('SyncTab', () => {
  it('keeps the remote typed, syncs with it trimmed, and says when and what changed', async () => {
    vi.mocked(invoke).mockImplementation(async (command) => (command === 'sync_now' ? { notesChanged: 3, conflicts: 1 } : [0, 0]));
    render(<SyncTab />);
    expect(syncButton()).toBeDisabled();
    await userEvent.type(screen.getByLabelText('sync.remote'), ' /srv/notes.git ');
    expect(localStorage.getItem('syncRemote')).toBe(' /srv/notes.git ');

    await userEvent.click(syncButton());
    expect(invoke).toHaveBeenCalledWith('sync_now', { remote: '/srv/notes.git' });
    expect(await screen.findByRole('status')).toHaveTextContent('sync.lastSynced sync.changed sync.conflicts');
  });

  it('syncs automatically unless turned off, which is kept', async () => {
    render(<SyncTab />);
    const automatic = screen.getByRole('checkbox', { name: 'sync.automatic' });
    expect(automatic).toBeChecked();
    await userEvent.click(automatic);
    expect(automatic).not.toBeChecked();
    expect(localStorage.getItem('syncAutomatically')).toBe('false');
  });

  it('shows why a sync failed, in the host’s words', async () => {
    localStorage.setItem('syncRemote', 'git@nowhere:notes.git');
    vi.mocked(invoke).mockRejectedValue('Sync failed: fetching: failed to resolve address');
    render(<SyncTab />);
    await userEvent.click(syncButton());
    expect(await screen.findByRole('alert')).toHaveTextContent('Sync failed: fetching: failed to resolve address');
  });
});
