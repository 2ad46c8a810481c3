import { useTranslation } from 'react-i18next';
import { useSyncSettings, useSyncStatus } from '../sync';
import { AS_TEXT } from '../ui';
import { displayLocale } from './statusTexts';

// The status bar's word on the sync, once a remote is set: when the last one finished, or why
// it failed.
export function SyncStatusLine() {
  const { t, i18n } = useTranslation();
  const { remote } = useSyncSettings();
  const { running, lastSynced, error } = useSyncStatus();
  if (!remote.trim()) return null;
  if (running) return <span className="whitespace-nowrap">{t('sync.syncing')}</span>;
  if (error)
    return (
      <span title={error} className="max-w-[40ch] truncate text-(--error)">
        {error}
      </span>
    );
  if (lastSynced === null) return null;
  const time = new Date(lastSynced).toLocaleTimeString(displayLocale(i18n), { hour: '2-digit', minute: '2-digit' });
  return <span className="whitespace-nowrap">{t('sync.syncedAt', { time, ...AS_TEXT })}</span>;
}
