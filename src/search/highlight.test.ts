import { highlight } from './highlight';

describe('highlight', () => {
  it.each([
    ['the match keeps its own case', 'def compute_Zephyrine(x)', 'phyrin', { before: 'def compute_Ze', match: 'phyrin', after: 'e(x)' }],
    ['regular-expression characters are literal', 'print("a(b") * 2', '"a(b', { before: 'print(', match: '"a(b', after: '") * 2' }],
    ['only the line of the first match', 'one\ntwo match\nmatch three', 'MATCH', { before: 'two ', match: 'match', after: '' }],
    ['a match at the start of a line', 'x\r\nmatch here', 'match', { before: '', match: 'match', after: ' here' }],
    ['a long lead is cut before the match', `${'a'.repeat(60)}needle`, 'needle', { before: `…${'a'.repeat(40)}`, match: 'needle', after: '' }],
    ['no match: the first line with text', '\n  \nfirst line\nsecond', 'zzz', { before: 'first line', match: '', after: '' }],
    ['white space inside is matched as typed', 'x = a  b', 'A  B', { before: 'x = ', match: 'a  b', after: '' }],
  ])('%s', (_case, text, query, expected) => {
    expect(highlight(text, query)).toEqual(expected);
  });
});
