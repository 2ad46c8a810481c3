import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { invoke } from '../bridge';
import { WorkspaceFilesTab } from './WorkspaceFilesTab';

vi.mock('../bridge/invoke', () => ({ invoke: vi.fn() }));

// The export or import answers when `finish` is called; until then progress is asked for.
function host(progress: { done: number; total: number }) {
  let finish: (outcome: { ok: unknown } | { error: string }) => void = () => {};
  vi.mocked(invoke).mockImplementation((command: string) => {
    if (command === 'workspace_transfer_progress') return Promise.resolve(progress);
    return new Promise((resolve, reject) => {
      finish = (outcome) => ('ok' in outcome ? resolve(outcome.ok) : reject(outcome.error));
    });
  });
  return (outcome: { ok: unknown } | { error: string }) => finish(outcome);
}

beforeEach(() => {
  vi.mocked(invoke).mockReset();
});

describe('WorkspaceFilesTab', () => {
  it('shows the export’s progress, then where the notes went, and takes no second run meanwhile', async () => {
    const finish = host({ done: 3, total: 10 });
    render(<WorkspaceFilesTab />);
    await userEvent.click(screen.getByRole('button', { name: 'workspaceFiles.export' }));
    expect(invoke).toHaveBeenCalledWith('export_workspace', { title: 'workspaceFiles.chooseExportFolder' });
    expect(await screen.findByText('workspaceFiles.progress')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'workspaceFiles.working' })).toHaveAttribute('value', '3');
    expect(screen.getByRole('button', { name: 'workspaceFiles.import' })).toBeDisabled();

    finish({ ok: { notes: 12, folder: '/home/me/Nimbo notes' } });
    expect(await screen.findByRole('status')).toHaveTextContent('workspaceFiles.exported');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('button', { name: 'workspaceFiles.import' })).toBeEnabled();
  });

  it('sums an import up with each skipped file and why', async () => {
    const finish = host({ done: 0, total: 0 });
    render(<WorkspaceFilesTab />);
    await userEvent.click(screen.getByRole('button', { name: 'workspaceFiles.import' }));
    finish({ ok: { folders: 2, notes: 5, skipped: [{ path: 'Work/a.png', reason: 'notNote' }, { path: '.git', reason: 'hidden' }] } });
    const summary = await screen.findByRole('status');
    expect(summary).toHaveTextContent('workspaceFiles.imported');
    expect([...summary.querySelectorAll('li')]).toHaveLength(2);
  });

  it.each([
    ['a cancelled dialog shows nothing', 'No folder selected', null],
    ['a failure shows its text', 'Failed to import the folder: Permission denied', 'Failed to import the folder: Permission denied'],
  ])('%s', async (_case, error, shown) => {
    const finish = host({ done: 0, total: 0 });
    render(<WorkspaceFilesTab />);
    await userEvent.click(screen.getByRole('button', { name: 'workspaceFiles.import' }));
    finish({ error });
    await waitFor(() => expect(screen.getByRole('button', { name: 'workspaceFiles.import' })).toBeEnabled());
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(shown);
  });
});
