// A note's life after a slip, in the real app and checked in app.db: a deleted folder comes back
// from the Trash after a restart with every note's text, a note wiped by Ctrl+A and one key is
// brought back from its history, and emptying the Trash leaves no row behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, freshProfile, readDatabase, screenshot, select, storeFolder, waitForDatabase, windowsNamed, xdotool, By, until, expandFolder } from './harness.mjs';

const TIMEOUT = 15000;

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) =>
  By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const menuEntry = (text) => By.xpath(`//*[@role="menuitem" and normalize-space()="${text}"]`);
const button = (text) => By.xpath(`//button[normalize-space()="${text}"]`);
const inDialog = (text) => By.xpath(`//*[@role="dialog"]//button[normalize-space()="${text}"]`);
const openTitle = (title) => By.xpath(`//main//h1[normalize-space()="${title}"]`);
// Counted in the page: a row found and dropped by a re-render in between would be stale.
const folderListed = (driver, name) =>
  driver.executeScript('return [...document.querySelectorAll("aside div[title]")].some((row) => row.title === arguments[0])', name);

async function seed(driver, folders) {
  await waitForDatabase(driver, TIMEOUT);
  for (const [folder, notes] of Object.entries(folders)) {
    await storeFolder(driver, folder, notes.map(([title, content]) => ({ title, content })));
  }
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow(Object.keys(folders)[0])), TIMEOUT);
}

async function openOptions(driver, row, label) {
  await driver.actions().move({ origin: row }).perform();
  await row.findElement(By.css(`button[aria-label="${label}"]`)).click();
}

async function openNote(driver, folder, title) {
  await expandFolder(driver, folder);
  await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(openTitle(title)), TIMEOUT);
  await driver.wait(until.elementLocated(By.css('main .cm-editor')), TIMEOUT);
}

const notesOf = (profile, folder) =>
  readDatabase(profile, `SELECT n.title, hex(CAST(n.content AS BLOB)) AS bytes, n.deleted_at AS deleted FROM note n JOIN folders f ON f.id = n.folder_id WHERE f.name = '${folder}' ORDER BY n.id`);

test('a deleted folder of three notes, restored after a restart, comes back with every note', async () => {
  const profile = freshProfile();
  const notes = [['One', '# one\n\ttab\r\n'], ['Two', 'café ☕'], ['Three', '']];
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await seed(driver, { Project: notes, Other: [] });
    await openOptions(driver, await driver.findElement(folderRow('Project')), 'Folder options');
    await driver.findElement(menuEntry('Delete Folder')).click();
    const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"]')), TIMEOUT);
    assert.match(await dialog.getText(), /Trash/);
    await driver.findElement(inDialog('Delete')).click();
    await driver.wait(async () => !(await folderListed(driver, 'Project')), TIMEOUT, 'the folder stayed listed');
  } finally {
    await first.quit();
  }
  const stored = notesOf(profile, 'Project');
  assert.equal(stored.length, 3);
  assert.ok(readDatabase(profile, "SELECT deleted_at FROM folders WHERE name = 'Project'")[0].deleted_at);

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await driver.wait(until.elementLocated(folderRow('Other')), TIMEOUT);
    assert.equal(await folderListed(driver, 'Project'), false, 'a trashed folder is listed after a restart');
    await driver.findElement(button('Trash')).click();
    const item = await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//li[.//p[normalize-space()="Project"]]')), TIMEOUT);
    await screenshot('lifecycle-trash');
    assert.match(await driver.executeScript('return arguments[0].textContent', item), /Folder with 3 notes · deleted /);
    await item.findElement(By.xpath('.//button[normalize-space()="Restore"]')).click();
    await driver.wait(until.elementLocated(folderRow('Project')), TIMEOUT);
    await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//li[normalize-space()="The Trash is empty"]')), TIMEOUT);
  } finally {
    await second.quit();
  }
  const restored = notesOf(profile, 'Project');
  assert.deepEqual(
    restored,
    notes.map(([title, content]) => ({ title, bytes: Buffer.from(content).toString('hex').toUpperCase(), deleted: null })),
  );
  assert.deepEqual(readDatabase(profile, "SELECT deleted_at FROM folders WHERE name = 'Project'"), [{ deleted_at: null }]);
});

