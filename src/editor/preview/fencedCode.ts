const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// Follows a note line by line: says whether a line opens, closes or lies inside fenced code. A
// fence closes with a marker of its own character, at least as long as the one that opened it.
export function fenceTracker(): (line: string) => boolean {
  let fence: string | null = null;
  return (line) => {
    const marker = FENCE.exec(line);
    if (fence !== null) {
      if (marker && marker[1][0] === fence[0] && marker[1].length >= fence.length) fence = null;
      return true;
    }
    if (marker) fence = marker[1];
    return marker !== null;
  };
}
