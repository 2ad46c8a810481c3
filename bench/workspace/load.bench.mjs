// Workspace load in the real app, timed in the page from two starts: navigation start (a page
// reload, so it includes the page's own start-up) and entering the home route (the mount that
// sends the load command). Two ends: the panel has drawn every folder, and the last folder,
// expanded as soon as it is drawn, shows its notes (folders and note titles are set together when
// the load has finished; a note's content is read only when it is opened). A third figure
// expands the last folder of a loaded workspace: with 1 × 10,000, drawing 10,000 note rows.
// Run: [LOAD_SIZES=…] NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/workspace/load.bench.mjs
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launch, freshProfile, invoke } from '../../e2e/harness.mjs';
import { closeApp } from './closeApp.mjs';

const RUNS = 5;
const GOAL_MS = 500;
const NOTE_BYTES = 2048;
// LOAD_SIZES=1x10000,20x50 runs only those.
const SIZES = [
  { folders: 20, notes: 50 },
  { folders: 200, notes: 50 },
  { folders: 1, notes: 10000 },
].filter(({ folders, notes }) => !process.env.LOAD_SIZES || process.env.LOAD_SIZES.split(',').includes(`${folders}x${notes}`));

// A folder's note list is drawn when it shows all its rows, or, for a long list drawn in a
// window (rows carry data-index), the rows that fill the panel.
const LIST_DRAWN = `
  const listDrawn = (list, noteCount) => {
    const rows = list?.querySelectorAll('span').length ?? 0;
    return rows >= noteCount || (rows >= 10 && !!list.querySelector('[data-index]'));
  };`;

// Defines track(folders, notes, start): resolves to { folders, notes } in ms after `start`, each
// taken at the frame that draws it. Every folder row carries its name as a tooltip; a row's next
// sibling is its note list.
const TRACK = `${LIST_DRAWN}
  const track = (folderCount, noteCount, start) => new Promise((resolve) => {
    const times = {};
    const atNextFrame = (name) => requestAnimationFrame(() => {
      times[name] = performance.now() - start;
      if (times.folders !== undefined && times.notes !== undefined) resolve(times);
    });
    let expanded = false;
    const observer = new MutationObserver(() => {
      const rows = document.querySelectorAll('aside div[title]');
      if (rows.length < folderCount) return;
      const last = rows[folderCount - 1];
      if (!expanded) {
        expanded = true;
        atNextFrame('folders');
        last.firstElementChild.click();
      }
      if (listDrawn(last.nextElementSibling, noteCount)) {
        observer.disconnect();
        atNextFrame('notes');
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
  });`;

// With the workspace loaded: collapses the last folder, then times a click that expands it
// until the frame after its notes are drawn.
const EXPAND = `
  const [folderCount, noteCount, done] = arguments;
  const last = document.querySelectorAll('aside div[title]')[folderCount - 1];
  const count = () => last.nextElementSibling?.querySelectorAll('span').length ?? 0;
  if (count() > 0) last.firstElementChild.click();
  ${LIST_DRAWN}
  const expand = () => {
    if (count() > 0) return requestAnimationFrame(expand);
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (!listDrawn(last.nextElementSibling, noteCount)) return;
      observer.disconnect();
      requestAnimationFrame(() => done(performance.now() - start));
    });
    observer.observe(last.closest('aside'), { childList: true, subtree: true });
    last.firstElementChild.click();
  };
  requestAnimationFrame(expand);`;

// After a reload; a list already drawn when the script starts means the start was missed.
const FROM_NAVIGATION = `${TRACK}
  const [folderCount, noteCount, done] = arguments;
  if (document.querySelectorAll('aside div[title]').length > 0) return done({ missed: true });
  track(folderCount, noteCount, 0).then(done);`;

// Leaves for Settings and, once the workspace is gone, comes back through the rail.
const FROM_HOME = `${TRACK}
  const [folderCount, noteCount, done] = arguments;
  const link = (path) => document.querySelector('a[href="' + path + '"]');
  link('/settings').click();
  const enterHome = () => {
    if (document.querySelector('aside div[title]')) return requestAnimationFrame(enterHome);
    track(folderCount, noteCount, performance.now()).then(done);
    link('/').click();
  };
  enterHome();`;