test('Ctrl+A and one key wipe a long note; after a restart its history brings the text back exactly', async () => {
  const profile = freshProfile();
  const long = Array.from({ length: 400 }, (_, i) => `line ${i}: some text of the note, with \`code\` and more`).join('\n') + '\n';
  const contentOf = () => readDatabase(profile, "SELECT content FROM note WHERE title = 'Long'")[0].content;
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await seed(driver, { Notes: [['Long', long]] });
    await openNote(driver, 'Notes', 'Long');
    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);
    await driver.findElement(By.css('main .cm-content')).click();
    xdotool('key', 'ctrl+a');
    xdotool('type', 'x');
    await driver.wait(async () => contentOf() === 'x', TIMEOUT, 'the wipe was never saved');
    await driver.findElement(By.css('main button[aria-label="Close note"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//main//h2[normalize-space()="No Note Selected"]')), TIMEOUT);
  } finally {
    await first.quit();
  }

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
    await openNote(driver, 'Notes', 'Long');
    await driver.findElement(By.css('main button[aria-label="History"]')).click();
    const versions = await driver.wait(until.elementLocated(By.css('[role="dialog"] ul[aria-label="Versions"]')), TIMEOUT);
    // The list is read after the dialog opens, and redrawn as each version's changes are counted:
    // the first button, the newest version, is clicked once it holds still.
    await driver.wait(
      async () => {
        try {
          const [newest] = await versions.findElements(By.css('button'));
          await newest?.click();
          return Boolean(newest);
        } catch (error) {
          if (error.name === 'StaleElementReferenceError') return false;
          throw error;
        }
      },
      TIMEOUT,
      'no version was listed',
    );
    const comparison = await driver.wait(until.elementLocated(By.css('[data-testid="version-comparison"] .cm-merge-a')), TIMEOUT);
    await driver.wait(async () => (await comparison.getText()).includes('line 0: some text'), TIMEOUT, 'the version does not show the long text');
    await driver.wait(async () => /\+\d+ −\d+ characters/.test(await versions.getText()), TIMEOUT, 'the changes were never counted');
    await screenshot('lifecycle-history');
    await driver.findElement(inDialog('Restore')).click();
    await driver.wait(async () => contentOf() === long, TIMEOUT, 'the restore never reached app.db');
    // Asked in the page: the editor redraws its lines meanwhile, and the driver's search can fail on one it is listing.
    await driver.wait(
      () =>
        driver.executeScript(
          "return [...document.querySelectorAll('main .cm-line')].some((line) => line.textContent.replace(/\\s+/g, ' ').trim() === arguments[0])",
          'line 0: some text of the note, with `code` and more',
        ),
      TIMEOUT,
      'the restored text is not in the editor',
    );
    // The wiped text is kept too, so the restore can be undone.
    const kept = await select(driver, "SELECT decompress_text(v.content) AS text FROM note_version v JOIN note n ON n.id = v.note_id WHERE n.title = 'Long' ORDER BY v.id");
    assert.deepEqual(kept.map((row) => row.text), [long, 'x']);
  } finally {
    await second.quit();
  }
});

test('Empty Trash leaves no row of the trashed notes or of their versions', async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await seed(driver, { Keep: [['Stays', 'stays']], Old: [['Gone 1', 'a'], ['Gone 2', 'b']] });
    // Each note gets a version, as a first save after opening makes one.
    for (const [title, text] of [['Stays', 'stays!'], ['Gone 1', 'a!'], ['Gone 2', 'b!'], ['Gone 1', 'a!!']]) {
      const [{ id }] = await select(driver, 'SELECT id FROM note WHERE title = $1', [title]);
      const answer = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__NIMBO__.invoke('plugin:sql|execute', { db: 'sqlite:app.db', query: 'UPDATE note_save SET content = $1, keep = 1 WHERE id = $2', values: [arguments[0], arguments[1]] }).then(() => done(true), (e) => done(String(e)));`,
        text,
        id,
      );
      assert.equal(answer, true);
    }
    await openOptions(driver, await driver.findElement(folderRow('Old')), 'Folder options');
    await driver.findElement(menuEntry('Delete Folder')).click();
    await driver.findElement(inDialog('Delete')).click();
    await driver.wait(async () => !(await folderListed(driver, 'Old')), TIMEOUT);

    await driver.findElement(button('Trash')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//li[.//p[normalize-space()="Old"]]')), TIMEOUT);
    await driver.findElement(inDialog('Empty Trash')).click();
    const confirm = await driver.wait(until.elementLocated(By.css('[role="dialog"] [role="group"]')), TIMEOUT);
    assert.match(await confirm.getText(), /Delete 2 notes in the Trash forever\?/);
    await confirm.findElement(By.xpath('.//button[normalize-space()="Empty Trash"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//li[normalize-space()="The Trash is empty"]')), TIMEOUT);
  } finally {
    await app.quit();
  }
  assert.deepEqual(readDatabase(profile, 'SELECT title FROM note'), [{ title: 'Stays' }]);
  assert.deepEqual(readDatabase(profile, 'SELECT n.title FROM note_version v JOIN note n ON n.id = v.note_id'), [{ title: 'Stays' }]);
  assert.deepEqual(readDatabase(profile, 'SELECT count(*) AS n FROM note_version'), [{ n: 1 }]);
  assert.deepEqual(readDatabase(profile, 'SELECT name FROM folders'), [{ name: 'Keep' }]);
});
