// The preview in the real web view. On a 5,000-line note as it is, with a fence closed at the
// margin instead of in its list item (the "slip"), and with a pair of fences in block quotes:
// how long the preview takes to settle after one keystroke, as a ratio to a whole render in the
// same run (Edit → Split until drawn). Then opening that note in split view: from the click in
// the panel to the preview's first screen. Then hostile notes: the time to draw or refuse them,
// the web process's peak memory, and the host main loop's longest answer meanwhile (bench/shell's
// window-manager ping).
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/preview/preview.bench.mjs
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { launch, invoke, By, until } from '../../e2e/harness.mjs';
import { longNote } from '../longNote.mjs';

const DB = 'sqlite:app.db';
const TIMEOUT = 120_000;
const KEYSTROKES = 9;
const WHOLE_RENDERS = 3;
const OPENS = 5;
const SLIP = '- step\n  ```sh\n  make\n```\n\n';
// Two sections in a row that end in a fence closed behind its quote mark.
const QUOTED_FENCES = '> ```\n> a\n> ```\n\n> ```\n> b\n> ```\n\n';

// Each inserted near the top, before the paragraphs typed in.
const SETTLE_NOTES = [
  { title: 'Long note', inserted: '', label: '', goal: 0.05 },
  // Every later section then counts as inside an open fence.
  { title: 'Slipped note', inserted: SLIP, label: ', with the slip', goal: 1.2 },
  { title: 'Quoted fences', inserted: QUOTED_FENCES, label: ', with a pair of quoted fences', goal: 0.05 },
];

const HOSTILE = {
  '20,000 nested block quotes': `${'> '.repeat(20_000)}deep\n`,
  '10,000 nested divs': `${'<div>'.repeat(10_000)}deep\n`,
  'a 10 MB note': longNote(412_000, 'Ten megabytes'),
  'a table of 1,000 columns': table(1000, 20),
  'a table of 500 × 200': table(200, 500),
};

function table(columns, rows) {
  const row = (cell) => `| ${Array.from({ length: columns }, (_, c) => cell(c)).join(' | ')} |`;
  return [row((c) => `h${c}`), row(() => '---'), ...Array.from({ length: rows }, (_, r) => row((c) => `${r}.${c}`))].join('\n');
}

// A loaded machine can take longer than the harness's own wait to draw the first screen.
async function start() {
  const app = await launch({ waitForRoot: false });
  await app.driver.wait(async () => app.driver.executeScript('return document.getElementById("root")?.childElementCount > 0'), TIMEOUT);
  return app;
}

const STALL_SECONDS = 30;

// The host main loop's answer times over STALL_SECONDS, from outside the process.
function mainLoopProbe() {
  const [windowId] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Nimbo$'], { encoding: 'utf8' }).split('\n');
  const probe = spawn('/usr/bin/python3', [new URL('../shell/main_loop_probe.py', import.meta.url).pathname, windowId, String(STALL_SECONDS)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  probe.stdout.on('data', (chunk) => (out += chunk));
  return new Promise((resolve, reject) =>
    probe.on('exit', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`main-loop probe exited ${code}`)))),
  );
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function sql(driver, query, values) {
  const answer = await invoke(driver, 'plugin:sql|execute', { db: DB, query, values });
  if (!answer.ok) throw new Error(`${query}: ${JSON.stringify(answer.value)}`);
}

async function seed(driver, notes) {
  await driver.manage().setTimeouts({ script: TIMEOUT });
  await driver.wait(async () => (await invoke(driver, 'plugin:sql|select', { db: DB, query: 'SELECT 1', values: [] })).ok, TIMEOUT);
  await sql(driver, "INSERT INTO folders (name, date_created) VALUES ('Bench', datetime('now'))", []);
  for (const [title, content] of notes) {
    await sql(driver, "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), 1)", [title, content]);
  }
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), TIMEOUT);
  await driver.findElement(By.xpath('//aside//div[@title="Bench"]/div[1]')).click();
}

