// Search latency in the real app over 10,000 notes of 2 KB (prose and code mixed), and the size
// of app.db with and without the search index. A sample enters the whole query into the empty
// search field in one input event, as a paste or the last key of a typed query would, and ends
// at the frame that draws its results (or its "No notes found" line).
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/search/search.bench.mjs
import { execFileSync } from 'node:child_process';
import { rmSync, statSync, writeFileSync, copyFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { launch, freshProfile, invoke } from '../../e2e/harness.mjs';
import { closeApp } from '../workspace/closeApp.mjs';

const NOTES = 10000;
const FOLDERS = 20;
const NOTE_BYTES = 2048;
const RUNS = 20;
const GOAL_MS = 50;
const QUERIES = {
  1: ['e', 'q', '(', '#', 'z'],
  2: ['th', 'qu', '()', 'zy', '=>'],
  3: ['the', 'fn(', 'xyz', 'ret', 'ual'],
  8: ['function', 'compute_', 'return v', 'nothing!', 'the quic'],
};

// Deterministic text: prose sentences and code lines, so every run searches the same notes.
let seed = 42;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];
const WORDS = 'the a quick brown fox jumps over lazy dog note code function value return result list map filter reduce async await promise error handle buffer stream parse token index query search table column row insert update delete select where order group join left right inner outer window frame render state effect memo context provider reducer action dispatch store cache memory thread lock mutex queue stack heap tree graph node edge path route server client request response header body status'.split(' ');
function noteText(i) {
  const lines = [`# Note ${i}`];
  while (lines.join('\n').length < NOTE_BYTES) {
    lines.push(
      random() < 0.5
        ? Array.from({ length: 8 + Math.floor(random() * 8) }, () => pick(WORDS)).join(' ') + '.'
        : `const ${pick(WORDS)}_${i} = compute_${pick(WORDS)}(${pick(WORDS)}, ${Math.floor(random() * 100)}) => ${pick(WORDS)};`,
    );
  }
  return lines.join('\n').slice(0, NOTE_BYTES);
}

const sqlText = (text) => `'${text.replaceAll("'", "''")}'`;

function fill(file) {
  const script = ['BEGIN;'];
  for (let f = 1; f <= FOLDERS; f++) script.push(`INSERT INTO folders (name, date_created) VALUES ('Folder ${f}', datetime('2024-01-01', '+${f} seconds'));`);
  for (let i = 1; i <= NOTES; i++) {
    script.push(
      `INSERT INTO note (title, content, date_created, folder_id) VALUES ('Note ${i}', ${sqlText(noteText(i))}, datetime('2024-01-02', '+${i} seconds'), ${1 + (i % FOLDERS)});`,
    );
  }
  script.push('COMMIT;');
  const path = `${file}.fill.sql`;
  writeFileSync(path, script.join('\n'));
  execFileSync('sqlite3', [file, `.read ${path}`]);
  rmSync(path);
}

// Both copies compacted, so the figures compare the data, not free pages.
function sizes(file) {
  const without = `${file}.without`;
  const withIndex = `${file}.with`;
  copyFileSync(file, without);
  copyFileSync(file, withIndex);
  execFileSync('sqlite3', [without, 'DROP TABLE note_search; DROP INDEX note_folder_id; VACUUM;']);
  execFileSync('sqlite3', [withIndex, 'VACUUM;']);
  const result = { without: statSync(without).size, with: statSync(withIndex).size };
  rmSync(without);
  rmSync(withIndex);
  return result;
}

// One sample: clears the field, waits until nothing is listed, enters the query, and resolves
// to the time until the frame after its results appear.
const SAMPLE = `
  const [query, done] = arguments;
  const input = document.querySelector('[role="dialog"] input');
  const dialog = input.closest('[role="dialog"]');
  const drawn = () => dialog.querySelector('[role="listbox"], p');
  input.focus();
  input.select();
  document.execCommand('delete');
  const start = () => {
    if (drawn()) return requestAnimationFrame(start);
    const t0 = performance.now();
    const observer = new MutationObserver(() => {
      if (!drawn()) return;
      observer.disconnect();
      requestAnimationFrame(() => done(performance.now() - t0));
    });
    observer.observe(dialog, { childList: true, subtree: true });
    document.execCommand('insertText', false, query);
  };
  start();`;

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((p / 100) * values.length))];

// Both halves of the app share the machine's cores with everything else that runs.
const loadAtStart = loadavg();
const profile = freshProfile();
const first = await launch({ profile });
try {
  await first.driver.wait(async () => (await invoke(first.driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1 FROM note', values: [] })).ok, 20000);
} finally {
  await closeApp(first);
}
const file = join(profile.configHome, 'com.app.nimbo', 'app.db');
fill(file);
const size = sizes(file);

const app = await launch({ profile });
const results = {};
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 60000 });
  await driver.wait(() => driver.executeScript('return document.querySelectorAll("aside div[title]").length > 0'), 60000);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  await driver.wait(() => driver.executeScript('return !!document.querySelector("[role=dialog] input")'), 10000);
  for (const [length, queries] of Object.entries(QUERIES)) {
    results[length] = [];
    for (let run = 0; run < RUNS; run++) {
      for (const query of queries) results[length].push(await driver.executeAsyncScript(SAMPLE, query));
    }
  }
} finally {
  await closeApp(app);
  rmSync(profile.root, { recursive: true, force: true });
}

console.log(`search over ${NOTES} notes of ${NOTE_BYTES} B; ${RUNS} runs of ${Object.values(QUERIES)[0].length} queries per length; goal p95 ≤ ${GOAL_MS} ms`);
console.log(`load average at start / end: ${loadAtStart.map((load) => load.toFixed(1)).join(' ')} / ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
for (const [length, times] of Object.entries(results)) {
  console.log(`${length} character(s): p50 ${percentile(times, 50).toFixed(0)} ms, p95 ${percentile(times, 95).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms`);
}
const mb = (bytes) => (bytes / 1048576).toFixed(1);
console.log(`app.db after VACUUM: ${mb(size.without)} MB without the index, ${mb(size.with)} MB with it`);
