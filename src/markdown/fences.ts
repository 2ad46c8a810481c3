// Fenced code as CommonMark reads it: a fence opens with three or more backticks or tildes
// indented at most three spaces (after backticks, the info string may hold no backtick), and
// closes with a run of the same character at least as long, followed by nothing but spaces.
const FENCE = /^ {0,3}(`{3,}|~{3,})([^]*)$/;
const SPACES_ONLY = /^[ \t]*$/;

// The marker a line opens a fence with, or null.
export function openingFence(line: string): string | null {
  const marker = FENCE.exec(line);
  if (!marker || (marker[1][0] === '`' && marker[2].includes('`'))) return null;
  return marker[1];
}

// Whether a line closes the fence that `opening` (its backticks or tildes) opened.
export function closesFence(line: string, opening: string): boolean {
  const marker = FENCE.exec(line);
  return marker !== null && SPACES_ONLY.test(marker[2]) && marker[1][0] === opening[0] && marker[1].length >= opening.length;
}

// Follows a note line by line: `take` says whether a line opens, closes or lies inside fenced
// code; `open` says whether a fence is still open after the lines taken so far.
export class FenceTracker {
  private fence: string | null = null;

  get open(): boolean {
    return this.fence !== null;
  }

  take(line: string): boolean {
    if (this.fence !== null) {
      if (closesFence(line, this.fence)) this.fence = null;
      return true;
    }
    this.fence = openingFence(line);
    return this.fence !== null;
  }
}
