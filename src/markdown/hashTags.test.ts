import { findTags, noteTags } from './hashTags';

describe('noteTags', () => {
  it.each([
    ['a word after #', 'plan #todo today', ['todo']],
    ['at the start of a line, in a quote and in a list item', '#one\n> #two\n- #three\n1. (#four)', ['four', 'one', 'three', 'two']],
    ['letters of any script, digits, -, _ and /', '#café #日本語 #v2 #to_do #a-b #work/projects', ['a-b', 'café', 'to_do', 'v2', 'work/projects', '日本語']],
    ['case-insensitively, each once', '#Todo and #TODO and #todo', ['todo']],
    ['punctuation ends the word', '#todo, #done. (#later) "#quoted"!', ['done', 'later', 'quoted', 'todo']],
    ['a trailing / is not part of it', '#work/ and #a/b//', ['a/b', 'work']],
    ['digits alone are not a tag', '#123 #2024-01 issue #7', []],
    ['a word must start with a letter, digit or _', '#-x #/x #_x', ['_x']],
    ['a # inside a word does not start one', 'a#b C# x/#y ##z', []],
    ['a heading’s marks are not tags; its text may hold some', '# Title\n## Plan #todo ##\n#not-a-heading', ['not-a-heading', 'todo']],
    ['an escaped # and an entity are not tags', '\\#literal &#x41; &#65;', []],
    ['not in fenced code', '```\n#inside\n```\n#after\n~~~~\n#inside\n~~~\n~~~~', ['after']],
    ['not in indented code, but in a paragraph’s indented line', '    #code\n\ntext\n    #lazy', ['lazy']],
    ['not in a fence inside a list item', '- a\n  ```\n  #code\n  ```\n- #item', ['item']],
    ['not in code spans, however many backticks', '`#a` ``#b ` c`` #d `unclosed #e', ['d', 'e']],
    ['not in bare addresses', 'https://x.org/page#frag https://x.org/#top www.x.org/#a then #b', ['b']],
    ['not in links, their destinations, images or definitions', '[see #t](https://x.org/#a) [x](<#b>) [#c](#d) [a [#n] b](x)\n[#r][ref] ![#alt](i.png)\n[ref]: https://x.org/#e', []],
    ['a bracket that is no link is text', '[#s] [ ] #after [#t]x - [x] #done', ['after', 'done', 's', 't']],
    ['not in autolinks or raw HTML tags', '<https://x.org/#a> <a href="#b">#c</a> <!-- #d -->', ['c']],
    ['CRLF line endings', '#one\r\n```\r\n#no\r\n```\r\n#two', ['one', 'two']],
  ])('%s', (_, text, tags) => {
    expect(noteTags(text)).toEqual(tags);
  });
});

describe('findTags', () => {
  it('gives where each tag stands in the text, the # included', () => {
    const text = 'x #One\r\n\n- done #two/';
    expect(findTags(text).map(({ tag, start, end }) => [tag, text.slice(start, end)])).toEqual([
      ['one', '#One'],
      ['two', '#two'],
    ]);
  });
});
