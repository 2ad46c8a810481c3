import commonmark from 'commonmark-spec';
import { createMarkdownToBlocks, createWholeNoteToBlocks } from '../render/toBlocks';

// GFM's extensions and the shapes that once split differently by sections than whole.
export const GFM_CASES = [
  '| a | b |\n|:-|-:|\n| 1 | 2 |\n| 3 |',
  '- [ ] open\n- [x] done\n  - [ ] nested',
  'a ~one~ b ~~two~~ c ~~~three~~~',
  'www.example.com and https://example.com/a?b and me@example.com',
  'Text[^1] and more[^note].\n\n[^1]: First.\n[^note]: Second\n    with a second line.',
  '<del>*raw*</del>\n\n<div>\n\n**inside**\n\n</div>',
  '```js\u2028\nconst a = 1;\n\nconst b = 2;\n```\n',
  '    code\n\n> 2. item\n',
  '- step\n  ```sh\n  make\n```\n\nprose after\n\n# Heading\n\nmore',
  '```\n\nfirst\n```',
  '# Same\n\n## Same\n\n### Same!',
  '1. one\n   ```\n   code\n\nnext para\n```\ncode\n\nmore\n```\n\nend',
  // Code in quotes and list items, closed behind the container's marks or left open.
  '> ```\n> a\n> ```\n\n> ```\n> b\n> ```\n\nc\n',
  'p\n\n- a\n  - b\n    ```\n    x\n    ```\n\nq\n\n- a\n  - b\n    ```\n    y\n    ```\n\nc\n',
  '>     a\n\n>     b\n\nc\n',
  '> ```\n> a\n\n> b\n> ```\n\nc\n',
  '> > ~~~\n> > a\n> ~~~\n\n> - ```\n>   b\n>   ```\n\nc\n',
  '- a\n  ```\n  x\n\nq\n  ```\n\nc\n',
  '- a\nb\n\n    ```\n    x\n    ```\n\nc\n',
  '> a\n> 2. ```\n>    x\n>    ```\n\n10. ```\n    y\n    ```\n\nc\n',
];

const PIECES = ['\n', '\n\n', '```', '~~~', '- ', '> ', '2. ', '1) ', '    ', '\t', '===', '---', '# ', '|', '`', '[^1]', '<div>', '\u2028', '*', 'word'];

// A small seeded generator, so that a divergence can be replayed from its seed.
function seeded(seed: number) {
  let state = seed >>> 0 || 1;
  return (below: number) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % below;
  };
}

export interface DifferentialResult {
  comparisons: number;
  divergences: { seed: number; step: number; text: string }[];
}

// Random edit sequences over the CommonMark examples and the GFM cases: after every edit, the
// blocks rendered by sections must equal those of a render of the whole text.
export function runDifferential({ seed, notes, steps }: { seed: number; notes: number; steps: number }): DifferentialResult {
  const examples = [...commonmark.tests.map((example) => example.markdown.replace(/→/g, '\t')), ...GFM_CASES];
  const names = new Set(['createElement']);
  const whole = createWholeNoteToBlocks(names);
  const result: DifferentialResult = { comparisons: 0, divergences: [] };
  for (let note = 0; note < notes; note++) {
    const noteSeed = seed + note;
    const random = seeded(noteSeed);
    const toBlocks = createMarkdownToBlocks(names);
    let text = Array.from({ length: 2 + random(6) }, () => examples[random(examples.length)]).join(random(2) ? '\n' : '\n\n');
    for (let step = 0; step < steps; step++) {
      const at = random(text.length + 1);
      const kind = random(6);
      if (kind === 0) text = text.slice(0, at) + text.slice(at + 1 + random(12));
      else if (kind === 1) text = text.slice(0, at) + examples[random(examples.length)] + text.slice(at);
      else text = text.slice(0, at) + PIECES[random(PIECES.length)] + text.slice(at);
      result.comparisons++;
      if (JSON.stringify(toBlocks(text)) !== JSON.stringify(whole(text))) {
        result.divergences.push({ seed: noteSeed, step, text });
        break;
      }
    }
  }
  return result;
}
