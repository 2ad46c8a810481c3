// What a user sees when app.db cannot be used, one environment per test: the app says so and
// keeps running, and the file's rows are untouched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, closeSync, cpSync, existsSync, openSync, readdirSync, readFileSync, readlinkSync, rmSync, statfsSync, statSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Key } from 'selenium-webdriver';
import { askToClose, databaseFile, launch, freshProfile, screenshot, storeFolder, sqlite3, waitForDatabase, waitForNewWindow, windowsNamed, By, until, expandFolder, waitUntilGone } from './harness.mjs';

const TIMEOUT = 15000;
const NOTES = [
  { title: 'One', content: '# One\nfirst note' },
  { title: 'Two', content: '# Two\nsecond note' },
];

const folderOf = (profile) => join(profile.configHome, 'com.app.nimbo');

// Both tables as the CLI prints them, compared as text before and after.
const rows = (profile) => sqlite3(profile, 'SELECT * FROM folders ORDER BY id; SELECT id, title, content, folder_id FROM note ORDER BY id;', ['-json']);
const bytes = (profile) => createHash('sha256').update(readFileSync(databaseFile(profile))).digest('hex');

// The window may already be gone when the driver closes it (the app quits with its window);
// what these tests check is the file, which closing leaves behind.
async function quit(app) {
  try {
    await app.quit();
  } catch (error) {
    if (error.name !== 'NoSuchWindowError') throw error;
  }
}

// A profile whose app.db holds one folder with two notes, written by the app and closed cleanly.
async function preparedProfile() {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Kept', NOTES);
  } finally {
    await quit(app);
  }
  // The app may still be closing its files when the driver is done; the damage waits for it, and
  // the log it leaves is folded into the file, so each test damages the one file that holds the rows.
  await waitUntilClosed(databaseFile(profile));
  sqlite3(profile, 'PRAGMA wal_checkpoint(TRUNCATE);');
  const log = `${databaseFile(profile)}-wal`;
  assert.ok(!existsSync(log) || statSync(log).size === 0, 'the write-ahead log still holds pages');
  return profile;
}

function holders(file) {
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) return false;
    try {
      return readdirSync(`/proc/${pid}/fd`).some((fd) => readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(file));
    } catch {
      return false;
    }
  });
}

// The app can outlive the driver's session (its window gone); after five seconds it is ended,
// as a user would end a program that does not close.
async function waitUntilClosed(file) {
  for (let i = 0; holders(file).length; i++) {
    if (i === 50) for (const pid of holders(file)) process.kill(Number(pid), 'SIGTERM');
    assert.ok(i < 150, `${file} is still open in ${holders(file)}`);
    await sleep(100);
  }
}

const listsNote = async (driver, title) => (await driver.findElements(By.xpath(`//aside//span[normalize-space()="${title}"]`))).length === 1;

// The workspace shows the failure in place of its folder list, and nothing that would write.
async function expectLoadFailure(driver, error, shot) {
  const alert = await driver.wait(until.elementLocated(By.css('aside [role="alert"]')), TIMEOUT);
  const text = await alert.getText();
  assert.match(text, /Your notes were not loaded/);
  assert.match(text, /app\.db/);
  assert.match(text, error);
  assert.equal((await driver.findElements(By.xpath('//button[normalize-space()="Add Folder"]'))).length, 0);
  assert.equal((await driver.findElements(By.css('button[aria-label="Search notes"]'))).length, 0);
  await screenshot(shot);
  // Still running: the rail still takes the user to Settings and back, and coming back loads
  // again, which fails again rather than showing the notes of a file that did not pass.
  await driver.findElement(By.css('a[href="/settings"]')).click();
  await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Settings"]')), TIMEOUT);
  await driver.findElement(By.css('a[href="/"]')).click();
  const again = await driver.wait(until.elementLocated(By.css('aside [role="alert"]')), TIMEOUT);
  assert.match(await again.getText(), error);
  assert.equal((await driver.findElements(By.xpath('//aside//div[@title="Kept"]'))).length, 0);
}

