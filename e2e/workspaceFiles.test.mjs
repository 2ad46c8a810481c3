// The workspace out to a folder of Markdown files through the native folder dialog, and that
// folder into a fresh app: every note and attachment comes back byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  answerFolderDialog,
  expandFolder,
  keysToApp,
  launch,
  freshProfile,
  picture,
  PREVIEW,
  previewDrawn,
  putOnClipboard,
  readDatabase,
  screenshot,
  sqlite3,
  storeFolder,
  waitForDatabase,
  windowsNamed,
  By,
  until,
} from './harness.mjs';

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

async function openInSplit(driver, folder, title) {
  await expandFolder(driver, folder, TIMEOUT);
  await driver.wait(until.elementLocated(By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`)), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.css('main .cm-editor')), TIMEOUT);
  await driver.findElement(By.css('main button[title="Split"]')).click();
  await previewDrawn(driver, TIMEOUT);
}

const ATTACHMENTS = 'SELECT hash, type, name, size, hex(bytes) AS bytes FROM attachment ORDER BY hash';

test('a pasted picture goes out with the workspace and into a fresh app, where the note shows it', async () => {
  const exportRoot = mkdtempSync(join(tmpdir(), 'nimbo-export-'));
  const shot = picture(exportRoot);
  const source = freshProfile();
  const app = await launch({ profile: source });
  try {
    const { driver } = app;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Work', [{ title: 'Shots', content: '# Shots\n' }]);
    await driver.navigate().refresh();
    await openInSplit(driver, 'Work', 'Shots');
    await putOnClipboard(shot.file, 'image/png');
    await driver.findElement(By.css('main .cm-content')).click();
    keysToApp('ctrl+End', 'ctrl+v', 'ctrl+s');
    await driver.wait(() => readDatabase(source, "SELECT content FROM note WHERE title = 'Shots'")[0].content.includes(`](attachment:${shot.id})`), TIMEOUT);
    assert.match(await runFromSettings(driver, 'Export…', exportRoot), /^1 notes exported to /);
  } finally {
    await app.quit();
  }
  const folder = join(exportRoot, 'Nimbo notes');
  assert.deepEqual(readdirSync(join(folder, 'attachments')), [`${shot.id}.png`]);
  assert.deepEqual(readFileSync(join(folder, 'attachments', `${shot.id}.png`)), readFileSync(shot.file));

  const target = freshProfile();
  const second = await launch({ profile: target });
  try {
    const { driver } = second;
    assert.equal((await runFromSettings(driver, 'Import…', folder)).split('\n')[0], '1 notes imported, 0 files skipped');
    await driver.get('nimbo://localhost/');
    await openInSplit(driver, 'Work', 'Shots');
    const width = await driver.wait(
      () =>
        driver.executeScript(
          `const image = ${PREVIEW}?.querySelector('img[src="/attachments/${shot.id}"]');
           return image?.complete && image.naturalWidth > 0 ? image.naturalWidth : null;`,
        ),
      TIMEOUT,
    );
    assert.equal(width, 320);
    await screenshot('workspace-files-attachment-imported');
  } finally {
    await second.quit();
  }
  assert.deepEqual(readDatabase(target, ATTACHMENTS), readDatabase(source, ATTACHMENTS));
  assert.equal(readDatabase(target, ATTACHMENTS).length, 1);
  rmSync(exportRoot, { recursive: true, force: true });
});
