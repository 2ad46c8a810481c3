import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { diff, MergeView } from '@codemirror/merge';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ComparisonDialog, DIFF_LIMIT, PRIMARY_BUTTON } from './ComparisonDialog';
import { fromSqlTime, listVersions, loadVersionText, type NoteVersion, type SqlDatabase } from '../notes';
import { AS_TEXT } from '../ui';

interface HistoryDialogProps {
  db: SqlDatabase | null;
  noteId: number;
  noteTitle: string;
  // The note's text now, as the editor holds it.
  currentText: string;
  // Makes the chosen text the note's text.
  onRestore: (text: string) => Promise<void>;
  onClose: () => void;
}

interface Changes {
  added: number;
  removed: number;
}


// What each version changed from the one before it, newest first; read one version at a time
// in the background, so a long history opens at once.
function useVersionChanges(db: SqlDatabase | null, versions: NoteVersion[] | null) {
  const [changes, setChanges] = useState<Record<number, Changes>>({});
  useEffect(() => {
    if (!versions?.length) return;
    let stopped = false;
    void (async () => {
      let newer = await loadVersionText(db, versions[0].id);
      for (let i = 0; i < versions.length && !stopped; i++) {
        const older = i + 1 < versions.length ? await loadVersionText(db, versions[i + 1].id) : '';
        if (stopped) return;
        const counted = { added: 0, removed: 0 };
        if (newer !== null && older !== null) {
          for (const change of diff(older, newer, DIFF_LIMIT)) {
            counted.added += change.toB - change.fromB;
            counted.removed += change.toA - change.fromA;
          }
          const { id } = versions[i];
          setChanges((latest) => ({ ...latest, [id]: counted }));
        }
        newer = older;
      }
    })().catch((error: unknown) => console.error('Failed to compare versions:', error));
    return () => {
      stopped = true;
    };
  }, [db, versions]);
  return changes;
}

const READ_ONLY = [EditorState.readOnly.of(true), EditorView.editable.of(false), EditorView.lineWrapping];

// The chosen version on the left and the current text on the right, the changes marked.
function Comparison({ version, current }: { version: string; current: string }) {
  const host = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const view = new MergeView({
      a: { doc: version, extensions: READ_ONLY },
      b: { doc: current, extensions: READ_ONLY },
      parent: host.current!,
      collapseUnchanged: { margin: 3, minSize: 6 },
      gutter: true,
      diffConfig: DIFF_LIMIT,
    });
    return () => view.destroy();
  }, [version, current]);
  return <div ref={host} data-testid="version-comparison" className="history-comparison min-h-0 flex-1 overflow-auto rounded border border-(--outline-variant)" />;
}

// A note's earlier texts: choosing one shows it against the current text, and Restore makes it
// the note's text, the replaced text being kept as a version in its turn.
export function HistoryDialog({ db, noteId, noteTitle, currentText, onRestore, onClose }: HistoryDialogProps) {
  const { t, i18n } = useTranslation();
  const [versions, setVersions] = useState<NoteVersion[] | null>(null);
  const [chosen, setChosen] = useState<{ id: number; text: string | null } | null>(null);
  const [error, setError] = useState('');
  const changes = useVersionChanges(db, versions);

  useEffect(() => {
    listVersions(db, noteId).then(setVersions, (failure: unknown) => setError(String(failure instanceof Error ? failure.message : failure)));
  }, [db, noteId]);

  const choose = (id: number) =>
    loadVersionText(db, id).then(
      (text) => setChosen({ id, text }),
      (failure: unknown) => setError(String(failure)),
    );

  const time = (savedAt: string) => fromSqlTime(savedAt).toLocaleString(i18n.resolvedLanguage, { dateStyle: 'medium', timeStyle: 'short' });

  return (
    <ComparisonDialog title={t('history.title', { title: noteTitle, ...AS_TEXT })} error={error} onClose={onClose}>
      <div className="flex min-h-0 flex-1 gap-4">
        <ul aria-label={t('history.versions')} className="w-64 shrink-0 overflow-y-auto">
          {versions?.length === 0 && <li className="p-2 text-sm text-(--on-surface-variant)">{t('history.none')}</li>}
          {versions?.map((version) => {
            const counted = changes[version.id];
            return (
              <li key={version.id}>
                <button
                  type="button"
                  aria-pressed={chosen?.id === version.id}
                  onClick={() => void choose(version.id)}
                  className={`w-full cursor-pointer rounded px-2 py-1.5 text-left text-sm hover:bg-(--surface-container-high) ${
                    chosen?.id === version.id ? 'bg-(--primary-container) text-(--on-primary-container)' : 'text-(--on-surface)'
                  }`}
                >
                  <span className="block">{time(version.saved_at)}</span>
                  <span className="block text-xs text-(--on-surface-variant)">
                    {counted ? t('history.changes', { added: counted.added, removed: counted.removed }) : '…'}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          {chosen === null ? (
            <p className="m-auto text-(--on-surface-variant)">{t('history.choose')}</p>
          ) : chosen.text === null ? (
            <p role="alert" className="m-auto text-(--error)">
              {t('history.unreadable')}
            </p>
          ) : (
            <>
              <div className="flex items-center justify-between text-xs text-(--on-surface-variant)">
                <span>{t('history.thisVersion')}</span>
                <button
                  type="button"
                  className={PRIMARY_BUTTON}
                  onClick={() => void onRestore(chosen.text!).then(onClose, (failure: unknown) => setError(String(failure instanceof Error ? failure.message : failure)))}
                >
                  {t('history.restore')}
                </button>
                <span>{t('history.current')}</span>
              </div>
              <Comparison version={chosen.text} current={currentText} />
            </>
          )}
        </div>
      </div>
    </ComparisonDialog>
  );
}