const cases = [
  {
    name: 'a changed ledger checksum',
    damage: (profile) => sqlite3(profile, 'UPDATE _schema_migrations SET checksum = zeroblob(48) WHERE version = 2'),
    error: /migration 2 was previously applied but has been modified/,
  },
  {
    name: 'a ledger row from a newer build',
    damage: (profile) =>
      sqlite3(profile, "INSERT INTO _schema_migrations VALUES (99, 'from a newer build', CURRENT_TIMESTAMP, TRUE, zeroblob(48), 1)"),
    error: /migration 99 was previously applied but is missing in the resolved migrations/,
  },
  {
    name: 'a corrupt header',
    damage: (profile) => overwrite(databaseFile(profile), 0, 'this is not sqlite'),
    error: /file is not a database/,
  },
  {
    name: 'a corrupt page of the note table',
    damage: (profile) => {
      const [page, size] = sqlite3(profile, "SELECT rootpage FROM sqlite_master WHERE name = 'note'; PRAGMA page_size;").trim().split('\n').map(Number);
      overwrite(databaseFile(profile), (page - 1) * size, '\xff'.repeat(64));
    },
    error: /malformed/,
  },
];

function overwrite(file, offset, text) {
  const fd = openSync(file, 'r+');
  writeSync(fd, Buffer.from(text, 'latin1'), 0, text.length, offset);
  closeSync(fd);
}

for (const { name, damage, error } of cases) {
  test(`${name}: the workspace says the notes were not loaded, and the file is untouched`, async () => {
    const profile = await preparedProfile();
    // Rows are compared where the file can still be read, its bytes everywhere.
    const readable = name.includes('ledger');
    const before = readable ? rows(profile) : null;
    damage(profile);
    // The damage itself is folded into the file, so that any later change is the app's.
    if (readable) sqlite3(profile, 'PRAGMA wal_checkpoint(TRUNCATE);');
    const damaged = bytes(profile);

    const app = await launch({ profile });
    try {
      await expectLoadFailure(app.driver, error, `failure-${name.replaceAll(' ', '-')}`);
    } finally {
      await quit(app);
    }
    await waitUntilClosed(databaseFile(profile));
    assert.equal(bytes(profile), damaged, 'the app wrote to the damaged file');
    if (readable) assert.equal(rows(profile), before);
  });
}

// Mounting needs root (or CAP_SYS_ADMIN); without it these rows say why they did not run.
function mount(...args) {
  try {
    execFileSync('mount', args, { stdio: 'pipe' });
    return null;
  } catch (error) {
    return `mount ${args.join(' ')} failed: ${String(error.stderr ?? error.message).trim()}`;
  }
}

// A folder the app can read but not write. Root writes through any mode, so as root the folder
// is bound onto itself read-only; anyone else gets mode 555. Answers how to undo it, or why not.
function makeReadOnly(folder) {
  if (process.getuid() !== 0) {
    chmodSync(folder, 0o555);
    return { undo: () => chmodSync(folder, 0o755) };
  }
  const refused = mount('--bind', folder, folder);
  if (refused) return { refused };
  const remountRefused = mount('-o', 'remount,ro,bind', folder);
  if (remountRefused) {
    execFileSync('umount', [folder]);
    return { refused: remountRefused };
  }
  return { undo: () => execFileSync('umount', [folder], { stdio: 'pipe' }) };
}

test('a read-only config folder: the workspace says the notes were not loaded and why, and the file is untouched', async (t) => {
  const profile = await preparedProfile();
  const before = rows(profile);
  const unchanged = bytes(profile);
  const folder = folderOf(profile);
  const readOnly = makeReadOnly(folder);
  if (readOnly.refused) return t.skip(`cannot make the folder read-only here (${readOnly.refused})`);
  try {
    const app = await launch({ profile });
    try {
      // The write-ahead log's index cannot be made beside the file, so SQLite cannot open it;
      // the message names the folder and the reason.
      await expectLoadFailure(app.driver, /unable to open database file \(the folder \S+com\.app\.nimbo cannot be written: (Read-only file system|Permission denied)\)/, 'failure-read-only-folder');
    } finally {
      await quit(app);
    }
    await waitUntilClosed(databaseFile(profile));
  } finally {
    await waitUntilClosed(folder);
    // The web view's processes may keep the mount busy a moment longer.
    for (let i = 0; ; i++) {
      try {
        readOnly.undo();
        break;
      } catch (error) {
        if (i === 50) throw error;
        await sleep(200);
      }
    }
  }
  assert.equal(bytes(profile), unchanged, 'the app wrote to the file');
  assert.equal(rows(profile), before);
});

