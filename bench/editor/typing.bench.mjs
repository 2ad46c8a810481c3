// Typing into a long note in split view, in the real web view: how soon each keystroke is in the
// editor and on screen, and how long the preview takes to settle once typing stops, against a
// full render of the same note (from Edit to Split until the whole note is drawn). Each size is
// typed into near the top, in the middle and at the end. Then opening the longest note: from the
// click on it in the panel until its text is on screen.
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/typing.bench.mjs
import { loadavg } from 'node:os';
import { launch, storeFolder, waitForDatabase, By, until } from '../../e2e/harness.mjs';
import { longNote as note } from '../longNote.mjs';

// LINES=500 measures one size only.
const SIZES = process.env.LINES ? [Number(process.env.LINES)] : [500, 5000, 50000];
// The preview of a 50,000-line note takes minutes to draw whole: that size is typed into with the
// text pane alone, and has no preview figures.
const MAX_SPLIT_LINES = 5000;
// SPLIT=0 types with the text pane alone at every size, to tell the editor's cost from the preview's.
const SPLIT = process.env.SPLIT !== '0';
const OPENS = 8;
const OPEN_GOAL_MS = 300;
const POSITIONS = { top: 0, middle: 0.5, end: 1 };
// BURSTS=1 gives a quicker, rougher run.
const BURSTS_PER_POSITION = Number(process.env.BURSTS ?? 3);
const KEYSTROKES_PER_BURST = 40;
// A fast typist: ten characters a second.
const INTERVAL_MS = 100;
const FULL_RENDERS = 5;
const GOAL_MS = { 500: 16, 5000: 8, 50000: 16 };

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
  });
  // The preview's shadow host, which says whether it is busy, and the note drawn in its shadow root.
  const previewHost = () => document.querySelector('main .nimbo-preview');
  const previewNote = () => previewHost()?.shadowRoot?.querySelector('.nimbo-note');
  const previewDrawn = () => document.querySelector('main .nimbo-preview[aria-busy="false"]') !== null && previewNote()?.querySelector('blockquote:last-of-type') != null;`;

// The editor's view, from the element CodeMirror keeps it on.
const VIEW = `document.querySelector('main .cm-content').cmTile.root.view`;

// Keystrokes fall due at a fixed pace and each is timed from when it fell due, so time spent
// waiting for a busy page counts. Each inserts its character at the caret through the editing
// command a key press runs, raising the same input event, which the editor reads; the character
// count in the status bar, written by the editor's update, proves it.
const TYPE_BURST = `${WAIT_UNTIL}
  const [count, intervalMs, where, done] = arguments;
  const view = ${VIEW};
  const preview = previewNote();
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
    // note on, or at its end, opened with two line breaks as Enter would make them.
    const { doc } = view.state;
    let at = doc.length;
    if (where < 1) {
      for (let n = Math.max(1, Math.floor(doc.lines * where)); n <= doc.lines; n++) {
        const line = doc.line(n);
        if (line.text.startsWith('## ')) {
          at = line.from;
          break;
        }
      }
    }
    view.focus();
    view.dispatch({ changes: { from: at, insert: '\\n\\n' }, selection: { anchor: at + 1 }, scrollIntoView: true, userEvent: 'input' });
    await nextFrame();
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
      await waitUntil(() => characterCount() === initialCount + typed.length, characters, { childList: true, subtree: true, characterData: true });
      lastCommit = performance.now();
      committed.push(lastCommit - due);
      editing.push(inputRaised - reached);
      handled.push(lastCommit - inputRaised);
      // Keys arrive on their own schedule, not when the page has drawn the last one.
      frames.push(nextFrame().then(() => shown.push(performance.now() - due)));
    }
    await Promise.all(frames);
    if (!preview) return { committed, editing, handled, shown, settle: NaN };
    const paragraphs = preview.getElementsByTagName('p');
    const settled = () => [...paragraphs].some((paragraph) => paragraph.textContent === typed.trim());
    await waitUntil(settled, preview.getRootNode(), { childList: true, subtree: true, characterData: true });
    // Layout included, as in the full render.
    void previewHost().offsetHeight;
    return { committed, editing, handled, shown, settle: performance.now() - lastCommit };
  })().then(done, (error) => done({ error: String(error) }));`;

// Opens a note from the panel, after another one: from the click until its first line is drawn
// and the next frame has painted it.
const OPEN_NOTE = `${WAIT_UNTIL}
  const [title, other, firstLine, done] = arguments;
  const row = (name) => [...document.querySelectorAll('aside span')].find((span) => span.textContent.trim() === name);
  const heading = () => document.querySelector('main h1')?.textContent;
  (async () => {
    row(other).click();
    await waitUntil(() => heading() === other, document.querySelector('main'), { childList: true, subtree: true, characterData: true });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const start = performance.now();
    row(title).click();
    const shown = () => heading() === title && document.querySelector('main .cm-line')?.textContent === firstLine;
    await waitUntil(shown, document.querySelector('main'), { childList: true, subtree: true, characterData: true });
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - start;
  })().then(done, (error) => done({ error: String(error) }));`;

// The preview mounted from scratch: from Edit to Split, until the whole note is drawn and laid out.
const FULL_RENDER = `${WAIT_UNTIL}
  const done = arguments[0];
  const button = (label) => document.querySelector('main button[title="' + label + '"]');
  (async () => {
    button('Edit').click();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const start = performance.now();
    button('Split').click();
    // Drawn whole is told by the host's busy flag, which an observer of the document sees.
    await waitUntil(previewDrawn, document.querySelector('main'), { childList: true, subtree: true, attributes: true });
    void document.querySelector('main section:last-of-type').offsetHeight;
    return performance.now() - start;
  })().then(done, (error) => done({ error: String(error) }));`;

async function run(driver, script, ...args) {
  const result = await driver.executeAsyncScript(script, ...args);
  if (result?.error) throw new Error(result.error);
  return result;
}

async function openNote(driver, title, content, split) {
  await waitForDatabase(driver, 20000);
  await storeFolder(driver, 'Bench', [{ title, content }]);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), 20000).findElement(By.css('div')).click();
  await driver.wait(until.elementLocated(By.xpath(`//aside//span[normalize-space()="${title}"]`)), 20000).click();
  await driver.wait(until.elementLocated(By.css('main .cm-content')), 20000);
  if (!split) return;
  await driver.wait(until.elementLocated(By.css('main button[title="Split"]')), 20000).click();
  // The first render of a long note is slow; type once the preview shows its last section
  await driver.wait(async () => driver.executeScript(`${WAIT_UNTIL}\n return previewDrawn();`), 120000);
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
    const split = SPLIT && lines <= MAX_SPLIT_LINES;
    await openNote(driver, `${lines} lines`, note(lines), split);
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
    if (split) for (let i = 0; i < FULL_RENDERS; i++) full.push(await run(driver, FULL_RENDER));
    return { positions, full };
  } finally {
    await app.quit();
  }
}

