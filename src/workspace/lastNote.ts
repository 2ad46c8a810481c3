// The note open when the app was last used, kept in the web view's local storage so that the
// next start opens it again. A stored value that cannot be read counts as none.
const KEY = 'lastNote';

// Restored once per start of the app, not on a reload of the page or on coming back from the
// settings, which start with no note open. Session storage lasts as long as the web view does.
const RESTORED = 'lastNoteRestored';

function readLastNote(): number | null {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(KEY) ?? 'null');
    const id = stored && typeof stored === 'object' ? (stored as { id?: unknown }).id : undefined;
    return Number.isSafeInteger(id) ? (id as number) : null;
  } catch {
    return null;
  }
}

// The id of the note to open again, the first time it is asked for in this run; null after that.
export function takeLastNoteToRestore(): number | null {
  if (isLastNoteRestored()) return null;
  sessionStorage.setItem(RESTORED, 'yes');
  return readLastNote();
}

export function isLastNoteRestored(): boolean {
  return sessionStorage.getItem(RESTORED) !== null;
}

export function rememberLastNote(id: number | null): void {
  try {
    if (id === null) localStorage.removeItem(KEY);
    else localStorage.setItem(KEY, JSON.stringify({ id }));
  } catch (error) {
    // A full or refused storage only costs the reopening at the next start.
    console.error('Failed to remember the open note:', error);
  }
}

// For tests, which start the page many times in one run.
export function resetLastNoteRestore(): void {
  sessionStorage.removeItem(RESTORED);
}
