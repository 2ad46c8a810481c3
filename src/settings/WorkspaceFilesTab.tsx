import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge';
import { AS_TEXT } from '../ui';

// How often the progress of an export or import is asked for while it runs.
export const PROGRESS_POLL_MS = 250;

interface Skipped {
  path: string;
  // A word the host gives for why: see the `workspaceFiles.skip` texts.
  reason: string;
}

type Transfer =
  | { kind: 'idle' }
  | { kind: 'running'; done: number; total: number }
  | { kind: 'exported'; notes: number; folder: string }
  | { kind: 'imported'; notes: number; skipped: Skipped[] }
  | { kind: 'failed'; message: string };

// A cancelled folder dialog is no error to show.
const CANCELLED = 'No folder selected';

// The whole workspace out to a folder of Markdown files, or such a folder in.
export function WorkspaceFilesTab() {
  const { t } = useTranslation();
  const [transfer, setTransfer] = useState<Transfer>({ kind: 'idle' });
  const polling = useRef<ReturnType<typeof setInterval>>(undefined);
  useEffect(() => () => clearInterval(polling.current), []);

  const run = async <Result,>(command: 'export_workspace' | 'import_workspace', title: string, done: (result: Result) => Transfer) => {
    setTransfer({ kind: 'running', done: 0, total: 0 });
    polling.current = setInterval(() => {
      invoke<{ done: number; total: number } | null>('workspace_transfer_progress').then(
        (progress) => progress && setTransfer((latest) => (latest.kind === 'running' ? { kind: 'running', ...progress } : latest)),
        () => {},
      );
    }, PROGRESS_POLL_MS);
    try {
      setTransfer(done(await invoke<Result>(command, { title })));
    } catch (error) {
      const message = String(error);
      setTransfer(message === CANCELLED ? { kind: 'idle' } : { kind: 'failed', message });
    } finally {
      clearInterval(polling.current);
    }
  };

  const running = transfer.kind === 'running';
  return (
    <>
      <ActionRow
        title={t('workspaceFiles.exportTitle')}
        description={t('workspaceFiles.exportDescription')}
        action={t('workspaceFiles.export')}
        disabled={running}
        onClick={() =>
          void run<{ notes: number; folder: string }>('export_workspace', t('workspaceFiles.chooseExportFolder'), (result) => ({ kind: 'exported', ...result }))
        }
      />
      <ActionRow
        title={t('workspaceFiles.importTitle')}
        description={t('workspaceFiles.importDescription')}
        action={t('workspaceFiles.import')}
        disabled={running}
        onClick={() =>
          void run<{ notes: number; skipped: Skipped[] }>('import_workspace', t('workspaceFiles.chooseImportFolder'), ({ notes, skipped }) => ({
            kind: 'imported',
            notes,
            skipped,
          }))
        }
      />
      <div aria-live="polite">
        {transfer.kind === 'running' && (
          <div className="flex items-center gap-3">
            <progress
              aria-label={t('workspaceFiles.working')}
              className="h-2 w-64"
              max={transfer.total || undefined}
              value={transfer.total ? transfer.done : undefined}
            />
            {transfer.total > 0 && <span className="text-sm">{t('workspaceFiles.progress', { done: transfer.done, total: transfer.total })}</span>}
          </div>
        )}
        {transfer.kind === 'exported' && <p role="status">{t('workspaceFiles.exported', { notes: transfer.notes, folder: transfer.folder, ...AS_TEXT })}</p>}
        {transfer.kind === 'imported' && (
          <div role="status">
            <p>{t('workspaceFiles.imported', { notes: transfer.notes, skipped: transfer.skipped.length })}</p>
            {transfer.skipped.length > 0 && (
              <ul className="mt-2 max-h-64 overflow-y-auto text-sm text-(--on-surface-variant)">
                {transfer.skipped.map(({ path, reason }) => (
                  <li key={path} className="break-all">
                    {t('workspaceFiles.skippedFile', { path, reason: t(`workspaceFiles.skip.${reason}`), ...AS_TEXT })}
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        {transfer.kind === 'failed' && (
          <p role="alert" className="text-(--error)">
            {transfer.message}
          </p>
        )}
      </div>
    </>
  );
}

interface ActionRowProps {
  title: string;
  description: string;
  action: string;
  disabled: boolean;
  onClick: () => void;
}

function ActionRow({ title, description, action, disabled, onClick }: ActionRowProps) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <h3 className="font-medium">{title}</h3>
        <p className="text-sm text-(--on-surface-variant)">{description}</p>
      </div>
      <button
        type="button"
        disabled={disabled}
        onClick={onClick}
        className="shrink-0 cursor-pointer rounded-lg bg-(--primary-container) px-4 py-2 font-medium text-(--on-primary-container) hover:bg-(--primary) hover:text-(--on-primary) disabled:cursor-default disabled:opacity-50"
      >
        {action}
      </button>
    </div>
  );
}
