// Folders and notes through the panel of the real app, checked against app.db itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Key } from 'selenium-webdriver';
import { launch, freshProfile, readDatabase, screenshot, select, storeFolder, waitForDatabase, By, until, expandFolder } from './harness.mjs';

const TIMEOUT = 10000;

// Timestamps have whole seconds and the lists are ordered by them: waiting for the next second
// before a creation makes "oldest first" distinguishable from any other order.
async function nextSecond() {
  await sleep(1000 - (Date.now() % 1000) + 20);
}

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) =>
  By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const menuEntry = (text) => By.xpath(`//*[@role="menuitem" and normalize-space()="${text}"]`);
const dialogButton = (text) => By.xpath(`//div[@role="dialog"]//button[normalize-space()="${text}"]`);
const dialogInput = By.css('[role="dialog"] input');

// Selects the focused input's text and types over it. Done with actions: a Ctrl chord inside
// sendKeys leaves Control held here, so the typed letters become shortcuts.
async function typeOver(driver, text) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(text, Key.ENTER).perform();
}

// Read in one script, so a re-render between finding and reading cannot leave stale elements.
function texts(driver, xpath, attribute) {
  return driver.executeScript(
    `const found = document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
     return Array.from({ length: found.snapshotLength }, (_, i) => found.snapshotItem(i))
       .map((node) => (arguments[1] ? node.getAttribute(arguments[1]) : node.textContent));`,
    xpath,
    attribute,
  );
}

const folderNames = (driver) => texts(driver, '//aside//div[@title]', 'title');
const noteTitles = (driver, folder) => texts(driver, `//aside//div[@title="${folder}"]/following-sibling::div/div/span`);

// Counted in the page: an element handle taken while the dialog unmounts can go stale.
async function waitForNoDialog(driver) {
  await driver.wait(() => driver.executeScript('return document.querySelectorAll(\'[role="dialog"]\').length === 0'), TIMEOUT);
}

// Waits until the panel shows the expected list; on a timeout the assertion shows what it showed.
async function waitForList(driver, read, expected) {
  let shown;
  const matches = async () => JSON.stringify((shown = await read())) === JSON.stringify(expected);
  await driver.wait(matches, TIMEOUT).catch(() => assert.deepEqual(shown, expected));
}

const waitForFolders = (driver, names) => waitForList(driver, () => folderNames(driver), names);
const waitForNotes = (driver, folder, titles) => waitForList(driver, () => noteTitles(driver, folder), titles);

async function typeFolderName(driver, name) {
  await driver.findElement(By.xpath('//button[normalize-space()="Add Folder"]')).click();
  const input = await driver.wait(until.elementLocated(dialogInput), TIMEOUT);
  await input.sendKeys(name, Key.ENTER);
}

async function addFolder(driver, name) {
  await typeFolderName(driver, name);
  await driver.wait(until.elementLocated(folderRow(name)), TIMEOUT);
  await waitForNoDialog(driver);
}

// The options button is transparent until its row is hovered, as a user would see it.
async function openOptions(driver, row, label) {
  await driver.actions().move({ origin: row }).perform();
  await row.findElement(By.css(`button[aria-label="${label}"]`)).click();
}

async function addNote(driver, folder, title) {
  await openOptions(driver, await driver.findElement(folderRow(folder)), 'Folder options');
  await driver.findElement(menuEntry('Create Note')).click();
  const input = await driver.wait(until.elementLocated(dialogInput), TIMEOUT);
  await input.sendKeys(title, Key.ENTER);
  await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT);
  await waitForNoDialog(driver);
}

async function renameNote(driver, folder, title, newTitle) {
  await openOptions(driver, await driver.findElement(noteRow(folder, title)), 'Note options');
  await driver.findElement(menuEntry('Rename Note')).click();
  await driver.wait(until.elementLocated(dialogInput), TIMEOUT);
  await typeOver(driver, newTitle);
  await driver.wait(until.elementLocated(noteRow(folder, newTitle)), TIMEOUT);
  await waitForNoDialog(driver);
}

async function deleteNote(driver, folder, title) {
  const row = await driver.findElement(noteRow(folder, title));
  await openOptions(driver, row, 'Note options');
  await driver.findElement(menuEntry('Delete Note')).click();
  await driver.findElement(dialogButton('Delete')).click();
  // The confirmation closes once the note is in the Trash.
  await waitForNoDialog(driver);
  await driver.wait(until.stalenessOf(row), TIMEOUT);
}


// Stores folders and notes straight through the bridge, then reloads so the page reads them.
async function seed(driver, folder, notes) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, folder, notes);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow(folder)), TIMEOUT);
}

