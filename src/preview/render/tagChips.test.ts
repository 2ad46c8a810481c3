import type { ElementContent, RootContent } from 'hast';
import { createMarkdownToBlocks, createWholeNoteToBlocks } from './toBlocks';

const names = new Set<string>();
const whole = createWholeNoteToBlocks(names);

interface Drawn {
  text: string;
  // Each chip as its tag, the parent element's name and the text it shows.
  chips: [string, string, string][];
}

function drawn(markdown: string): Drawn {
  const result: Drawn = { text: '', chips: [] };
  const walk = (node: RootContent | ElementContent, parent: string) => {
    if (node.type === 'text') result.text += node.value;
    if (node.type !== 'element') return;
    if (node.tagName === 'button' && node.properties.dataTag !== undefined) {
      const shown = node.children.map((child) => (child.type === 'text' ? child.value : '')).join('');
      result.chips.push([String(node.properties.dataTag), parent, shown]);
    }
    for (const child of node.children) walk(child, node.tagName);
  };
  for (const block of whole(markdown)) walk(JSON.parse(block) as RootContent, 'root');
  return result;
}

describe('tag chips in the preview', () => {
  it.each([
    ['in a paragraph, case kept as written', 'Plan #Todo and #rust/async.', [['todo', 'p', '#Todo'], ['rust/async', 'p', '#rust/async']]],
    ['in a heading’s text, never its marks', '## Plan #todo ##', [['todo', 'h2', '#todo']]],
    ['in emphasis, list items and quotes', '- *#a*\n\n> **#b**', [['a', 'em', '#a'], ['b', 'strong', '#b']]],
    ['not in code of any kind', '`#a`\n\n```\n#b\n```\n\n    #c', []],
    ['not in links or addresses', '[#a](https://x.org/#b) <https://x.org/#c> https://x.org/#d www.x.org/#e', []],
    ['not escaped, not inside a word', '\\#a b#c C# #123', []],
    ['after an entity in the same text', 'a &amp; #b &#35;c #d', [['b', 'p', '#b'], ['d', 'p', '#d']]],
  ])('%s', (_, markdown, chips) => {
    expect(drawn(markdown).chips).toEqual(chips);
  });

  it('leaves the text as it reads', () => {
    expect(drawn('a &amp; #b, then #c.').text).toBe('a & #b, then #c.');
  });

  it('draws the same chips section by section as for the whole note', () => {
    const note = '#one\n\n```\n#no\n\n```\n\n    #code\n\n#two\n\n- x\n\n  #three\n\nlast #four';
    expect(createMarkdownToBlocks(names)(note)).toEqual(whole(note));
    expect(drawn(note).chips.map(([tag]) => tag)).toEqual(['one', 'two', 'three', 'four']);
  });
});
