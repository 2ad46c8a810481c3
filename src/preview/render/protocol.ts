// What the page and the preview's Markdown worker say to each other.

// A reply carries only what changed since the previous one: how many blocks stay at the start
// and at the end, and the new blocks between them. Typing changes a block or two, so little
// crosses between the threads and the page keeps its own copies of the rest.
export interface BlockChange<Block = string> {
  head: number;
  tail: number;
  changed: Block[];
}

export function diffBlocks(previous: readonly string[], next: readonly string[]): BlockChange {
  let head = 0;
  while (head < previous.length && head < next.length && previous[head] === next[head]) head++;
  let tail = 0;
  while (
    tail < previous.length - head &&
    tail < next.length - head &&
    previous[previous.length - 1 - tail] === next[next.length - 1 - tail]
  ) {
    tail++;
  }
  return { head, tail, changed: next.slice(head, next.length - tail) };
}

// Generic so that the page can apply a change to its own records of the blocks.
export function applyBlockChange<Block>(previous: readonly Block[], { head, tail, changed }: BlockChange<Block>): Block[] {
  return [...previous.slice(0, head), ...changed, ...previous.slice(previous.length - tail)];
}

export type WorkerRequest = { builtInNames: string[] } | { id: number; markdown: string };

// What the preview tells the user it left out of a note too large or too deep to draw whole.
export interface PreviewNotices {
  // Nested too deeply to draw: the one block is its plain text.
  tooDeep: boolean;
  // Tables with too many cells to draw, shown as their text.
  tablesAsText: number;
  // Too long to preview whole: only its opening is shown.
  cut: boolean;
}

export type WorkerReply = { id: number; change: BlockChange; notices: PreviewNotices } | { id: number; error: string };
