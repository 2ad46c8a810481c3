import { isNestedTooDeep, MAX_NESTING } from './nestingDepth';

const nestedList = (depth: number) => Array.from({ length: depth }, (_, level) => `${'  '.repeat(level)}- item`).join('\n');

describe('nesting too deep to draw', () => {
  it.each([
    ['block quotes on one line', '> '.repeat(MAX_NESTING + 1) + 'x', true],
    ['block quotes without spaces', '>'.repeat(20_000) + ' x', true],
    ['block quotes at the limit', '> '.repeat(MAX_NESTING) + 'x', false],
    ['nested list items', nestedList(MAX_NESTING + 1), true],
    ['a list of ordinary depth', nestedList(6), false],
    ['list markers on one line', '- '.repeat(MAX_NESTING + 1) + 'x', true],
    ['unclosed divs', '<div>'.repeat(10_000), true],
    ['closed divs in a row', '<div>x</div>'.repeat(1_000), false],
    ['paragraphs and line breaks left open', '<p>a<br>'.repeat(1_000), false],
    ['quotes inside fenced code', '```\n' + '> '.repeat(100) + '\n```', false],
    ['quotes inside fenced code in a list item', '- ```\n  ' + '> '.repeat(100) + '\n  ```', false],
    ['block quotes after fenced code in a list item', '- ```\n  ```\n' + '> '.repeat(MAX_NESTING + 1) + 'x', true],
    ['block quotes around fenced code', ('> '.repeat(MAX_NESTING + 1) + '```\n').repeat(2), true],
    ['deeply indented code', ' '.repeat(40) + 'x', false],
  ])('%s: %s', (_case, markdown, tooDeep) => {
    expect(isNestedTooDeep(markdown)).toBe(tooDeep);
  });
});