// In edit mode, as the app starts; each opening follows the opening of a one-line note.
async function measureOpening(lines) {
  const app = await launch();
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  try {
    const title = `${lines} lines`;
    await waitForDatabase(driver, 20000);
    await storeFolder(driver, 'Bench', [{ title, content: note(lines) }, { title: 'Other', content: 'other' }]);
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), 20000).findElement(By.css('div')).click();
    await driver.wait(until.elementLocated(By.xpath(`//aside//span[normalize-space()="${title}"]`)), 20000);
    const times = [];
    for (let i = 0; i < OPENS; i++) times.push(await run(driver, OPEN_NOTE, title, 'Other', '# Benchmark note'));
    return times;
  } finally {
    await app.quit();
  }
}

const ms = (value) => `${value.toFixed(0)} ms`.padStart(8);
const positionCount = Object.keys(POSITIONS).length;
console.log(
  `typing ${SPLIT ? `in split view (the text pane alone above ${MAX_SPLIT_LINES} lines)` : 'with the text pane alone'}: ${BURSTS_PER_POSITION * KEYSTROKES_PER_BURST} keystrokes at each of ${positionCount} places, one every ${INTERVAL_MS} ms, in bursts of ${KEYSTROKES_PER_BURST}; goal p95 ≤ ${Object.entries(GOAL_MS).map(([lines, goal]) => `${goal} ms at ${lines} lines`).join(', ')}`,
);
// The page's clock is coarse (about 1 ms); the keystroke figures are percentiles of many.
console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
// Once the page gets to a keystroke, "editing" is the web view's own work until it raises the
// input event and "page" the editor's handling of that change; the rest of the wait is the page
// busy with something else.
console.log(
  'lines | where  | keystroke → editor p50 / p95 / max | editing p95 | page p95 | keystroke → next frame p50 / p95 | settle (median) | full render (median) | settle / full',
);
for (const lines of SIZES) {
  const { positions, full } = await measure(lines);
  const fullMs = full.length ? median(full) : NaN;
  for (const [position, { committed, editing, handled, shown, settle }] of Object.entries(positions)) {
    const settleMs = full.length ? median(settle) : NaN;
    console.log(
      [
        String(lines).padStart(5),
        position.padEnd(6),
        `${ms(median(committed))} /${ms(percentile(committed, 95))} /${ms(Math.max(...committed))}    `,
        `${ms(percentile(editing, 95))}   `,
        `${ms(percentile(handled, 95))} `,
        `${ms(median(shown))} /${ms(percentile(shown, 95))}        `,
        `${full.length ? ms(settleMs) : '       —'}       `,
        `${full.length ? ms(fullMs) : '       —'}           `,
        full.length ? (settleMs / fullMs).toFixed(2) : '—',
      ].join(' | '),
    );
  }
}

const longest = Math.max(...SIZES);
const opens = await measureOpening(longest);
console.log(
  `opening a ${longest}-line note, click → text on screen, ${OPENS} times: median ${ms(median(opens)).trim()}, max ${ms(Math.max(...opens)).trim()} (goal ≤ ${OPEN_GOAL_MS} ms); each: ${opens.map((t) => t.toFixed(0)).join(', ')}`,
);