// Runs a measuring script that ends by calling its last argument, and polls for that value. The
// driver's own asynchronous scripts are not used: across the route changes here, the driver at
// times never returned a value the page had already handed back, and the run waited for ever.
async function inPage(driver, script, ...args) {
  await driver.executeScript(
    `window.benchResult = undefined;
     const done = (value) => { window.benchResult = { value }; };
     (function () { ${script} }).apply(null, [...arguments, done]);`,
    ...args,
  );
  for (const started = Date.now(); Date.now() - started < 300000; await sleep(100)) {
    const result = await driver.executeScript('return window.benchResult');
    if (result) return result.value;
  }
  throw new Error('no result in 300 s');
}

function sqlite(profile, script) {
  execFileSync('sqlite3', [join(profile.configHome, 'com.app.nimbo', 'app.db')], { input: script });
}

// Distinct creation times keep the drawn order the creation order, as in real use.
function fill(profile, folders, notes) {
  sqlite(
    profile,
    `BEGIN;
     WITH RECURSIVE f(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM f WHERE i < ${folders})
     INSERT INTO folders (name, date_created)
       SELECT printf('Folder %03d', i), datetime('2024-01-01', printf('+%d seconds', i)) FROM f;
     WITH RECURSIVE n(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM n WHERE j < ${notes})
     INSERT INTO note (title, content, date_created, folder_id)
       SELECT printf('Note %02d', j), substr(replace(hex(zeroblob(${NOTE_BYTES})), '0', 'lorem ipsum '), 1, ${NOTE_BYTES}),
              datetime('2024-01-02', printf('+%d seconds', j)), folders.id
       FROM folders, n;
     COMMIT;`,
  );
}

// A first start creates app.db and its schema; the rows are added while the app is closed.
async function prepare(size) {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const ready = () => invoke(app.driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1 FROM note', values: [] });
    await app.driver.wait(async () => (await ready()).ok, 20000);
  } finally {
    await closeApp(app);
  }
  fill(profile, size.folders, size.notes);
  return profile;
}

// Each run waits for the whole load, so no load is still running when the next one starts.
async function measure(size) {
  const profile = await prepare(size);
  const app = await launch({ profile });
  const { driver } = app;
  const fromNavigation = [];
  const fromHome = [];
  const expand = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      await driver.navigate().refresh();
      const times = await inPage(driver, FROM_NAVIGATION, size.folders, size.notes);
      if (times.missed) throw new Error('the list was drawn before the measurement could start');
      fromNavigation.push(times);
    }
    for (let run = 0; run < RUNS; run++) fromHome.push(await inPage(driver, FROM_HOME, size.folders, size.notes));
    for (let run = 0; run < RUNS; run++) expand.push({ expand: await inPage(driver, EXPAND, size.folders, size.notes) });
  } finally {
    await closeApp(app);
    // The large workspace is tens of MB; nothing reads it again.
    rmSync(profile.root, { recursive: true, force: true });
  }
  return { fromNavigation, fromHome, expand };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cell = (runs, end) => {
  const values = runs.map((times) => times[end]);
  return `${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`.padEnd(24);
};

console.log(`workspace load, ${NOTE_BYTES} B per note, median of ${RUNS} (min–max); goal ≤ ${GOAL_MS} ms`);
// Both halves of the app share the machine's cores with everything else that runs.
console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
console.log(`${'folders × notes'.padEnd(16)}| ${'from'.padEnd(17)}| ${'folders drawn'.padEnd(24)}| notes ready`);
for (const size of SIZES) {
  const { fromNavigation, fromHome, expand } = await measure(size);
  const label = `${size.folders} × ${size.notes}`.padEnd(16);
  console.log(`${label}| navigation start | ${cell(fromNavigation, 'folders')}| ${cell(fromNavigation, 'notes')}`);
  console.log(`${label}| entering home    | ${cell(fromHome, 'folders')}| ${cell(fromHome, 'notes')}`);
  console.log(`${label}| expanding the last folder, loaded: ${cell(expand, 'expand')}`);
}
