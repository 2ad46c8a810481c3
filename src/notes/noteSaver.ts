export const AUTOSAVE_DELAY_MS = 1000;

// Saves the open note's text: 1 s after typing stops, at once when asked (the Save button,
// Ctrl+S, switching or closing the note, leaving the page, closing the window). Saves run one
// after another, so a slow earlier write can never land over a later one. A text handed to a
// save stays here until the save succeeds: a failed save leaves the note dirty, and a note
// reopened before its text is safely stored comes back with that text.
export interface NoteSaver {
  // The note now shown, and how to read its text; null when none is.
  open: (noteId: number | null, readText?: () => string) => void;
  edited: () => void;
  // Resolves once every save asked for so far has ended, well or not; never rejects.
  save: () => Promise<void>;
  unsavedText: (noteId: number) => string | undefined;
  isDirty: () => boolean;
  subscribe: (listener: () => void) => () => void;
  dispose: () => void;
}

export function createNoteSaver(write: (noteId: number, text: string) => Promise<void>): NoteSaver {
  let current: { id: number; read: () => string } | null = null;
  let dirty = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let queue = Promise.resolve();
  let writing = 0;
  const unsaved = new Map<number, string>();
  const listeners = new Set<() => void>();

  const setDirty = (next: boolean) => {
    if (next === dirty) return;
    dirty = next;
    listeners.forEach((listener) => listener());
  };
  const schedule = () => {
    clearTimeout(timer);
    timer = setTimeout(() => void save(), AUTOSAVE_DELAY_MS);
  };

  function save(): Promise<void> {
    clearTimeout(timer);
    if (!current || !dirty) return queue;
    const { id } = current;
    const text = current.read();
    unsaved.set(id, text);
    setDirty(false);
    // A save overtaken by a later one of the same note is skipped: the later text is newer.
    const latest = () => unsaved.get(id) === text;
    const run = async () => {
      if (!latest()) return;
      try {
        await write(id, text);
        if (latest()) unsaved.delete(id);
      } catch {
        if (latest() && current?.id === id) setDirty(true);
      } finally {
        writing--;
      }
    };
    // With nothing being written the write starts at once, before the caller goes on.
    queue = writing++ === 0 ? run() : queue.then(run);
    return queue;
  }

  return {
    open: (noteId, readText) => {
      clearTimeout(timer);
      current = noteId === null || !readText ? null : { id: noteId, read: readText };
      setDirty(noteId !== null && unsaved.has(noteId));
      if (dirty) schedule();
    },
    edited: () => {
      setDirty(true);
      schedule();
    },
    save,
    unsavedText: (noteId) => unsaved.get(noteId),
    isDirty: () => dirty,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose: () => clearTimeout(timer),
  };
}
