import type { EditorState } from '@codemirror/state';
import { startTransition, useEffect, useState } from 'react';
import { countDocumentWords } from './countWords';

// Anything but white space; unlike trimming, this copies nothing of a long note.
const containsText = (text: string) => /\S/.test(text);

// The text at one moment. The editor's document is copied into one string only when read whole:
// for the preview, on save or export, never in the keystroke itself.
export interface TextSnapshot {
  // Counts the notes opened: the same number means the same note, however much it was edited.
  readonly opening: number;
  readonly length: number;
  // The text, or its first `upTo` characters: copying a long note out of the editor takes time.
  text: (upTo?: number) => string;
  hasText: () => boolean;
  words: () => number;
}

function snapshotOf(state: EditorState | null, opening: number): TextSnapshot {
  if (!state) return { opening, length: 0, text: () => '', hasText: () => false, words: () => 0 };
  const { doc, lineBreak } = state;
  let text: string | undefined;
  return {
    opening,
    // The document counts each line break as one character; a note may break lines with two.
    length: doc.length + (doc.lines - 1) * (lineBreak.length - 1),
    text: (upTo) => (upTo !== undefined && upTo < doc.length ? state.sliceDoc(0, upTo) : (text ??= state.sliceDoc())),
    hasText: () => {
      for (const lines = doc.iter(); !lines.next().done; ) if (!lines.lineBreak && containsText(lines.value)) return true;
      return false;
    },
    words: () => countDocumentWords(doc),
  };
}

// The open note's text as typed, kept outside React state so that a keystroke re-renders only
// the few parts that show it, not the whole editor.
export interface NoteText {
  get: () => TextSnapshot;
  // A note opened, or none.
  open: (state: EditorState | null) => void;
  // The open note edited.
  set: (state: EditorState) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createNoteText(): NoteText {
  let current = snapshotOf(null, 0);
  const listeners = new Set<() => void>();
  const show = (next: TextSnapshot) => {
    current = next;
    listeners.forEach((listener) => listener());
  };
  return {
    get: () => current,
    open: (state) => show(snapshotOf(state, current.opening + 1)),
    set: (state) => show(snapshotOf(state, current.opening)),
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The text for work too slow to hold up a keystroke (the preview, the word count): it follows
// in a background render, which later keystrokes interrupt and which joins the text.
export function useBackgroundNoteText(noteText: NoteText): TextSnapshot {
  const [snapshot, setSnapshot] = useState(noteText.get);
  useEffect(() => {
    const follow = () => startTransition(() => setSnapshot(noteText.get()));
    // The text may have changed between the first render and this subscription.
    follow();
    return noteText.subscribe(follow);
  }, [noteText]);
  return snapshot;
}