const noteRow = (title) => By.xpath(`//aside//div[@title="Bench"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const modeButton = (label) => By.css(`main button[title="${label}"]`);

async function openNote(driver, title) {
  await driver.wait(until.elementLocated(noteRow(title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
}

// Page-side: resolves once the condition holds, checking after every change in the main area
// and in the preview's shadow root, which an observer of the document does not see into.
const WAIT_UNTIL = `
  const previewHost = () => document.querySelector('main .nimbo-preview');
  const note = () => previewHost()?.shadowRoot?.querySelector('.nimbo-note');
  const waitUntil = (condition) => new Promise((resolve) => {
    if (condition()) return resolve();
    const options = { childList: true, subtree: true, attributes: true, characterData: true };
    let watched = null;
    const watchPreview = () => {
      const root = previewHost()?.shadowRoot;
      if (root && root !== watched) observer.observe((watched = root), options);
    };
    const observer = new MutationObserver(() => {
      watchPreview();
      if (!condition()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(document.querySelector('main'), options);
    watchPreview();
  });
  const drawn = () => document.querySelector('main .nimbo-preview[aria-busy="false"]') !== null;
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));`;

// Edit → Split, until the whole note is drawn and painted.
const WHOLE_RENDER = `${WAIT_UNTIL}
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  document.querySelector('main button[title="Split"]').click();
  waitUntil(drawn).then(nextFrame).then(() => done(performance.now() - start));`;

// Edit → Split: until the first block of the note is drawn, then until the whole note is parsed and
// what is in view drawn.
const SPLIT_RENDER = `${WAIT_UNTIL}
  const done = arguments[arguments.length - 1];
  const start = performance.now();
  document.querySelector('main button[title="Split"]').click();
  const shown = () => [...(note()?.children ?? [])].some((child) => child.getBoundingClientRect().height > 0);
  waitUntil(shown).then(nextFrame).then(() => {
    const first = performance.now() - start;
    waitUntil(drawn).then(nextFrame).then(() => done({ first, whole: performance.now() - start }));
  });`;

// One character typed in the middle of the note's paragraph; until the preview shows it, drawn.
const KEYSTROKE = `${WAIT_UNTIL}
  const [n, done] = arguments;
  const view = document.querySelector('main .cm-content').cmTile.root.view;
  const text = view.state.sliceDoc();
  const marker = 'Notes on **step ' + n + '**';
  const at = text.indexOf(marker) + marker.length;
  const paragraphs = note().getElementsByTagName('p');
  const start = performance.now();
  view.dispatch({ changes: { from: at, insert: 'x' }, userEvent: 'input.type' });
  waitUntil(() => drawn() && [...paragraphs].some((p) => p.textContent.startsWith('Notes on step ' + n + 'x')))
    .then(nextFrame)
    .then(() => done(performance.now() - start));`;

// From the click on a note in the panel to its first heading drawn, then to the whole drawn.
const OPEN = `${WAIT_UNTIL}
  const [title, done] = arguments;
  const row = [...document.querySelectorAll('aside span')].find((span) => span.textContent.trim() === title).parentElement;
  const start = performance.now();
  row.click();
  const firstScreen = () => [...(note()?.querySelectorAll('h1') ?? [])].some((h) => h.textContent === title);
  waitUntil(firstScreen).then(nextFrame).then(() => {
    const first = performance.now() - start;
    waitUntil(drawn).then(nextFrame).then(() => done({ first, whole: performance.now() - start }));
  });`;

// The web processes of this app: those that inherited its profile's configuration folder.
function webProcesses(configHome) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'WebKitWebProces') continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_CONFIG_HOME=${configHome}`)) found.push(pid);
    } catch {
      // gone
    }
  }
  return found;
}

function memoryMiB(pids) {
  let pss = 0;
  let rss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      // gone
    }
  }
  return { pss: pss / 1024, rss: rss / 1024 };
}

