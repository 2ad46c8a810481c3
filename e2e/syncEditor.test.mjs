// A note open in the editor while syncs change it: a synced text comes in with the caret kept,
// and lines changed on both machines leave this machine's text with a mark, the other one a
// press away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expandFolder, freshProfile, launch, readDatabase, screenshot, select, sqlite3, waitForDatabase, windowsNamed, xdotool, By, until } from './harness.mjs';

const TIMEOUT = 20000;

const refsOf = (repository) => execFileSync('git', ['--git-dir', repository, 'for-each-ref', '--format=%(objectname)', 'refs/heads'], { encoding: 'utf8' }).trim();

function bareRemote() {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-remote-'));
  const path = join(folder, 'notes.git');
  execFileSync('git', ['init', '--quiet', '--bare', path]);
  return { folder, path, head: () => refsOf(path) };
}

const textOf = (profile) => readDatabase(profile, "SELECT content, changed_elsewhere FROM note WHERE title = 'Plan'")[0];

// Starts a profile's app with the remote set; its sync at start has pushed once the remote moves.
async function startSyncing(profile, remote, { settle = true } = {}) {
  const before = remote.head();
  const app = await launch({ profile });
  await waitForDatabase(app.driver, TIMEOUT);
  await app.driver.executeScript('localStorage.setItem("syncRemote", arguments[0])', remote.path);
  await app.driver.navigate().refresh();
  if (settle) await app.driver.wait(() => remote.head() !== before, TIMEOUT, 'the sync at start never pushed');
  return app;
}

// A's turn: its note edited while it was closed, then synced at its start.
async function machineAWrites(profile, remote, text) {
  sqlite3(profile, `UPDATE note SET content = '${text}' WHERE title = 'Plan'`);
  const app = await startSyncing(profile, remote);
  await app.quit();
}

test('a synced text reaches the open note with the caret kept; a clash marks it and Compare takes the other text', async () => {
  const remote = bareRemote();
  const a = freshProfile();
  const setup = await launch({ profile: a });
  await waitForDatabase(setup.driver, TIMEOUT);
  await setup.quit();
  sqlite3(a, `INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00');
    INSERT INTO note (title, content, date_created, folder_id) VALUES ('Plan', 'one' || char(10) || 'two' || char(10) || 'three' || char(10), '2026-01-02 00:00:00', 1);`);
  await machineAWrites(a, remote, 'one\ntwo\nthree\n');

  const b = freshProfile();
  const machineB = await startSyncing(b, remote, { settle: false });
  const { driver } = machineB;
  try {
    const [window] = windowsNamed('^Nimbo$');
    // The sync at start draws what it brought.
    await expandFolder(driver, 'Work', TIMEOUT);
    await driver.wait(until.elementLocated(By.xpath('//aside//*[normalize-space()="Plan"]')), TIMEOUT).click();
    await driver.wait(until.elementLocated(By.css('main .cm-editor')), TIMEOUT);
    await driver.findElement(By.css('main .cm-content')).click();
    xdotool('windowfocus', '--sync', window);
    xdotool('key', 'ctrl+Home', 'Down', 'End');
    xdotool('type', '--delay', '20', ' typed on b');
    await driver.wait(() => textOf(b).content === 'one\ntwo typed on b\nthree\n', TIMEOUT, 'the typing was never saved');
    const syncButton = () => driver.findElement(By.css('footer button[title="Sync now"]'));
    // Done once B's own repository has moved and the remote holds what B holds.
    const localHead = () => refsOf(join(b.configHome, 'com.app.nimbo', 'sync.git'));
    const syncB = async () => {
      const before = localHead();
      await syncButton().click();
      await driver.wait(
        async () => localHead() !== before && localHead() === remote.head() && (await syncButton().getAttribute('textContent')).startsWith('Synced at'),
        TIMEOUT,
        'B never synced',
      );
    };
    await syncB();

    // A changes another line; B's open note takes it in, and typing goes on where it was.
    await machineAWrites(a, remote, 'ONE\ntwo typed on b\nthree\n');
    await syncB();
    await driver.wait(until.elementLocated(By.xpath('//main//*[contains(@class, "cm-line") and normalize-space()="ONE"]')), TIMEOUT);
    xdotool('windowfocus', '--sync', window);
    xdotool('type', '--delay', '20', '!');
    await driver.wait(() => textOf(b).content === 'ONE\ntwo typed on b!\nthree\n', TIMEOUT, 'the caret moved, or the key was lost');
    await syncB();

    // Both change the last line: B keeps its own text, marked, and takes A's through Compare.
    await machineAWrites(a, remote, 'ONE\ntwo typed on b!\nthree from a\n');
    xdotool('windowfocus', '--sync', window);
    xdotool('key', 'Down', 'End');
    xdotool('type', '--delay', '20', ' from b');
    await driver.wait(() => textOf(b).content === 'ONE\ntwo typed on b!\nthree from b\n', TIMEOUT, 'the typing was never saved');
    await syncB();
    await driver.wait(until.elementLocated(By.xpath('//main//*[@role="status" and contains(., "Changed on another machine")]')), TIMEOUT);
    assert.deepEqual(textOf(b), { content: 'ONE\ntwo typed on b!\nthree from b\n', changed_elsewhere: 1 });
    await screenshot('sync-mark');
    await driver.findElement(By.xpath('//main//button[normalize-space()="Compare"]')).click();
    const other = await driver.wait(until.elementLocated(By.css('[data-testid="elsewhere-comparison"] .cm-merge-b')), TIMEOUT);
    await driver.wait(async () => (await other.getText()).includes('three from a'), TIMEOUT);
    await screenshot('sync-changed-elsewhere');
    await driver.findElement(By.xpath('//*[@role="dialog"]//button[normalize-space()="Take the other text"]')).click();
    await driver.wait(() => textOf(b).changed_elsewhere === 0, TIMEOUT, 'the mark stayed');
    assert.equal(textOf(b).content, 'ONE\ntwo typed on b!\nthree from a\n');
    await driver.wait(until.elementLocated(By.xpath('//main//*[contains(@class, "cm-line") and normalize-space()="three from a"]')), TIMEOUT);
    // B's own text of the line is kept in its history.
    const kept = await select(driver, 'SELECT decompress_text(content) AS text FROM note_version');
    assert.ok(kept.some((row) => row.text === 'ONE\ntwo typed on b!\nthree from b\n'), JSON.stringify(kept));
  } finally {
    await machineB.quit();
  }
  execFileSync('git', ['--git-dir', remote.path, 'fsck', '--strict', '--no-progress']);
  rmSync(remote.folder, { recursive: true, force: true });
});
