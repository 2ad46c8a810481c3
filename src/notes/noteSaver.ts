export const AUTOSAVE_DELAY_MS = 1000;
// While typing goes on, what was typed is stored at least this often.
export const AUTOSAVE_MAX_WAIT_MS = 3000;

// Saves the open note's text: 1 s after typing stops and at least every 3 s while it goes on,
// at once when asked (the Save button, Ctrl+S, switching or closing the note, leaving the page,
// closing the window). Saves run one
// after another, so a slow earlier write can never land over a later one. A text handed to a
// save stays here until the save succeeds: a failed save leaves the note dirty, and a note
// reopened before its text is safely stored comes back with that text.
export interface NoteSaver {
  // The note now shown, and how to read its text; null when none is.
  open: (noteId: number | null, readText?: () => string) => void;
  edited: () => void;
  // Resolves once every save asked for so far has ended, well or not; never rejects.
  save: () => Promise<void>;
  // Writes again every text whose save failed.
  retry: () => Promise<void>;
  unsavedText: (noteId: number) => string | undefined;
  // The open note and those with text not yet stored.
  heldNotes: () => number[];
  isDirty: () => boolean;
  // The last write failed and none has succeeded since.
  hasFailed: () => boolean;
  subscribe: (listener: () => void) => () => void;
  dispose: () => void;
}

// Writes in flight by note id, so that a note read from the database while one of its texts is
// being written is read once that write has ended, well or not.
const writesInFlight = new Map<number, Promise<void>>();

export function writesSettled(noteId: number): Promise<void> {
  return writesInFlight.get(noteId) ?? Promise.resolve();
}

// The savers of the editors now shown, so that work on the whole database (a sync) can first
// store what was typed.
const liveSavers = new Set<NoteSaver>();

// Resolves once every text typed so far in any editor has been handed to a save, and that save
// has ended.
export async function saveAllPending(): Promise<void> {
  await Promise.all([...liveSavers].map((saver) => saver.save()));
}

// The notes open in an editor or with text not yet stored.
export function notesHeldInEditors(): number[] {
  return [...liveSavers].flatMap((saver) => saver.heldNotes());
}

// `keepVersion` is set on the first save of a note after it was opened, until one succeeds: the
// text it had when opened then stays in its history.
export function createNoteSaver(write: (noteId: number, text: string, keepVersion: boolean) => Promise<void>): NoteSaver {
  let current: { id: number; read: () => string } | null = null;
  let dirty = false;
  let failed = false;
  // When the oldest edit not yet handed to a save was made.
  let dirtySince: number | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let queue = Promise.resolve();
  let writing = 0;
  const unsaved = new Map<number, string>();
  const openedSinceKept = new Set<number>();
  const listeners = new Set<() => void>();

  const notify = () => listeners.forEach((listener) => listener());
  const setDirty = (next: boolean) => {
    if (next === dirty) return;
    dirty = next;
    notify();
  };
  const setFailed = (next: boolean) => {
    if (next === failed) return;
    failed = next;
    notify();
  };
  const schedule = () => {
    clearTimeout(timer);
    dirtySince ??= Date.now();
    const untilMaxWait = dirtySince + AUTOSAVE_MAX_WAIT_MS - Date.now();
    timer = setTimeout(() => void save(), Math.max(0, Math.min(AUTOSAVE_DELAY_MS, untilMaxWait)));
  };

  function save(): Promise<void> {
    clearTimeout(timer);
    dirtySince = null;
    if (!current || !dirty) return queue;
    setDirty(false);
    return store(current.id, current.read());
  }

  function store(id: number, text: string): Promise<void> {
    unsaved.set(id, text);
    // A save overtaken by a later one of the same note is skipped: the later text is newer.
    const latest = () => unsaved.get(id) === text;
    const run = async () => {
      if (!latest()) return;
      const keepVersion = openedSinceKept.has(id);
      try {
        await write(id, text, keepVersion);
        if (keepVersion) openedSinceKept.delete(id);
        if (latest()) unsaved.delete(id);
        setFailed(false);
      } catch {
        setFailed(true);
        if (latest() && current?.id === id) setDirty(true);
      } finally {
        writing--;
      }
    };
    // With nothing being written the write starts at once, before the caller goes on.
    const written = writing++ === 0 ? run() : queue.then(run);
    queue = written;
    writesInFlight.set(id, written);
    void written.then(() => {
      if (writesInFlight.get(id) === written) writesInFlight.delete(id);
    });
    return written;
  }

  const saver: NoteSaver = {
    open: (noteId, readText) => {
      clearTimeout(timer);
      dirtySince = null;
      current = noteId === null || !readText ? null : { id: noteId, read: readText };
      if (current) openedSinceKept.add(current.id);
      setDirty(noteId !== null && unsaved.has(noteId));
      if (dirty) schedule();
    },
    edited: () => {
      setDirty(true);
      schedule();
    },
    save,
    retry: () => {
      // Texts of notes left since their save failed go first, then the open note's.
      for (const [id, text] of unsaved) if (id !== current?.id) void store(id, text);
      if (current && unsaved.has(current.id)) setDirty(true);
      return save();
    },
    unsavedText: (noteId) => unsaved.get(noteId),
    heldNotes: () => [...new Set([...unsaved.keys(), ...(current ? [current.id] : [])])],
    isDirty: () => dirty,
    hasFailed: () => failed,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose: () => {
      clearTimeout(timer);
      liveSavers.delete(saver);
    },
  };
  liveSavers.add(saver);
  return saver;
}
