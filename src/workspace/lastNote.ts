import { EditorMode } from '../editor';

// The note open when the app was last used, and the view it was shown in, kept in the web view's
// local storage so that the next start opens it again. A stored value that cannot be read counts
// as none; a view that cannot be read counts as the editor's first.
const KEY = 'lastNote';

export interface LastNote {
  id: number;
  mode: EditorMode;
}

const MODES: readonly unknown[] = Object.values(EditorMode);

// Restored once per start of the app, not on a reload of the page or on coming back from the
// settings, which start with no note open. Session storage lasts as long as the web view does.
const RESTORED = 'lastNoteRestored';

function readLastNote(): LastNote | null {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(KEY) ?? 'null');
    if (!stored || typeof stored !== 'object') return null;
    const { id, mode } = stored as { id?: unknown; mode?: unknown };
    if (!Number.isSafeInteger(id)) return null;
    return { id: id as number, mode: MODES.includes(mode) ? (mode as EditorMode) : EditorMode.EDIT };
  } catch {
    return null;
  }
}

// The note to open again, the first time it is asked for in this run; null after that.
export function takeLastNoteToRestore(): LastNote | null {
  if (isLastNoteRestored()) return null;
  sessionStorage.setItem(RESTORED, 'yes');
  return readLastNote();
}

export function isLastNoteRestored(): boolean {
  return sessionStorage.getItem(RESTORED) !== null;
}

export function rememberLastNote(last: LastNote | null): void {
  try {
    if (last === null) localStorage.removeItem(KEY);
    else localStorage.setItem(KEY, JSON.stringify(last));
  } catch (error) {
    // A full or refused storage only costs the reopening at the next start.
    console.error('Failed to remember the open note:', error);
  }
}

// For tests, which start the page many times in one run.
export function resetLastNoteRestore(): void {
  sessionStorage.removeItem(RESTORED);
}