test('folders and notes made, renamed and deleted in the panel are in app.db and come back after a restart', async () => {
  const profile = freshProfile();
  const expected = { Zeta: ['Roadmap', 'Draft'], Alpha: ['Todo'] };

  const first = await launch({ profile });
  try {
    const { driver } = first;
    // Created out of alphabetical order and, within each list, a second apart: only oldest first passes.
    await addFolder(driver, 'Zeta');
    await nextSecond();
    await addFolder(driver, 'Alpha');
    await addNote(driver, 'Zeta', 'Plan');
    await nextSecond();
    await addNote(driver, 'Zeta', 'Draft');
    await nextSecond();
    await addNote(driver, 'Zeta', 'Scratch');
    await addNote(driver, 'Alpha', 'Todo');
    await renameNote(driver, 'Zeta', 'Plan', 'Roadmap');
    await deleteNote(driver, 'Zeta', 'Scratch');

    assert.deepEqual(await folderNames(driver), ['Zeta', 'Alpha']);
    for (const [folder, titles] of Object.entries(expected)) assert.deepEqual(await noteTitles(driver, folder), titles);
  } finally {
    await first.quit();
  }

  assert.deepEqual(readDatabase(profile, 'SELECT name FROM folders ORDER BY id'), [{ name: 'Zeta' }, { name: 'Alpha' }]);
  assert.deepEqual(
    readDatabase(profile, 'SELECT f.name AS folder, n.title, n.content, n.deleted_at IS NOT NULL AS trashed FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.id'),
    [
      { folder: 'Zeta', title: 'Roadmap', content: '', trashed: 0 },
      { folder: 'Zeta', title: 'Draft', content: '', trashed: 0 },
      { folder: 'Zeta', title: 'Scratch', content: '', trashed: 1 },
      { folder: 'Alpha', title: 'Todo', content: '', trashed: 0 },
    ],
  );

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await waitForFolders(driver, ['Zeta', 'Alpha']);
    // The note created last (Todo) was open at quit, so it opens again with its folder expanded.
    await expandFolder(driver, 'Zeta');
    // The notes are read after the folders are drawn.
    for (const [folder, titles] of Object.entries(expected)) await waitForNotes(driver, folder, titles);
    await screenshot('workspace-after-restart');
  } finally {
    await second.quit();
  }
});

test('a folder name already taken is refused in the dialog; one differing in case is not', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await addFolder(driver, 'Work');

    // Trimmed before the comparison, so spaces do not make it a new name.
    await typeFolderName(driver, '  Work ');
    const error = await driver.wait(
      until.elementLocated(By.xpath('//div[@role="dialog"]//p[normalize-space()="A folder with this name already exists"]')),
      TIMEOUT,
    );
    assert.ok(await error.isDisplayed());
    await screenshot('workspace-duplicate-folder');
    assert.deepEqual(await folderNames(driver), ['Work']);

    await typeOver(driver, 'work');
    await waitForNoDialog(driver);
    await waitForFolders(driver, ['Work', 'work']);
  } finally {
    await app.quit();
  }
});

test('the tenth note deleted forever compacts app.db, leaving no free pages', async () => {
  const profile = freshProfile();
  const titles = Array.from({ length: 10 }, (_, i) => `Big ${i + 1}`);
  const app = await launch({ profile });
  try {
    const { driver } = app;
    // Several KB per note, so each deletion frees overflow pages.
    await seed(
      driver,
      'Bulk',
      titles.map((title) => ({ title, content: `# ${title}\n${'lorem ipsum '.repeat(700)}` })),
    );
    await expandFolder(driver, 'Bulk');
    await waitForNotes(driver, 'Bulk', titles);

    for (const title of titles) await deleteNote(driver, 'Bulk', title);
    assert.deepEqual(await noteTitles(driver, 'Bulk'), []);

    await driver.findElement(By.xpath('//aside//button[normalize-space()="Trash"]')).click();
    const deleteForever = async (title) => {
      const item = await driver.wait(until.elementLocated(By.xpath(`//*[@role="dialog"]//li[.//p[normalize-space()="${title}"]]`)), TIMEOUT);
      await item.findElement(By.xpath('.//button[normalize-space()="Delete forever"]')).click();
      await driver.wait(until.stalenessOf(item), TIMEOUT);
    };
    for (const title of titles.slice(0, 9)) await deleteForever(title);
    // Without a VACUUM the freed pages stay on the free list.
    const [{ freelist_count: before }] = await select(driver, 'PRAGMA freelist_count');
    assert.ok(before > 0, `free pages after 9 deletions: ${before}`);

    await deleteForever(titles[9]);
    await driver.wait(async () => (await select(driver, 'PRAGMA freelist_count'))[0].freelist_count === 0, TIMEOUT, 'app.db was not compacted');
  } finally {
    await app.quit();
  }

  assert.deepEqual(readDatabase(profile, 'SELECT count(*) AS notes FROM note'), [{ notes: 0 }]);
  assert.deepEqual(readDatabase(profile, 'PRAGMA freelist_count'), [{ freelist_count: 0 }]);
});

test('text typed in the editor and saved with Ctrl+S is stored and shown when the note is opened again', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await seed(driver, 'Snippets', [{ title: 'Hello', content: '' }]);
    await expandFolder(driver, 'Snippets');
    await driver.wait(until.elementLocated(noteRow('Snippets', 'Hello')), TIMEOUT).click();
    const editor = await driver.wait(until.elementLocated(By.css('main [role="textbox"]')), TIMEOUT);

    await editor.click();
    // Typed line breaks must be Enter presses: the driver drops a "\n" in the text.
    await editor.sendKeys('# Saved', Key.ENTER, Key.ENTER, 'const answer = 42;');
    const text = '# Saved\n\nconst answer = 42;';
    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await driver.wait(
      async () => (await select(driver, 'SELECT content FROM note WHERE title = $1', ['Hello']))[0].content === text,
      TIMEOUT,
      'the saved text never reached app.db',
    );

    // Reopening reads the panel's copy of the note, which the save brought up to date.
    await driver.findElement(By.css('button[aria-label="Close note"]')).click();
    await driver.wait(until.stalenessOf(editor), TIMEOUT);
    await driver.findElement(noteRow('Snippets', 'Hello')).click();
    await driver.wait(until.elementLocated(By.css('main [role="textbox"]')), TIMEOUT);
    // The editor draws only the lines in sight, so its text is read through its view.
    assert.equal(await driver.executeScript(`return document.querySelector('main .cm-content').cmTile.root.view.state.sliceDoc()`), text);
    await screenshot('workspace-saved-note');
  } finally {
    await app.quit();
  }
});
