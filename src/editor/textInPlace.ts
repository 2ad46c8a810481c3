import { isolateHistory } from '@codemirror/commands';
import { diff } from '@codemirror/merge';
import { Transaction } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

// Texts that differ throughout would hold the page for long: past this the diff is coarser.
const DIFF_LIMIT = { timeout: 200 };

// Gives the editor `text` as the few changes where it differs, so the caret, the selection and
// the scroll stay where they were in the lines both share, and Undo takes the change back. The
// text is already stored: the change does not make the note unsaved.
export function replaceInPlace(view: EditorView, text: string) {
  // Compared as the editor holds lines, a break counting one whatever the note's line separator.
  const next = view.state.toText(text);
  const [before, after] = [view.state.doc.toString(), next.toString()];
  if (before === after) return;
  const changes = diff(before, after, DIFF_LIMIT).map(({ fromA, toA, fromB, toB }) => ({ from: fromA, to: toA, insert: next.slice(fromB, toB) }));
  // An undo step of its own, never joined to typing just before or after.
  view.dispatch({ changes, annotations: [Transaction.remote.of(true), isolateHistory.of('full')] });
}
