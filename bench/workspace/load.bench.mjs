// Workspace load in the real app: from navigation start (a page reload) and from entering the
// home route (the mount that sends the load command) until the panel has drawn every folder.
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/workspace/load.bench.mjs
import { execFileSync } from 'node:child_process';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { launch, freshProfile, invoke } from '../../e2e/harness.mjs';

const RUNS = 5;
const GOAL_MS = 500;
const NOTE_BYTES = 2048;
const SIZES = [
  { folders: 20, notes: 50 },
  { folders: 200, notes: 50 },
];

// One folder row per folder, each with its name as the row's tooltip.
const FOLDER_ROWS = 'aside div[title]';

// Resolves when the list has drawn `count` folders, at the next frame, in ms since navigation start.
// A list already drawn when the script starts means the start was missed.
const AWAIT_DRAWN = `
  const [count, selector, done] = arguments;
  const drawn = () => document.querySelectorAll(selector).length >= count;
  if (drawn()) return done({ missed: true });
  new MutationObserver((_, observer) => {
    if (!drawn()) return;
    observer.disconnect();
    requestAnimationFrame(() => done({ at: performance.now() }));
  }).observe(document.body, { childList: true, subtree: true });`;

// Leaves for Settings and comes back, timing from the click on Home to the drawn list.
const REENTER = `
  const [count, selector, done] = arguments;
  const link = (path) => document.querySelector('a[href="' + path + '"]');
  const drawn = () => document.querySelectorAll(selector).length >= count;
  link('/settings').click();
  const waitGone = () => {
    if (document.querySelector(selector)) return requestAnimationFrame(waitGone);
    new MutationObserver((_, observer) => {
      if (!drawn()) return;
      observer.disconnect();
      requestAnimationFrame(() => done(performance.now() - start));
    }).observe(document.body, { childList: true, subtree: true });
    const start = performance.now();
    link('/').click();
  };
  waitGone();`;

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
    await app.driver.wait(async () => (await invoke(app.driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1 FROM note', values: [] })).ok, 20000);
  } finally {
    await app.quit();
  }
  fill(profile, size.folders, size.notes);
  return profile;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(size) {
  const app = await launch({ profile: await prepare(size) });
  const { driver } = app;
  // A large workspace on a busy machine can take longer than the driver's default 30 s.
  await driver.manage().setTimeouts({ script: 300000 });
  const cold = [];
  const reentry = [];
  try {
    for (let run = 0; run < RUNS; run++) {
      await driver.navigate().refresh();
      const result = await driver.executeAsyncScript(AWAIT_DRAWN, size.folders, FOLDER_ROWS);
      if (result.missed) throw new Error('the list was drawn before the measurement could start');
      cold.push(result.at);
    }
    for (let run = 0; run < RUNS; run++) reentry.push(await driver.executeAsyncScript(REENTER, size.folders, FOLDER_ROWS));
  } finally {
    await app.quit();
  }
  return { cold, reentry };
}

const format = (ms) => `${ms.toFixed(0)} ms`.padStart(9);
console.log(`workspace load, ${NOTE_BYTES} B per note, median of ${RUNS} (min–max); goal ≤ ${GOAL_MS} ms`);
// Both halves of the app share the machine's cores with everything else that runs.
console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
console.log('folders × notes | navigation start → drawn      | entering home → drawn');
for (const size of SIZES) {
  const { cold, reentry } = await measure(size);
  const cell = (values) => `${format(median(values))} (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)})`.padEnd(28);
  console.log(`${`${size.folders} × ${size.notes}`.padEnd(15)} | ${cell(cold)} | ${cell(reentry)}`);
}
