import { startTransition, useEffect, useState } from 'react';
import { countWords } from './countWords';

// The open note's text as typed, kept outside React state so that a keystroke re-renders only
// the few parts that show it, not the whole editor.
export interface NoteText {
  get: () => string;
  set: (text: string) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createNoteText(): NoteText {
  let text = '';
  const listeners = new Set<() => void>();
  return {
    get: () => text,
    set: (next) => {
      text = next;
      listeners.forEach((listener) => listener());
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The text for work too slow to hold up a keystroke (the preview, the word count): it follows
// in a background render, which later keystrokes interrupt.
export function useBackgroundNoteText(noteText: NoteText): string {
  const [text, setText] = useState(noteText.get);
  useEffect(() => {
    const follow = () => startTransition(() => setText(noteText.get()));
    // The text may have changed between the first render and this subscription.
    follow();
    return noteText.subscribe(follow);
  }, [noteText]);
  return text;
}

// The header and the status bar show the same count: one pass over the text serves both.
let lastCounted = { text: '', words: 0 };

export function countWordsOnce(text: string): number {
  if (text !== lastCounted.text) lastCounted = { text, words: countWords(text) };
  return lastCounted.words;
}