async function settleRatios({ title, inserted, label, goal }) {
  const app = await start();
  try {
    const { driver } = app;
    const content = longNote(5000, title).replace('## Section 2:', `${inserted}## Section 2:`);
    await seed(driver, [[title, content]]);
    await openNote(driver, title);
    const whole = [];
    for (let i = 0; i < WHOLE_RENDERS; i++) {
      await driver.findElement(modeButton('Edit')).click();
      await sleep(300);
      whole.push(await driver.executeAsyncScript(WHOLE_RENDER));
    }
    const settle = [];
    for (let i = 0; i < KEYSTROKES; i++) {
      settle.push(await driver.executeAsyncScript(KEYSTROKE, 100 + i * 10));
      await sleep(200);
    }
    const ratio = median(settle) / median(whole);
    console.log(
      `5,000 lines${label}: settle after a keystroke median ${median(settle).toFixed(0)} ms ` +
        `(${settle.map((t) => t.toFixed(0)).join(', ')}), whole render median ${median(whole).toFixed(0)} ms ` +
        `(${whole.map((t) => t.toFixed(0)).join(', ')}); ratio ${ratio.toFixed(3)} (goal ≤ ${goal})`,
    );
  } finally {
    await app.quit();
  }
}

async function firstScreen() {
  const app = await start();
  try {
    const { driver } = app;
    await seed(driver, [['Short note', '# Short note\n\nA few words.\n'], ['Long note', longNote(5000, 'Long note')]]);
    await openNote(driver, 'Short note');
    await driver.findElement(modeButton('Split')).click();
    const opens = [];
    for (let i = 0; i < OPENS; i++) {
      opens.push(await driver.executeAsyncScript(OPEN, 'Long note'));
      await driver.executeAsyncScript(OPEN, 'Short note');
      await sleep(300);
    }
    const first = opens.map((o) => o.first);
    const whole = opens.map((o) => o.whole);
    console.log(
      `open the 5,000-line note in split view: first screen median ${median(first).toFixed(0)} ms ` +
        `(${first.map((t) => t.toFixed(0)).join(', ')}; goal ≤ 300 ms), whole preview drawn median ${median(whole).toFixed(0)} ms`,
    );
  } finally {
    await app.quit();
  }
}

async function hostile(name, content) {
  const app = await start();
  let peak = { pss: 0, rss: 0 };
  let sampling = true;
  try {
    const { driver, profile } = app;
    const sampler = (async () => {
      while (sampling) {
        const now = memoryMiB(webProcesses(profile.configHome));
        peak = { pss: Math.max(peak.pss, now.pss), rss: Math.max(peak.rss, now.rss) };
        await sleep(100);
      }
    })();
    await seed(driver, [['Hostile', content]]);
    await openNote(driver, 'Hostile');
    const mainLoop = mainLoopProbe();
    let outcome;
    try {
      const { first, whole } = await driver.executeAsyncScript(SPLIT_RENDER);
      const notice = await driver.executeScript("return document.querySelector('main .nimbo-preview')?.shadowRoot?.querySelector('[role=\"status\"]')?.textContent ?? null");
      outcome = `first screen in ${first.toFixed(0)} ms, ${notice ? `drawn under the notice "${notice}"` : 'drawn'} in ${(whole / 1000).toFixed(2)} s`;
    } catch (error) {
      outcome = `not drawn: ${error.message.split('\n')[0]}`;
    }
    const { answers, unanswered } = await mainLoop;
    sampling = false;
    await sampler;
    console.log(
      `${name} (${(content.length / 1e6).toFixed(2)} MB): ${outcome}; web process peak PSS ${peak.pss.toFixed(0)} MiB, RSS ${peak.rss.toFixed(0)} MiB; ` +
        `host main loop over the first ${STALL_SECONDS} s after Split: longest answer ${Math.max(...answers).toFixed(0)} ms, unanswered (>10 s) ${unanswered}`,
    );
  } finally {
    sampling = false;
    await app.quit();
  }
}

console.log(`load average at start: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const only = process.env.PART;
if (!only || only === 'settle') {
  for (const note of SETTLE_NOTES) await settleRatios(note);
}
if (!only || only === 'open') await firstScreen();
if (!only || only === 'hostile') {
  for (const [name, content] of Object.entries(HOSTILE)) {
    if (process.env.ROWS && !process.env.ROWS.split(',').some((word) => name.includes(word))) continue;
    await hostile(name, content).catch((error) => console.log(`${name}: failed: ${error.message.split('\n')[0]}`));
  }
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