// A failed save is said above the text, in the window: no message box comes up over the editor
// to take the keys typed meanwhile.
async function saveFailureShown(driver, before, shot) {
  const notice = await driver.wait(until.elementLocated(By.css('main [role="alert"]')), TIMEOUT * 2);
  assert.match(await notice.getText(), /Failed to save note/);
  await screenshot(shot);
  await assert.rejects(waitForNewWindow(before, 1000), /no new window appeared/);
  return notice;
}

async function typeAndSave(driver, text) {
  await expandFolder(driver, 'Kept');
  await driver.wait(until.elementLocated(By.xpath('//aside//span[normalize-space()="One"]')), TIMEOUT).click();
  const editor = await driver.wait(until.elementLocated(By.css('main [role="textbox"]')), TIMEOUT);
  await driver.wait(() => driver.executeScript('return document.querySelector("main").innerText.includes("first note")'), TIMEOUT);
  await editor.click();
  await driver.actions().sendKeys(Key.END, text).perform();
  const before = windowsNamed('.*');
  await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  return before;
}

test('app.db locked by another process: the notes load, a refused save is said above the text, and the app runs on', async () => {
  const profile = await preparedProfile();
  const before = rows(profile);
  const holder = spawn('sqlite3', [databaseFile(profile)], { stdio: ['pipe', 'ignore', 'inherit'] });
  holder.stdin.write('BEGIN EXCLUSIVE;\n');
  // Held once another writer is refused at once.
  const locked = () => {
    try {
      sqlite3(profile, 'BEGIN IMMEDIATE; ROLLBACK;');
      return false;
    } catch {
      return true;
    }
  };
  for (let i = 0; !locked(); i++) {
    assert.ok(i < 100, 'the sqlite3 CLI never took the lock');
    await sleep(100);
  }
  const app = await launch({ profile });
  try {
    const { driver } = app;
    const before = await typeAndSave(driver, ' edited while locked');
    // The host waits out its busy timeout before it gives up.
    await saveFailureShown(driver, before, 'failure-locked-save');
    assert.ok(await listsNote(driver, 'One'));
    await driver.findElement(By.css('a[href="/settings"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Settings"]')), TIMEOUT);
  } finally {
    await quit(app);
    holder.stdin.end('COMMIT;\n');
    await new Promise((resolve) => holder.on('exit', resolve));
  }
  await waitUntilClosed(databaseFile(profile));
  assert.equal(rows(profile), before);
});

test('a full disk on save: the notice says so, keys typed meanwhile are kept, and Retry stores the text once there is room', async (t) => {
  const profile = await preparedProfile();
  const before = rows(profile);
  const folder = folderOf(profile);
  const aside = `${folder}.aside`;
  cpSync(folder, aside, { recursive: true });
  const refused = mount('-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', folder);
  if (refused) return t.skip(`cannot mount a small tmpfs here (${refused})`);
  try {
    cpSync(aside, folder, { recursive: true });
    const app = await launch({ profile });
    try {
      const { driver } = app;
      await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Kept"]')), TIMEOUT);
      // Everything left on the disk goes to a filler, once the app has its files open.
      const { bavail, bsize } = statfsSync(folder);
      const filler = openSync(join(folder, 'filler'), 'w');
      try {
        writeSync(filler, Buffer.alloc(bavail * bsize));
      } catch {
        // ENOSPC: full, as wanted.
      }
      closeSync(filler);
      const before = await typeAndSave(driver, ' saved on a full disk');
      await saveFailureShown(driver, before, 'failure-disk-full-save');
      // Typing goes on into the note while the notice shows.
      await driver.actions().sendKeys(' and more').perform();
      assert.ok(await listsNote(driver, 'One'));
      rmSync(join(folder, 'filler'));
      await driver.findElement(By.xpath('//main//*[@role="alert"]//button')).click();
      await waitUntilGone(driver, 'main [role="alert"]', TIMEOUT);
    } finally {
      await quit(app);
    }
    await waitUntilClosed(databaseFile(profile));
    // Nothing else changed, and the file holds whole rows.
    assert.equal(rows(profile), before.replace('first note', 'first note saved on a full disk and more'));
    assert.equal(sqlite3(profile, 'PRAGMA integrity_check;').trim(), 'ok');
  } finally {
    await waitUntilClosed(folder);
    // The web view's processes may keep the folder a moment longer.
    for (let i = 0; ; i++) {
      try {
        execFileSync('umount', [folder], { stdio: 'pipe' });
        break;
      } catch (error) {
        if (i === 50) throw error;
        await sleep(200);
      }
    }
  }
});

