// Two machines (two profiles of the real app) syncing through a bare git repository on disk:
// what one made reaches the other byte for byte, and the remote stays sound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, freshProfile, readDatabase, screenshot, sqlite3, waitForDatabase, windowsNamed, xdotool, By, until } from './harness.mjs';

const TIMEOUT = 15000;
const NOTES = 'SELECT f.name AS folder, n.title, hex(CAST(n.content AS BLOB)) AS bytes, n.uuid, n.date_created FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.uuid';

// Types the remote with real keys in Settings → Sync and syncs; resolves to the status line.
async function syncFromSettings(driver, remote) {
  await driver.get('nimbo://localhost/settings');
  await driver.wait(until.elementLocated(By.xpath('//*[@role="tab" and normalize-space()="Sync"]')), TIMEOUT).click();
  const field = await driver.wait(until.elementLocated(By.css('input[placeholder="git@host:me/notes.git"]')), TIMEOUT);
  await field.click();
  const [window] = windowsNamed('^Nimbo$');
  xdotool('windowfocus', '--sync', window);
  xdotool('type', '--delay', '5', remote);
  await driver.wait(async () => (await field.getAttribute('value')) === remote, TIMEOUT, 'the remote was not typed');
  await driver.findElement(By.xpath('//button[normalize-space()="Sync now"]')).click();
  const status = await driver.wait(until.elementLocated(By.css('[role="status"], [role="alert"]')), 30000);
  return status.getText();
}

test('notes made on one machine reach another through a bare repository, byte for byte', async () => {
  const remoteFolder = mkdtempSync(join(tmpdir(), 'nimbo-remote-'));
  const remote = join(remoteFolder, 'notes.git');
  execFileSync('git', ['init', '--quiet', '--bare', remote]);
  const a = freshProfile();
  const first = await launch({ profile: a });
  await waitForDatabase(first.driver, TIMEOUT);
  await first.quit();
  sqlite3(
    a,
    `INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00');
     INSERT INTO note (title, content, date_created, folder_id) VALUES
       ('Plan', 'one' || char(13, 10) || 'two ✓', '2026-01-02 00:00:00', 1), ('Bytes', CAST(X'6F6BFF' AS TEXT), '2026-01-02 00:00:01', 1);`,
  );
  const machineA = await launch({ profile: a });
  try {
    assert.match(await syncFromSettings(machineA.driver, remote), /^Last synced at /);
  } finally {
    await machineA.quit();
  }

  const b = freshProfile();
  const machineB = await launch({ profile: b });
  try {
    assert.match(await syncFromSettings(machineB.driver, remote), /^Last synced at .* 2 notes changed here\.$/);
    await screenshot('sync-settings');
    await machineB.driver.get('nimbo://localhost/');
    await machineB.driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Work"]')), TIMEOUT);
  } finally {
    await machineB.quit();
  }
  assert.deepEqual(readDatabase(b, NOTES), readDatabase(a, NOTES));
  execFileSync('git', ['--git-dir', remote, 'fsck', '--strict', '--no-progress']);
  rmSync(remoteFolder, { recursive: true, force: true });
});
