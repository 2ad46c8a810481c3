// Tags at scale in the real app: 200 folders nested 5 deep, 10,000 notes of 2 KB carrying 500
// distinct tags (three each, written in their text and indexed as a save leaves them). Timed in
// the page, each to the frame that draws the end:
// - entering home (from Settings through the rail) until every top-level folder is drawn (a
//   fresh profile: every folder closed, so the folders inside are not drawn);
// - choosing a tag in the panel's tag list until its notes are listed.
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/organise/tags.bench.mjs
import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launch, freshProfile, invoke } from '../../e2e/harness.mjs';
import { closeApp } from '../workspace/closeApp.mjs';

const HOME_RUNS = 5;
const TAG_RUNS = 20;
const FOLDERS = 200;
const DEPTH = 5;
const NOTES = 10000;
const TAGS = 500;
const NOTE_BYTES = 2048;
const GOALS = { home: 500, tag: 100 };

// Chains of DEPTH folders, each inside the one before; every folder holds NOTES / FOLDERS notes.
// Note j carries tags j, 7j and 13j modulo TAGS, so each tag is on about 60 notes.
function fill(profile) {
  const tag = (expression) => `printf('topic%03d', (${expression}) % ${TAGS})`;
  execFileSync('sqlite3', [join(profile.configHome, 'com.app.nimbo', 'app.db')], {
    input: `BEGIN;
     WITH RECURSIVE f(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM f WHERE i < ${FOLDERS})
     INSERT INTO folders (id, name, date_created, parent_id)
       SELECT i, printf('Folder %03d', i), datetime('2024-01-01', printf('+%d seconds', i)),
              CASE WHEN (i - 1) % ${DEPTH} = 0 THEN NULL ELSE i - 1 END FROM f;
     WITH RECURSIVE n(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM n WHERE j < ${NOTES})
     INSERT INTO note (id, title, content, date_created, folder_id, tags_indexed)
       SELECT j, printf('Note %05d', j),
              substr('#' || ${tag('j')} || ' #' || ${tag('7 * j')} || ' #' || ${tag('13 * j')} || char(10)
                     || replace(hex(zeroblob(${NOTE_BYTES})), '0', 'lorem ipsum '), 1, ${NOTE_BYTES}),
              datetime('2024-01-02', printf('+%d seconds', j)), 1 + (j - 1) % ${FOLDERS}, 1
       FROM n;
     INSERT OR IGNORE INTO note_tag (note_id, tag) SELECT id, ${tag('id')} FROM note;
     INSERT OR IGNORE INTO note_tag (note_id, tag) SELECT id, ${tag('7 * id')} FROM note;
     INSERT OR IGNORE INTO note_tag (note_id, tag) SELECT id, ${tag('13 * id')} FROM note;
     COMMIT;`,
  });
}

// Leaves for Settings and, once the workspace is gone, comes back through the rail; ends at the
// frame that draws the last folder row.
const ENTER_HOME = `
  const [folderCount, done] = arguments;
  const link = (path) => document.querySelector('a[href="' + path + '"]');
  link('/settings').click();
  const enterHome = () => {
    if (document.querySelector('aside [data-folder-row]')) return requestAnimationFrame(enterHome);
    const start = performance.now();
    const observer = new MutationObserver(() => {
      if (document.querySelectorAll('aside [data-folder-row]').length < folderCount) return;
      observer.disconnect();
      requestAnimationFrame(() => done(performance.now() - start));
    });
    observer.observe(document.body, { childList: true, subtree: true });
    link('/').click();
  };
  enterHome();`;

// Opens the tag list if it is closed and waits for its tags.
const OPEN_TAGS = `
  const [tagCount, done] = arguments;
  const header = [...document.querySelectorAll('aside button[aria-expanded]')].find((button) => button.textContent === 'Tags');
  if (header.getAttribute('aria-expanded') !== 'true') header.click();
  const ready = () => (document.querySelectorAll('aside ul[aria-label="Tags"] > li').length >= tagCount ? done(true) : requestAnimationFrame(ready));
  ready();`;

