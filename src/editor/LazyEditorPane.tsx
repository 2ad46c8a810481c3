import { lazy, Suspense, useEffect, useState } from 'react';
import type { EditorPaneProps } from './EditorPane';
import { NoNoteSelected } from './NoNoteSelected';

// The pane's code (CodeMirror, the preview and its highlighter, the history's comparisons) is
// most of the page's script. The editor's own part is fetched alongside, not after it.
const EditorPane = lazy(() =>
  Promise.all([import('./EditorPane'), import('./source/SourceEditor')]).then(([{ EditorPane }]) => ({ default: EditorPane })),
);

export function LazyEditorPane(props: EditorPaneProps) {
  const { activeNote, db } = props;
  // Fetched once the workspace read at start is on screen, so that parsing it never holds back
  // that first paint; a note opened before then fetches it at once.
  const [loadDue, setLoadDue] = useState(false);
  useEffect(() => {
    if (loadDue || !db) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setLoadDue(true));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [loadDue, db]);

  if (!loadDue && !activeNote) return <NoNoteSelected />;
  const fallback = activeNote ? <div className="h-full bg-(--surface-container-low)" /> : <NoNoteSelected />;
  return (
    <Suspense fallback={fallback}>
      <EditorPane {...props} />
    </Suspense>
  );
}
