import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerSaveDialog, launch, invoke, windowsNamed } from './harness.mjs';

const databaseDir = (profile) => join(profile.configHome, 'com.app.nimbo');
const sqlite = (file, sql) => execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();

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
  const appDb = join(dir, 'app.db');
  assert.equal(sqlite(appDb, 'PRAGMA journal_mode'), 'wal');
  assert.equal(sqlite(appDb, 'SELECT group_concat(version) FROM _schema_migrations WHERE length(checksum) = 48'), '1,2,3');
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