// Chooses a tag until the frame that draws its notes, looked at frame by frame.
const CHOOSE_TAG = `
  const [tag, noteCount, done] = arguments;
  const button = () => [...document.querySelectorAll('aside ul[aria-label="Tags"] > li > button')].find((b) => b.firstElementChild.textContent === '#' + tag);
  const notes = () => document.querySelectorAll('aside ul[aria-label="Notes tagged #' + tag + '"] > li').length;
  requestAnimationFrame(() => {
    const start = performance.now();
    button().click();
    const drawn = () => (notes() >= noteCount ? done(performance.now() - start) : requestAnimationFrame(drawn));
    requestAnimationFrame(drawn);
  });`;

const TAGGED_NOTES = `SELECT note.id, note.title, note.folder_id, note.pinned, note.date_modified FROM note_tag JOIN note ON note.id = note_tag.note_id JOIN folders ON folders.id = note.folder_id
  WHERE note.deleted_at IS NULL AND folders.deleted_at IS NULL AND note_tag.tag = $1 ORDER BY note.title COLLATE NOCASE, note.id`;

// Polls for the value the script hands to its last argument (see bench/workspace/load.bench.mjs).
async function inPage(driver, script, ...args) {
  await driver.executeScript(
    `window.benchResult = undefined;
     const done = (value) => { window.benchResult = { value }; };
     (function () { ${script} }).apply(null, [...arguments, done]);`,
    ...args,
  );
  for (const started = Date.now(); Date.now() - started < 120000; await sleep(20)) {
    const result = await driver.executeScript('return window.benchResult');
    if (result) return result.value;
  }
  throw new Error('no result in 120 s');
}

const select = async (driver, query, values = []) => {
  const answer = await invoke(driver, 'plugin:sql|select', { db: 'sqlite:app.db', query, values });
  if (!answer.ok) throw new Error(JSON.stringify(answer.value));
  return answer.value;
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (values, goal) =>
  `median ${median(values).toFixed(0)} ms (${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}), goal ≤ ${goal} ms`;

const profile = freshProfile();
const first = await launch({ profile });
try {
  await first.driver.wait(async () => (await invoke(first.driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1 FROM note_tag', values: [] })).ok, 20000);
} finally {
  await closeApp(first);
}
fill(profile);

console.log(`tags: ${FOLDERS} folders nested ${DEPTH} deep, ${NOTES} notes of ${NOTE_BYTES} B, ${TAGS} tags`);
console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
const app = await launch({ profile });
try {
  const { driver } = app;
  const [{ depth }] = await select(
    driver,
    'WITH RECURSIVE chain(id, depth) AS (SELECT id, 1 FROM folders WHERE parent_id IS NULL UNION ALL SELECT folders.id, depth + 1 FROM folders JOIN chain ON folders.parent_id = chain.id) SELECT max(depth) AS depth FROM chain',
  );
  const [{ tags, links }] = await select(driver, 'SELECT count(DISTINCT tag) AS tags, count(*) AS links FROM note_tag');
  console.log(`deepest folder: ${depth}; ${tags} tags on ${links} note–tag pairs`);

  const home = [];
  for (let run = 0; run < HOME_RUNS; run++) home.push(await inPage(driver, ENTER_HOME, FOLDERS / DEPTH));
  console.log(`entering home → ${FOLDERS / DEPTH} top-level folders drawn: ${summary(home, GOALS.home)}`);

  await inPage(driver, OPEN_TAGS, tags);
  const chosen = [];
  for (let run = 0; run < TAG_RUNS; run++) {
    const tag = `topic${String((run * 37) % TAGS).padStart(3, '0')}`;
    const [{ count }] = await select(driver, 'SELECT count(*) AS count FROM note_tag WHERE tag = $1', [tag]);
    chosen.push(await inPage(driver, CHOOSE_TAG, tag, count));
  }
  const queryTimes = [];
  for (let run = 0; run < TAG_RUNS; run++) {
    const tag = `topic${String((run * 41) % TAGS).padStart(3, '0')}`;
    const started = process.hrtime.bigint();
    await select(driver, TAGGED_NOTES, [tag]);
    queryTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  console.log(`  its query alone, sent by the bench through the bridge: ${summary(queryTimes, GOALS.tag)}`);
  console.log(`choosing a tag → its notes (about ${Math.round(links / tags)}) listed, ${TAG_RUNS} tags: ${summary(chosen, GOALS.tag)}`);
} finally {
  await closeApp(app);
  rmSync(profile.root, { recursive: true, force: true });
}
console.log(`load average at end: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
