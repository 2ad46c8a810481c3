// The workspace out to a folder of Markdown files through the native folder dialog, and that
// folder into a fresh app: every note comes back byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { answerFolderDialog, launch, freshProfile, readDatabase, screenshot, sqlite3, waitForDatabase, windowsNamed, By, until } from './harness.mjs';

const TIMEOUT = 15000;

async function runFromSettings(driver, button, folder) {
  await driver.get('nimbo://localhost/settings');
  await driver.wait(until.elementLocated(By.xpath('//*[@role="tab" and normalize-space()="Export and import"]')), TIMEOUT).click();
  const before = windowsNamed('.*');
  await driver.findElement(By.xpath(`//button[normalize-space()="${button}"]`)).click();
  await answerFolderDialog(before, folder);
  return driver.wait(until.elementLocated(By.css('[role="status"]')), 30000).getText();
}

const NOTES = "SELECT f.name AS folder, n.title, hex(CAST(n.content AS BLOB)) AS bytes, n.uuid FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.uuid";

test('a workspace exported to a folder and imported into a fresh app comes back byte for byte', async () => {
  const exportRoot = mkdtempSync(join(tmpdir(), 'nimbo-export-'));
  const source = freshProfile();
  // Seeded before the start: CR LF, a tab, bytes that are not UTF-8, one title twice, a nested folder.
  const first = await launch({ profile: source });
  await waitForDatabase(first.driver, TIMEOUT);
  await first.quit();
  sqlite3(
    source,
    `INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00');
     INSERT INTO folders (name, date_created, parent_id) VALUES ('Rust: async', '2026-01-01 00:00:01', 1);
     INSERT INTO note (title, content, date_created, folder_id) VALUES
       ('Plan', 'line one' || char(13, 10) || char(9) || 'two ✓' || char(13, 10), '2026-01-02 00:00:00', 1),
       ('Plan', '', '2026-01-02 00:00:01', 1),
       ('CON', CAST(X'6F6BFF0A' AS TEXT), '2026-01-02 00:00:02', 2);`,
  );
  const exported = readDatabase(source, NOTES);

  const app = await launch({ profile: source });
  try {
    const summary = await runFromSettings(app.driver, 'Export…', exportRoot);
    assert.match(summary, /^3 notes exported to .*Nimbo notes$/);
    await screenshot('workspace-files-exported');
  } finally {
    await app.quit();
  }
  const folder = join(exportRoot, 'Nimbo notes');
  assert.deepEqual(readdirSync(join(folder, 'Work')).sort(), ['Plan (2).md', 'Plan.md', 'Rust_ async']);
  assert.deepEqual(readFileSync(join(folder, 'Work', 'Plan.md')), Buffer.from('line one\r\n\ttwo ✓\r\n'));
  assert.deepEqual(readFileSync(join(folder, 'Work', 'Rust_ async', 'CON_.md')), Buffer.from([0x6f, 0x6b, 0xff, 0x0a]));

  const target = freshProfile();
  const second = await launch({ profile: target });
  try {
    const summary = await runFromSettings(second.driver, 'Import…', folder);
    assert.equal(summary.split('\n')[0], '3 notes imported, 0 files skipped');
    await second.driver.get('nimbo://localhost/');
    await second.driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Work"]')), TIMEOUT);
  } finally {
    await second.quit();
  }
  assert.deepEqual(readDatabase(target, NOTES), exported);
  rmSync(exportRoot, { recursive: true, force: true });
});
