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

describe('FenceTracker in block quotes and list items', () => {
  it.each([
    ['a fence in a quote closes behind the quote mark', '> ```\n> a\n> ```\nafter', [0, 1, 2]],
    ['a nested quote', '> > ~~~\n> > a\n> > ~~~~  \nafter', [0, 1, 2]],
    ['a line without the mark ends the quote and its fence', '> ```\n> a\nb\n```', [0, 1, 3]],
    ['a blank line ends the quote and its fence', '> ```\n\n> a', [0]],
    ['a closing line in the outer quote only opens a fence there', '> > ```\n> > a\n> ```\n> b', [0, 1, 2, 3]],
    ['a fence in a nested list item closes at its indentation', '- a\n  - b\n    ```\n    x\n    ```\nafter', [2, 3, 4]],
    ['a wide marker sets the indentation', '10. ```\n    a\n    ```\nafter', [0, 1, 2]],
    ['a line indented less ends the item and its fence', '1.  ```\n   a\n   ```', [0, 2]],
    ['a fence closed at the margin leaves its item and opens one there', '- step\n  ```sh\n  make\n```\n\nprose', [1, 2, 3, 4, 5]],
    ['blank lines stay in an item and its fence', '- ```\n\n  a\n  ```\nafter', [0, 1, 2, 3]],
    ['a list item in a quote', '> - ```\n>   a\n>   ```\n> after', [0, 1, 2]],
    ['a tab after the marker counts to the next tab stop', '-\t```\n\ta\n\t```\nafter', [0, 1, 2]],
    ['indented code in a quote is no fence', '>     ```\n>     a\n> ```\n> b', [2, 3]],
    ['a lazy line keeps its list item open', '- a\nb\n\n    ```\n    x\n    ```', [3, 4, 5]],
    ['an empty item ends at a blank line', '> -\n>\n>     ```\n>     x\n> ```', [4]],
    ['a list item from 2 cannot interrupt a paragraph', '> a\n> 2. ```\n>    x\n>    ```', [3]],
    ['nor in a quote the line opens', 'a\n> 2. ```\n>    ```', [2]],
    ['a list item from 1 can', 'a\n1. ```\n   x', [1, 2]],
    ['nor after indented code', '>     code\n>\n> 2. ```\n>    ```', [3]],
  ])('%s', (_, note, lines) => {
    expect(fencedLines(note)).toEqual(lines);
  });
});
