import type { KeyedBlock } from './useMarkdownBlocks';

// A block whose key is a multiple of this starts a group. Keys stay with their blocks, so the
// groups do too: a change redraws its own group, and the preview mounts and measures whole groups.
const GROUP_EVERY = 32;

export interface BlockGroup {
  key: number;
  blocks: KeyedBlock[];
  // The length of the blocks' trees as JSON, which a group's height is guessed from until it is drawn.
  size: number;
}

export function groupBlocks(blocks: readonly KeyedBlock[]): BlockGroup[] {
  const groups: BlockGroup[] = [];
  for (const block of blocks) {
    if (groups.length === 0 || block.key % GROUP_EVERY === 0) groups.push({ key: block.key, blocks: [], size: 0 });
    const group = groups[groups.length - 1];
    group.blocks.push(block);
    group.size += block.json.length;
  }
  return groups;
}

// A range of groups, first and last included.
export interface GroupRange {
  first: number;
  last: number;
}

// The groups that reach into [top, bottom], the groups lying one after the other from 0 with
// these heights. Above all of them is the first, below all of them the last.
export function groupsMeeting(heights: readonly number[], top: number, bottom: number): GroupRange {
  const lastGroup = Math.max(0, heights.length - 1);
  let first: number | undefined;
  let last = lastGroup;
  let start = 0;
  for (let index = 0; index < heights.length; index++) {
    if (start > bottom) {
      last = index - 1;
      break;
    }
    start += heights[index];
    if (first === undefined && start > top) first = index;
  }
  first ??= Math.min(last, lastGroup);
  return { first: Math.max(0, first), last: Math.max(0, first, last) };
}

export const covers = (outer: GroupRange, inner: GroupRange) => outer.first <= inner.first && outer.last >= inner.last;

// The ids a link's fragment may name: a heading's carries a prefix, which a link to `#setup`
// leaves out, as on GitHub; raw HTML keeps its own.
export const targetIds = (fragment: string) => [`user-content-${fragment}`, fragment];

// The group whose blocks hold an element with the fragment's id, or -1. Read from the blocks'
// JSON, where a quote inside a text is escaped, so only a property can match.
export function groupHolding(groups: readonly BlockGroup[], fragment: string): number {
  for (const id of targetIds(fragment)) {
    const property = `"id":${JSON.stringify(id)}`;
    const index = groups.findIndex((group) => group.blocks.some((block) => block.json.includes(property)));
    if (index !== -1) return index;
  }
  return -1;
}
