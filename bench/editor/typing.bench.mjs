// Typing into a long note in split view, in the real web view: how soon each keystroke is in the
// editor and on screen, and how long the preview takes to settle once typing stops, against a
// full render of the same note (from Edit to Split until the whole note is drawn). The web view
// lays out an edited text from the caret to its end, so where one types matters: each size is
// typed into near the top, in the middle and at the end.
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/typing.bench.mjs
import { loadavg } from 'node:os';
import { launch, invoke, By, until } from '../../e2e/harness.mjs';

// LINES=500 measures one size only.
const SIZES = process.env.LINES ? [Number(process.env.LINES)] : [500, 5000];
const POSITIONS = { top: 0, middle: 0.5, end: 1 };
const BURSTS_PER_POSITION = 3;
const KEYSTROKES_PER_BURST = 40;
// A fast typist: ten characters a second.
const INTERVAL_MS = 100;
const FULL_RENDERS = 5;
const GOAL_MS = 16;

const CODE = {
  js: (n) => [
    `function step${n}(items) {`,
    '  // keep only the ready ones',
    '  const ready = items.filter((item) => item.ready);',
    `  return ready.map((item) => item.id * ${n});`,
    '}',
  ],
  py: (n) => [
    `def step_${n}(items):`,
    '    # keep only the ready ones',
    '    ready = [item for item in items if item.ready]',
    `    total = sum(item.id * ${n} for item in ready)`,
    '    return total',
  ],
  bash: (n) => [
    'for file in notes/*.md; do',
    '  # count the lines of each note',
    '  lines=$(wc -l < "$file")',
    `  echo "$file: $lines (${n})"`,
    'done',
  ],
};
const LANGUAGES = Object.keys(CODE);

// Twenty lines: a heading, a paragraph, lists, a fenced block and a quote.
function section(n) {
  const language = LANGUAGES[n % LANGUAGES.length];
  return [
    `## Section ${n}: parsing the input`,
    '',
    `Notes on **step ${n}**, with \`inline code\`, a [reference](https://example.com/${n}) and some`,
    'prose that wraps over a second line of the paragraph.',
    '',
    `- first point about item ${n}`,
    '- second point, *emphasised*',
    '  - a nested point',
    '- [ ] a task still open',
    '',
    `\`\`\`${language}`,
    ...CODE[language](n),
    '```',
    '',
    `> A quote closing section ${n}.`,
    '',
  ];
}

function note(lines) {
  const out = ['# Benchmark note', ''];
  for (let n = 1; out.length < lines; n++) out.push(...section(n));
  return `${out.slice(0, lines).join('\n')}\n\n`;
}

// Page-side helper for the scripts below: resolves once the condition holds, checking after
// every change under the target.
const WAIT_UNTIL = `
  const waitUntil = (condition, target, changes) => new Promise((resolve) => {
    if (condition()) return resolve();
    new MutationObserver((_, observer) => {
      if (!condition()) return;
      observer.disconnect();
      resolve();
    }).observe(target, changes);
  });`;

// Keystrokes fall due at a fixed pace and each is timed from when it fell due, so time spent
// waiting for a busy page counts. Each inserts its character at the caret through the editing
// command a key press runs, raising the same input event, which React handles at once; the
// character count in the status bar proves it.
const TYPE_BURST = `${WAIT_UNTIL}
  const [count, intervalMs, where, done] = arguments;
  const editor = document.querySelector('main [role="textbox"]');
  const preview = document.querySelector('main section:last-of-type > div:last-child > div');
  const characters = [...document.querySelectorAll('main footer span')].find((span) => / characters$/.test(span.textContent));
  const characterCount = () => Number.parseInt(characters.textContent, 10);
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const words = 'the quick brown fox jumps over the lazy dog ';
  (async () => {
    const committed = [];
    const editing = [];
    const handled = [];
    const shown = [];
    const frames = [];
    // Each burst types a paragraph of its own before the first heading from that point of the
    // note on, or at its end.
    editor.focus();
    const blocks = [...editor.children];
    const headingAt = blocks.slice(Math.floor(blocks.length * where)).map((block) => block.firstChild).find((node) => node?.data?.includes('\\n## '));
    // The editor's last block ends with a line break that draws no line.
    const end = blocks.at(-1).firstChild;
    if (where < 1 && headingAt) getSelection().collapse(headingAt, headingAt.data.indexOf('\\n## '));
    else getSelection().collapse(end, end.data.length - 1);
    // Two presses of Enter, which in the editor break the line within its block (inserting the
    // line breaks as text would start new blocks, and the typing would land in a small one).
    document.execCommand('insertLineBreak');
    document.execCommand('insertLineBreak');
    await Promise.resolve();
    const initialCount = characterCount();
    let typed = '';
    let lastCommit = 0;
    // The new paragraph is itself typed: the first character follows it at the same pace.
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const due = start + (i + 1) * intervalMs;
      await new Promise((resolve) => setTimeout(resolve, due - performance.now()));
      const reached = performance.now();
      let inputRaised = reached;
      window.addEventListener('input', () => { inputRaised = performance.now(); }, { capture: true, once: true });
      typed += words[i % words.length];
      document.execCommand('insertText', false, words[i % words.length]);
      // React may finish handling the input event in a microtask queued by that event.
      await Promise.resolve();
      lastCommit = performance.now();
      if (characterCount() !== initialCount + typed.length) throw new Error('the keystroke was not committed at once: ' + characterCount() + ' characters, not ' + (initialCount + typed.length));
      committed.push(lastCommit - due);
      editing.push(inputRaised - reached);
      handled.push(lastCommit - inputRaised);
      // Keys arrive on their own schedule, not when the page has drawn the last one.
      frames.push(nextFrame().then(() => shown.push(performance.now() - due)));
    }
    await Promise.all(frames);
    const paragraphs = preview.getElementsByTagName('p');
    const settled = () => [...paragraphs].some((paragraph) => paragraph.textContent === typed.trim());
    await waitUntil(settled, preview, { childList: true, subtree: true, characterData: true });
    // Layout included, as in the full render.
    void preview.offsetHeight;
    return { committed, editing, handled, shown, settle: performance.now() - lastCommit };
  })().then(done, (error) => done({ error: String(error) }));`;