// Bytes that are not UTF-8, as another tool may write them: the bridge gives such a note's text
// as null, which once emptied the whole window.
test('a note whose bytes are not UTF-8: the window stays drawn, the notice says so, nothing is written over it, and Repair text keeps what can be read', async () => {
  const profile = await preparedProfile();
  sqlite3(profile, "UPDATE note SET content = CAST(X'6F6B20FF20C3A920C3' AS TEXT) WHERE title = 'One';");
  const stored = () => sqlite3(profile, "SELECT hex(CAST(content AS BLOB)) FROM note WHERE title = 'One';").trim();
  const before = stored();
  const openOne = async (driver) => {
    await expandFolder(driver, 'Kept');
    await driver.wait(until.elementLocated(By.xpath('//aside//span[normalize-space()="One"]')), TIMEOUT).click();
    return driver.wait(until.elementLocated(By.css('main [role="alert"]')), TIMEOUT);
  };

  const first = await launch({ profile });
  try {
    const { driver } = first;
    const notice = await openOne(driver);
    assert.match(await notice.getText(), /not valid UTF-8/);
    assert.ok(await listsNote(driver, 'Two'), 'the panel is gone');
    await screenshot('failure-not-utf8');
    // Keys and Ctrl+S change nothing. The notice can show before the editor's code has loaded.
    await (await driver.wait(until.elementLocated(By.css('main .cm-editor')), TIMEOUT)).click();
    await driver.actions().sendKeys('typed').keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await sleep(5000);
    assert.equal(stored(), before, 'written over within 5 s');
    const [window] = windowsNamed('^Nimbo$');
    askToClose(window);
    await driver.wait(() => windowsNamed('^Nimbo$').length === 0, TIMEOUT);
  } finally {
    await quit(first);
  }
  await waitUntilClosed(databaseFile(profile));
  assert.equal(stored(), before, 'written over at close');

  const second = await launch({ profile });
  try {
    const { driver } = second;
    // Opened again as the note left open.
    await driver.wait(until.elementLocated(By.xpath('//main//h1[normalize-space()="One"]')), TIMEOUT);
    await driver.wait(until.elementLocated(By.css('main [role="alert"]')), TIMEOUT);
    const row = await driver.findElement(By.xpath('//aside//span[normalize-space()="One"]/..'));
    await driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('button[aria-label="Note options"]')).click();
    await driver.findElement(By.xpath('//*[@role="menuitem" and normalize-space()="Repair text"]')).click();
    await waitUntilGone(driver, 'main [role="alert"]', TIMEOUT);
    assert.equal(await driver.executeScript(`return document.querySelector('main .cm-content').cmTile.root.view.state.sliceDoc()`), 'ok \uFFFD é \uFFFD');
  } finally {
    await quit(second);
  }
  await waitUntilClosed(databaseFile(profile));
  assert.equal(sqlite3(profile, "SELECT content FROM note WHERE title = 'One';").replace(/\n$/, ''), 'ok \uFFFD é \uFFFD');
});
