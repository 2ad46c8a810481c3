import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { setSyncSettings, syncNow, useSyncSettings, useSyncStatus, type SyncOutcome } from '../sync';
import { AS_TEXT } from '../ui';
import { SwitchRow } from './SwitchRow';

// The remote to sync with, and a sync on demand with what it did.
export function SyncTab() {
  const { t } = useTranslation();
  const inputId = useId();
  const { remote, automatic } = useSyncSettings();
  const { running, lastSynced, error } = useSyncStatus();
  const [outcome, setOutcome] = useState<SyncOutcome | null>(null);
  const sync = async () => {
    setOutcome(null);
    setOutcome(await syncNow());
  };
  return (
    <>
      <div className="flex flex-col gap-2">
        <label htmlFor={inputId} className="font-medium">
          {t('sync.remote')}
        </label>
        <p className="text-sm text-(--on-surface-variant)">{t('sync.remoteDescription')}</p>
        <input
          id={inputId}
          type="text"
          spellCheck={false}
          autoComplete="off"
          placeholder="git@host:me/notes.git"
          value={remote}
          onChange={(event) => setSyncSettings({ remote: event.target.value })}
          className="w-full max-w-xl rounded-lg border border-(--outline-variant) bg-(--surface-container-lowest) px-3 py-2 font-mono text-sm"
        />
      </div>
      <SwitchRow
        title={t('sync.automatic')}
        description={t('sync.automaticDescription')}
        checked={automatic}
        onChange={() => setSyncSettings({ automatic: !automatic })}
      />
      <div className="flex items-center gap-4">
        <button
          type="button"
          disabled={running || !remote.trim()}
          onClick={() => void sync()}
          className="shrink-0 cursor-pointer rounded-lg bg-(--primary-container) px-4 py-2 font-medium text-(--on-primary-container) hover:bg-(--primary) hover:text-(--on-primary) disabled:cursor-default disabled:opacity-50"
        >
          {t('sync.syncNow')}
        </button>
        <div aria-live="polite" className="text-sm">
          {running && <span>{t('sync.syncing')}</span>}
          {!running && error && (
            <span role="alert" className="text-(--error)">
              {error}
            </span>
          )}
          {!running && !error && lastSynced !== null && (
            <span role="status">
              {t('sync.lastSynced', { time: new Date(lastSynced).toLocaleTimeString(), ...AS_TEXT })}
              {outcome && ` ${t('sync.changed', { notes: outcome.notesChanged })}`}
              {outcome && outcome.conflicts > 0 && ` ${t('sync.conflicts', { notes: outcome.conflicts })}`}
            </span>
          )}
        </div>
      </div>
    </>
  );
}