// The preview mounted from scratch: from Edit to Split, until the whole note is drawn and laid out.
const FULL_RENDER = `${WAIT_UNTIL}
  const done = arguments[0];
  const button = (label) => document.querySelector('main button[title="' + label + '"]');
  const drawn = () => document.querySelector('main section:last-of-type [aria-busy="false"] blockquote:last-of-type') !== null;
  (async () => {
    button('Edit').click();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const start = performance.now();
    button('Split').click();
    await waitUntil(drawn, document.querySelector('main'), { childList: true, subtree: true, attributes: true });
    void document.querySelector('main section:last-of-type').offsetHeight;
    return performance.now() - start;
  })().then(done, (error) => done({ error: String(error) }));`;

async function run(driver, script, ...args) {
  const result = await driver.executeAsyncScript(script, ...args);
  if (result?.error) throw new Error(result.error);
  return result;
}

async function openInSplitView(driver, title, content) {
  await driver.wait(async () => (await invoke(driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1', values: [] })).ok, 20000);
  const db = (query, values) => invoke(driver, 'plugin:sql|execute', { db: 'sqlite:app.db', query, values });
  const { value: [, folderId] } = await db("INSERT INTO folders (name, date_created) VALUES ('Bench', datetime('now'))", []);
  await db("INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)", [title, content, folderId]);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), 20000).findElement(By.css('div')).click();
  await driver.wait(until.elementLocated(By.xpath(`//aside//span[normalize-space()="${title}"]`)), 20000).click();
  await driver.wait(until.elementLocated(By.css('main button[title="Split"]')), 20000).click();
  // The first render of a long note is slow; type once the preview shows its last section
  await driver.wait(async () => driver.executeScript(`return document.querySelector('main section:last-of-type [aria-busy="false"] blockquote:last-of-type') !== null`), 120000);
  // and is on screen: the first frame of a long preview takes a while to paint.
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));');
}

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];
const median = (values) => percentile(values, 50);

async function measure(lines) {
  const app = await launch();
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 1800000 });
  try {
    await openInSplitView(driver, `${lines} lines`, note(lines));
    const positions = {};
    for (const [position, where] of Object.entries(POSITIONS)) {
      const typing = { committed: [], editing: [], handled: [], shown: [], settle: [] };
      for (let burst = 0; burst < BURSTS_PER_POSITION; burst++) {
        const result = await run(driver, TYPE_BURST, KEYSTROKES_PER_BURST, INTERVAL_MS, where);
        for (const key of ['committed', 'editing', 'handled', 'shown']) typing[key].push(...result[key]);
        typing.settle.push(result.settle);
      }
      positions[position] = typing;
    }
    const full = [];
    for (let i = 0; i < FULL_RENDERS; i++) full.push(await run(driver, FULL_RENDER));
    return { positions, full };
  } finally {
    await app.quit();
  }
}

const ms = (value) => `${value.toFixed(0)} ms`.padStart(8);
const positionCount = Object.keys(POSITIONS).length;
console.log(
  `typing in split view: ${BURSTS_PER_POSITION * KEYSTROKES_PER_BURST} keystrokes at each of ${positionCount} places, one every ${INTERVAL_MS} ms, in bursts of ${KEYSTROKES_PER_BURST}; goal p95 ≤ ${GOAL_MS} ms`,
);
// The page's clock is coarse (about 1 ms); the keystroke figures are percentiles of many.
console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
// Once the page gets to a keystroke, "editing" is the web view's own work until it raises the
// input event and "React" the page's handling of that event; the rest of the wait is the page
// busy with something else.
console.log(
  'lines | where  | keystroke → editor p50 / p95 / max | editing p95 | React p95 | keystroke → next frame p50 / p95 | settle (median) | full render (median) | settle / full',
);
for (const lines of SIZES) {
  const { positions, full } = await measure(lines);
  const fullMs = median(full);
  for (const [position, { committed, editing, handled, shown, settle }] of Object.entries(positions)) {
    const settleMs = median(settle);
    console.log(
      [
        String(lines).padStart(5),
        position.padEnd(6),
        `${ms(median(committed))} /${ms(percentile(committed, 95))} /${ms(Math.max(...committed))}    `,
        `${ms(percentile(editing, 95))}   `,
        `${ms(percentile(handled, 95))} `,
        `${ms(median(shown))} /${ms(percentile(shown, 95))}        `,
        `${ms(settleMs)}       `,
        `${ms(fullMs)}           `,
        (settleMs / fullMs).toFixed(2),
      ].join(' | '),
    );
  }
}
