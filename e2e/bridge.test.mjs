import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdtempSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerSaveDialog, databaseFile, launch, invoke, sqlite3, windowsNamed } from './harness.mjs';

const databaseDir = (profile) => join(profile.configHome, 'com.app.nimbo');

test('unknown commands and malformed arguments are refused with their texts', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    assert.deepEqual(await invoke(driver, 'nope'), { ok: false, value: 'Command nope not found' });
    assert.deepEqual(await invoke(driver, 'plugin:nope|x'), { ok: false, value: 'Command plugin:nope|x not allowed by ACL' });
    assert.deepEqual(await invoke(driver, 'export_note', { format: 'md' }), {
      ok: false,
      value: 'invalid args `content` for command `export_note`: command export_note missing required key content',
    });
    assert.equal(windowsNamed('Save File').length, 0);
  } finally {
    await app.quit();
  }
});

test('a request without the page key gets nothing done, from a frame or straight through the handler', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const attempts = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>frame</p>';
      frame.onload = () => {
        const inFrame = frame.contentWindow;
        const send = (handler, key) => handler.postMessage({ key, name: 'plugin:sql|load', args: { db: 'sqlite:evil.db' } });
        send(inFrame.webkit.messageHandlers.nimbo, 'guess');
        send(window.webkit.messageHandlers.nimbo, undefined);
        done({ frameHasInvoke: typeof inFrame.__NIMBO__ });
      };
      document.body.appendChild(frame);`);
    assert.equal(attempts.frameHasInvoke, 'undefined');
    // The page's own key still works afterwards, and the refused loads created nothing.
    assert.equal((await invoke(driver, 'plugin:sql|load', { db: 'sqlite:app.db' })).ok, true);
    assert.equal(existsSync(join(databaseDir(app.profile), 'evil.db')), false);
    assert.match(app.stderr(), /wrong key/);
  } finally {
    await app.quit();
  }
});

test('the first start creates the preloaded database; loading app.db creates it in WAL mode with its schema', async () => {
  const app = await launch();
  const dir = databaseDir(app.profile);
  try {
    const { driver } = app;
    assert.equal(existsSync(join(dir, 'folders_nimbo.db')), true);
    assert.deepEqual(await invoke(driver, 'plugin:sql|load', { db: 'sqlite:app.db' }), { ok: true, value: 'sqlite:app.db' });
    const inserted = await invoke(driver, 'plugin:sql|execute', {
      db: 'sqlite:app.db',
      query: "INSERT INTO folders (name, date_created) VALUES ($1, datetime('now'))",
      values: ['Work'],
    });
    assert.equal(inserted.ok, true);
    assert.equal(inserted.value[0], 1);
    const rows = await invoke(driver, 'plugin:sql|select', {
      db: 'sqlite:app.db',
      query: 'SELECT id, name, parent_id FROM folders WHERE name = $1',
      values: ['Work'],
    });
    assert.deepEqual(rows, { ok: true, value: [{ id: inserted.value[1], name: 'Work', parent_id: null }] });
  } finally {
    await app.quit();
  }
  assert.equal(sqlite3(app.profile, 'PRAGMA journal_mode').trim(), 'wal');
  // Every migration the host registers (three from the start, more as the schema grew).
  assert.match(sqlite3(app.profile, 'SELECT group_concat(version) FROM _schema_migrations WHERE length(checksum) = 48').trim(), /^1,2,3(,\d+)*$/);
});

test('export_note writes exactly the text to the file chosen in the save dialog, and Cancel rejects', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-export-'));
  const app = await launch();
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 60000 });
    const before = windowsNamed('.*');

    const fresh = join(folder, 'fresh.md');
    const content = '# Title\r\nline two\nünïcödé ✓\n';
    const exported = invoke(driver, 'export_note', { content, format: 'md' });
    await answerSaveDialog(before, fresh);
    assert.deepEqual(await exported, { ok: true, value: null });
    assert.deepEqual(readFileSync(fresh), Buffer.from(content, 'utf8'));

    const existing = join(folder, 'existing.txt');
    writeFileSync(existing, 'an older and much longer content that must disappear entirely');
    const replaced = invoke(driver, 'export_note', { content: 'short', format: 'txt' });
    await answerSaveDialog(before, existing, { replace: true });
    assert.deepEqual(await replaced, { ok: true, value: null });
    assert.equal(readFileSync(existing, 'utf8'), 'short');

    const cancelled = invoke(driver, 'export_note', { content: 'x', format: 'txt' });
    await answerSaveDialog(before, null);
    assert.deepEqual(await cancelled, { ok: false, value: 'No file selected' });
  } finally {
    await app.quit();
  }
});

// The app's own process, told apart from every other run by its private configuration folder.
function appPid(profile) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('nimbo-automation')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_CONFIG_HOME=${profile.configHome}`)) return Number(entry);
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return null;
}

