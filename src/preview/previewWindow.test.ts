import { groupBlocks, groupHolding, groupsMeeting } from './previewWindow';

describe('groupsMeeting', () => {
  // Four groups at 0–100, 100–150, 150–350, 350–360.
  const heights = [100, 50, 200, 10];
  it.each([
    ['the first screen', 0, 120, { first: 0, last: 1 }],
    ['a view inside one group', 160, 300, { first: 2, last: 2 }],
    ['a view starting on a boundary', 100, 149, { first: 1, last: 1 }],
    ['a view over the end', 355, 900, { first: 3, last: 3 }],
    ['a view past the end', 1000, 1200, { first: 3, last: 3 }],
    ['a view above the start', -500, -10, { first: 0, last: 0 }],
    ['a view over everything', -100, 1000, { first: 0, last: 3 }],
  ])('%s', (_, top, bottom, range) => {
    expect(groupsMeeting(heights, top, bottom)).toEqual(range);
  });

  it('gives the first group when there is none', () => {
    expect(groupsMeeting([], 0, 100)).toEqual({ first: 0, last: 0 });
  });
});

describe('groupBlocks', () => {
  it('starts a group at every key that is a multiple of 32, wherever the blocks moved', () => {
    const blocks = [5, 31, 32, 40, 7, 64].map((key) => ({ key, json: 'x'.repeat(key) }));
    expect(groupBlocks(blocks).map((group) => [group.key, group.blocks.map((block) => block.key), group.size])).toEqual([
      [5, [5, 31], 36],
      [32, [32, 40, 7], 79],
      [64, [64], 64],
    ]);
  });
});

describe('groupHolding', () => {
  const group = (key: number, ...nodes: object[]) => ({ key, size: 0, blocks: nodes.map((node) => ({ key, json: JSON.stringify(node) })) });
  const heading = (id: string) => ({ type: 'element', tagName: 'h2', properties: { id }, children: [] });
  const text = (value: string) => ({ type: 'text', value });
  const groups = [
    group(0, text('"id":"user-content-far"'), heading('user-content-near')),
    group(32, heading('raw"id')),
    group(64, heading('user-content-far')),
  ];

  it.each([
    ['a heading, by its slug', 'near', 0],
    ['a heading further down, and not a text that quotes its id', 'far', 2],
    ['an id of raw HTML, as written, quotes and all', 'raw"id', 1],
    ['no such id', 'nowhere', -1],
  ])('finds %s', (_, fragment, index) => {
    expect(groupHolding(groups, fragment)).toBe(index);
  });
});
