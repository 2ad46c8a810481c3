import { applyBlockChange, diffBlocks } from './protocol';

describe('block changes', () => {
  it.each([
    ['typing in the last block', ['a', 'b', 'c'], ['a', 'b', 'c2'], ['c2']],
    ['a block inserted in the middle', ['a', 'b', 'c'], ['a', 'x', 'b', 'c'], ['x']],
    ['a block removed', ['a', 'b', 'c'], ['a', 'c'], []],
    ['repeated blocks', ['a', 'a', 'a'], ['a', 'a', 'a', 'a'], ['a']],
    ['everything new', ['a', 'b'], ['x', 'y', 'z'], ['x', 'y', 'z']],
    ['from nothing', [], ['a', 'b'], ['a', 'b']],
    ['to nothing', ['a', 'b'], [], []],
    ['no change', ['a', 'b'], ['a', 'b'], []],
  ])('%s: only the changed blocks travel and the list is rebuilt', (_case, previous, next, changed) => {
    const change = diffBlocks(previous, next);
    expect(change.changed).toEqual(changed);
    expect(applyBlockChange(previous, change)).toEqual(next);
  });
});
