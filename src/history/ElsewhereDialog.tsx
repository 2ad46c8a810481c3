import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { MergeView } from '@codemirror/merge';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ComparisonDialog, DIFF_LIMIT, DIALOG_BUTTON, PRIMARY_BUTTON } from './ComparisonDialog';
import { otherMachineText, type SqlDatabase } from '../notes';

interface ElsewhereDialogProps {
  db: SqlDatabase | null;
  noteId: number;
  // The note's text now, as the editor holds it.
  currentText: string;
  // Makes the chosen text the note's text and clears the mark.
  onResolve: (text: string) => Promise<void>;
  onClose: () => void;
}


// This machine's text on the left, editable, and the other machine's on the right: an arrow
// beside a change takes it over to the left, so the two can be merged by hand.
export function ElsewhereDialog({ db, noteId, currentText, onResolve, onClose }: ElsewhereDialogProps) {
  const { t } = useTranslation();
  const [other, setOther] = useState<string | null | undefined>(undefined);
  const [error, setError] = useState('');
  const host = useRef<HTMLDivElement>(null);
  const merge = useRef<MergeView | null>(null);

  useEffect(() => {
    otherMachineText(db, noteId).then(setOther, (failure: unknown) => setError(String(failure)));
  }, [db, noteId]);

  useLayoutEffect(() => {
    if (typeof other !== 'string') return;
    // The text kept keeps the note's own line breaks.
    const lineBreaks = currentText.includes('\r\n') ? EditorState.lineSeparator.of('\r\n') : [];
    const view = new MergeView({
      a: { doc: currentText, extensions: [lineBreaks, EditorView.lineWrapping] },
      b: { doc: other, extensions: [EditorState.readOnly.of(true), EditorView.editable.of(false), EditorView.lineWrapping] },
      parent: host.current!,
      revertControls: 'b-to-a',
      gutter: true,
      diffConfig: DIFF_LIMIT,
    });
    merge.current = view;
    return () => view.destroy();
  }, [other, currentText]);

  const resolve = (text: string) =>
    void onResolve(text).then(onClose, (failure: unknown) => setError(String(failure instanceof Error ? failure.message : failure)));

  return (
    <ComparisonDialog title={t('sync.changedElsewhere')} error={error} onClose={onClose}>
      {other === null && (
        <p role="alert" className="m-auto text-(--error)">
          {t('sync.otherTextMissing')}
        </p>
      )}
      {typeof other === 'string' && (
        <>
          <div className="mb-2 flex items-center justify-between gap-4 text-xs text-(--on-surface-variant)">
            <span>{t('sync.thisMachine')}</span>
            <span>{t('sync.otherMachine')}</span>
          </div>
          <div ref={host} data-testid="elsewhere-comparison" className="history-comparison min-h-0 flex-1 overflow-auto rounded border border-(--outline-variant)" />
          <div className="mt-4 flex justify-end gap-3">
            <button type="button" className={`${DIALOG_BUTTON} border border-(--outline-variant) hover:bg-(--surface-container-high)`} onClick={() => resolve(other)}>
              {t('sync.takeOther')}
            </button>
            <button type="button" className={PRIMARY_BUTTON} onClick={() => resolve(merge.current!.a.state.sliceDoc())}>
              {t('sync.keepLeft')}
            </button>
          </div>
        </>
      )}
    </ComparisonDialog>
  );
}
