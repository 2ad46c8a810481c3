import { useTranslation } from 'react-i18next';
import { syncNow, useSyncSettings, useSyncStatus } from '../sync';
import { AS_TEXT } from '../ui';
import { displayLocale } from './statusTexts';

// The status bar's word on the sync, once a remote is set: when the last one finished, or why
// it failed. A press syncs now, leaving the focus in the text.
export function SyncStatusLine() {
  const { t, i18n } = useTranslation();
  const { remote } = useSyncSettings();
  const { running, lastSynced, error } = useSyncStatus();
  if (!remote.trim()) return null;
  const time = lastSynced === null ? '' : new Date(lastSynced).toLocaleTimeString(displayLocale(i18n), { hour: '2-digit', minute: '2-digit' });
  const said = running ? t('sync.syncing') : (error ?? (lastSynced === null ? t('sync.syncNow') : t('sync.syncedAt', { time, ...AS_TEXT })));
  return (
    <button
      type="button"
      disabled={running}
      title={error ?? t('sync.syncNow')}
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => void syncNow()}
      className={`max-w-[40ch] cursor-pointer truncate rounded px-1 hover:bg-(--surface-container) disabled:cursor-default ${error && !running ? 'text-(--error)' : ''}`}
    >
      {said}
    </button>
  );
}
