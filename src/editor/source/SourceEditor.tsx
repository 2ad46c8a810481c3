import type { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import type { AttachmentRefused } from '../../notes';
import { AS_TEXT, Toast } from '../../ui';
import { attachmentDrops } from './attachmentDrops';
import { createNoteState, localisation, localised } from './noteState';
import { searchPhrases } from './searchPhrases';

export interface SourceEditorProps {
  noteId: number;
  // Read when another note is opened, never while the same one stays open.
  text: string;
  // For a note whose text cannot be read: shown, never changed.
  readOnly: boolean;
  // Raised when the note's text was replaced from outside (restored from its history).
  revision?: number;
  // Called once the note's text is in the editor.
  onOpen: (noteId: number, view: EditorView) => void;
  onDocChange: (state: EditorState, fromElsewhere: boolean) => void;
}

const REFUSAL_SHOWN_MS = 8000;

// CodeMirror draws only the lines in sight, so a keystroke costs the same in a long note as in a
// short one. React never re-renders it while typing; a note is loaded only when its id changes.
export const SourceEditor = memo(function SourceEditor({ noteId, text, readOnly, revision = 0, onOpen, onDocChange }: SourceEditorProps) {
  const { t } = useTranslation();
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView>(null);
  const texts = useMemo(
    () => ({ label: t('editor.markdown'), placeholder: t('editor.markdownPlaceholder'), phrases: searchPhrases(t) }),
    [t],
  );
  const latestTexts = useRef(texts);
  const [refused, setRefused] = useState<AttachmentRefused | null>(null);
  const drops = useMemo(() => attachmentDrops(setRefused), []);
  useEffect(() => {
    if (!refused) return;
    const hide = setTimeout(() => setRefused(null), REFUSAL_SHOWN_MS);
    return () => clearTimeout(hide);
  }, [refused]);

  useLayoutEffect(() => {
    const created = new EditorView({ parent: host.current! });
    view.current = created;
    return () => created.destroy();
  }, []);

  // Not on a new text alone: the workspace's fresh copy of the same note after a save, or a click
  // on the open note in the panel, must not throw away what was typed since. A note made
  // readable (repaired) or given an earlier text (restored) is loaded again.
  useLayoutEffect(() => {
    view.current!.setState(createNoteState(text, latestTexts.current, onDocChange, readOnly, drops));
    onOpen(noteId, view.current!);
  }, [noteId, readOnly, revision, onOpen, onDocChange, drops]);

  useLayoutEffect(() => {
    if (latestTexts.current === texts) return;
    latestTexts.current = texts;
    view.current!.dispatch({ effects: localised.reconfigure(localisation(texts)) });
  }, [texts]);

  return (
    <>
      <div ref={host} className="min-h-0 flex-1 bg-(--surface-container-high)" />
      {/* On the page itself: the editor's pane is a size container, which would hold it. */}
      {refused &&
        createPortal(
          <Toast
            message={t(`attachments.${refused.problem}`, { name: refused.fileName, ...AS_TEXT })}
            type="error"
            onClose={() => setRefused(null)}
          />,
          document.body,
        )}
    </>
  );
});