const db = 'sqlite:app.db';

test('requests that used to end the host are answered with an error, and the host lives on', async (t) => {
  const app = await launch();
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 60000 });
    assert.equal((await invoke(driver, 'plugin:sql|load', { db })).ok, true);
    const rows = [
      ...['', ' ', '-- c', ';'].flatMap((query) => [
        ['execute', { db, query, values: [] }, 'query is empty'],
        ['select', { db, query, values: [] }, 'query is empty'],
      ]),
      ['select', { db, query: "SELECT json_extract('{}', CAST(x'ff' AS TEXT))", values: [] }, "error returned from database: (code: 1) JSON path error near '\uFFFD'"],
      ['execute', { db, query: `VACUUM INTO '${join(app.profile.root, 'copy.db')}'`, values: [] }, 'error returned from database: (code: 23) authorization denied'],
      ['load', { db: 'sqlite:../../outside.db' }, 'invalid connection url: sqlite:../../outside.db'],
      ['close', [], 'invalid args `db` for command `close`: command close expected an object of arguments, but they are array'],
      ['close', 'sqlite:app.db', 'invalid args `db` for command `close`: command close expected an object of arguments, but they are string'],
    ];
    for (const [command, args, error] of rows) {
      assert.deepEqual(await invoke(driver, `plugin:sql|${command}`, args), { ok: false, value: error }, `${command} ${JSON.stringify(args).slice(0, 60)}`);
    }
    assert.equal(existsSync(join(app.profile.root, 'copy.db')), false);
    assert.equal(existsSync(join(app.profile.root, 'outside.db')), false);

    // Far deeper than the engine can write as JSON: still an answer, and soon.
    const deep = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let values = 1;
      for (let i = 0; i < 100000; i++) values = [values];
      const start = performance.now();
      window.__NIMBO__.invoke('plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1', values }).then(
        (value) => done({ ok: true, value, ms: performance.now() - start }),
        (value) => done({ ok: false, value: String(value), ms: performance.now() - start }));`);
    t.diagnostic(`100,000 levels answered in ${deep.ms.toFixed(0)} ms`);
    assert.deepEqual({ ok: deep.ok, value: deep.value }, { ok: false, value: 'invalid args `values` for command `select`: nested deeper than 1000 levels' });

    // Integers a double cannot hold cross as text; the text finds its row again.
    await invoke(driver, 'plugin:sql|execute', { db, query: 'CREATE TABLE big (id INTEGER PRIMARY KEY, body TEXT)', values: [] });
    await invoke(driver, 'plugin:sql|execute', { db, query: "INSERT INTO big VALUES (9223372036854775807, 'max')", values: [] });
    const big = await invoke(driver, 'plugin:sql|select', { db, query: 'SELECT id FROM big', values: [] });
    assert.deepEqual(big, { ok: true, value: [{ id: '9223372036854775807' }] });
    assert.deepEqual(await invoke(driver, 'plugin:sql|select', { db, query: 'SELECT body FROM big WHERE id = $1', values: [big.value[0].id] }), {
      ok: true,
      value: [{ body: 'max' }],
    });

    // A lone surrogate is saved as U+FFFD, the way the web platform encodes it, with no false alarm.
    await invoke(driver, 'plugin:sql|execute', { db, query: 'CREATE TABLE texts (body TEXT)', values: [] });
    assert.equal((await invoke(driver, 'plugin:sql|execute', { db, query: 'INSERT INTO texts VALUES ($1)', values: ['a\ud800b 😀'] })).ok, true);
    assert.deepEqual(await invoke(driver, 'plugin:sql|select', { db, query: 'SELECT body FROM texts', values: [] }), {
      ok: true,
      value: [{ body: 'a\uFFFDb 😀' }],
    });
    assert.doesNotMatch(app.stderr(), /wrong key/);
  } finally {
    await app.quit();
  }
});

test('malformed messages posted straight to the handler are dropped with a line each, and the host lives on', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await driver.executeScript(`
      const handler = window.webkit.messageHandlers.nimbo;
      for (const message of [{ key: 5 }, { key: null }, { key: 'x', name: 5 }, { key: 'x', bytes: 'yes' }, 'text', null]) {
        handler.postMessage(message).catch(() => {});
      }`);
    // Each is refused before anything runs; the page's own requests still work afterwards.
    assert.deepEqual(await invoke(driver, 'plugin:sql|load', { db }), { ok: true, value: db });
    await driver.wait(async () => (app.stderr().match(/dropped a command message|wrong key/g) ?? []).length >= 6, 5000);
    assert.equal((app.stderr().match(/dropped a command message that is not a request/g) ?? []).length, 4);
    assert.equal((app.stderr().match(/wrong key/g) ?? []).length, 2);
    assert.doesNotMatch(app.stderr(), /fatal|terminate|type_error/);
  } finally {
    await app.quit();
  }
});

// Whether another process holds app.db's write lock: a second writer is refused at once.
function writeLocked(profile) {
  try {
    sqlite3(profile, 'BEGIN IMMEDIATE; ROLLBACK;');
    return false;
  } catch {
    return true;
  }
}

const slowWork = [
  // Far longer than the test waits: a count over a recursive series.
  { name: 'a long query', command: 'plugin:sql|select', query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1e10) SELECT count(*) AS n FROM c' },
  // The write waits out the busy timeout (5 s) unless closing cuts the wait short.
  { name: "a write waiting for another process's lock", command: 'plugin:sql|execute', query: "INSERT INTO folders (name, date_created) VALUES ('Waits', datetime('now'))", lockHeld: true },
];

for (const { name, command, query, lockHeld } of slowWork) {
  test(`closing the window during ${name} ends the process within 2 s`, async () => {
    const app = await launch();
    const pid = appPid(app.profile);
    assert.ok(pid, 'the app process is found');
    const file = databaseFile(app.profile);
    let holder;
    try {
      const { driver } = app;
      assert.equal((await invoke(driver, 'plugin:sql|load', { db })).ok, true);
      if (lockHeld) {
        holder = spawn('sqlite3', [file], { stdio: ['pipe', 'ignore', 'inherit'] });
        holder.stdin.write('BEGIN IMMEDIATE;\n');
        for (let i = 0; !writeLocked(app.profile); i++) {
          assert.ok(i < 100, 'the sqlite3 CLI never took the lock');
          await sleep(100);
        }
      }
      await driver.executeScript('window.__NIMBO__.invoke(arguments[0], { db: arguments[1], query: arguments[2], values: [] });', command, db, query);
      await sleep(500);
      const closed = Date.now();
      await driver.close().catch(() => {});
      while (processAlive(pid) && Date.now() - closed < 2000) await sleep(20);
      assert.equal(processAlive(pid), false, 'the process ended within 2 s of closing');
    } finally {
      await app.quit().catch(() => {});
      if (holder) {
        holder.stdin.end('ROLLBACK;\n');
        await new Promise((resolve) => holder.on('exit', resolve));
      }
    }
  });
}

function processAlive(pid) {
  try {
    // A zombie has given everything back; its parent (the driver) has not reaped it yet.
    return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
  } catch {
    return false;
  }
}
