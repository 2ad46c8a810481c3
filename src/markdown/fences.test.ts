import { FenceTracker } from './fences';

// Which lines of a note belong to fenced code, as CommonMark reads them.
function fencedLines(note: string): number[] {
  const fences = new FenceTracker();
  return note.split('\n').flatMap((line, index) => (fences.take(line) ? [index] : []));
}

describe('FenceTracker', () => {
  it.each([
    ['a fence closes with a marker at least as long', '```\nx\n````\nafter', [0, 1, 2]],
    ['a shorter marker does not close it', '````\nx\n```\nstill\n````\nafter', [0, 1, 2, 3, 4]],
    ['the other character does not close it', '~~~\n```\n~~~\nafter', [0, 1, 2]],
    ['text after the closing marker keeps the fence open', '```\nx\n``` not a close\ny\n```\nafter', [0, 1, 2, 3, 4]],
    ['spaces after the closing marker close it', '```\nx\n```  \nafter', [0, 1, 2]],
    ['a backtick in the info string opens nothing', '``` a`b\nplain', []],
    ['a tilde fence may carry backticks in its info string', '~~~ a`b\nx\n~~~\nafter', [0, 1, 2]],
    ['four spaces of indentation is not a fence', '    ```\nplain', []],
  ])('%s', (_, note, lines) => {
    expect(fencedLines(note)).toEqual(lines);
  });
});
