// How notes are organised, in the real app and checked in app.db: a note's last change and the
// Recent list, pinned notes, sort orders, folders inside folders, and tags typed in notes, listed
// with their counts and leading to their notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, dragWithMouse, freshProfile, inPreview, previewDrawn, readDatabase, screenPoint, screenshot, storeFolder, waitForDatabase, windowsNamed, xdotool, By, until, expandFolder } from './harness.mjs';

const TIMEOUT = 15000;

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const recentTitles = (driver) =>
  driver.executeScript('return [...document.querySelectorAll(\'aside ul[aria-label="Recent"] li button > span:first-child\')].map((span) => span.textContent)');

test('editing an old note makes it the last changed: first in Recent, its date in app.db and in the status bar', async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Work', [
      { title: 'Old', content: 'old text' },
      { title: 'New', content: 'new text' },
    ]);
    const answer = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__NIMBO__.invoke('plugin:sql|execute', { db: 'sqlite:app.db', query: "UPDATE note SET date_created = '2020-01-01 10:00:00', date_modified = '2020-01-01 10:00:00' WHERE title = 'Old'", values: [] })
         .then(() => done(true), (e) => done(String(e)));`,
    );
    assert.equal(answer, true);
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);

    const recent = await driver.findElement(By.xpath('//aside//button[normalize-space()="Recent"]'));
    await recent.click();
    await driver.wait(async () => (await recentTitles(driver)).join() === 'New,Old', TIMEOUT, 'Recent is not newest first');

    await driver.findElement(By.xpath('//aside//ul[@aria-label="Recent"]//button[@title="Old"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//main//h1[normalize-space()="Old"]')), TIMEOUT);
    const footer = () => driver.executeScript('return document.querySelector("main footer").innerText');
    assert.match(await footer(), /Created 1\/1\/2020\s+Changed 1\/1\/2020/);

    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);
    (await driver.wait(until.elementLocated(By.css('main .cm-content')), TIMEOUT)).click();
    xdotool('key', 'ctrl+End');
    xdotool('type', '!');
    const today = await driver.executeScript('return new Date().toLocaleDateString("en")');
    await driver.wait(async () => (await footer()).includes(`Changed ${today}`), TIMEOUT, 'the status bar kept the old date');
    await driver.wait(
      async () => readDatabase(profile, "SELECT content FROM note WHERE title = 'Old'")[0].content === 'old text!',
      TIMEOUT,
      'the edit was never saved',
    );

    await recent.click();
    await recent.click();
    await driver.wait(async () => (await recentTitles(driver)).join() === 'Old,New', TIMEOUT, 'the edited note is not first in Recent');
    await screenshot('organise-recent');
  } finally {
    await app.quit();
  }
  const [old] = readDatabase(profile, "SELECT date_created, date_modified >= datetime('now', '-5 minutes') AS changed_now FROM note WHERE title = 'Old'");
  assert.deepEqual(old, { date_created: '2020-01-01 10:00:00', changed_now: 1 });
});

test('a note pinned from its menu is listed first in its folder, also after a restart', async () => {
  const profile = freshProfile();
  const titlesIn = (driver, folder) =>
    driver.executeScript(
      `return [...(document.evaluate('//aside//div[@title="${folder}"]/following-sibling::div', document, null, 9, null).singleNodeValue?.querySelectorAll('[draggable] > span') ?? [])].map((span) => span.textContent)`,
    );
  const expand = (driver) => expandFolder(driver, 'Work');
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Work', ['A', 'B', 'C'].map((title) => ({ title, content: '' })));
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    await expand(driver);
    const row = await driver.wait(until.elementLocated(By.xpath('//aside//div[@draggable][span[normalize-space()="C"]]')), TIMEOUT);
    await driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('button[aria-label="Note options"]')).click();
    await driver.findElement(By.xpath('//*[@role="menuitem" and normalize-space()="Pin"]')).click();
    await driver.wait(async () => (await titlesIn(driver, 'Work')).join() === 'C,A,B', TIMEOUT, 'the pinned note is not first');
    await driver.wait(until.elementLocated(By.css('aside [draggable] svg[aria-label="Pinned"]')), TIMEOUT);
  } finally {
    await first.quit();
  }
  assert.deepEqual(readDatabase(profile, 'SELECT title FROM note WHERE pinned = 1'), [{ title: 'C' }]);

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    // Work is open again, as it was left.
    await driver.wait(async () => (await titlesIn(driver, 'Work')).join() === 'C,A,B', TIMEOUT, 'the pin was lost in the restart');
    await screenshot('organise-pinned');
  } finally {
    await second.quit();
  }
});

test('a folder sorted by last change lists an old note first once it is edited, and keeps its order after a restart', async () => {
  const profile = freshProfile();
  const titlesIn = (driver) =>
    driver.executeScript(
      `return [...(document.evaluate('//aside//div[@title="Work"]/following-sibling::div', document, null, 9, null).singleNodeValue?.querySelectorAll('[draggable] > span') ?? [])].map((span) => span.textContent)`,
    );
  const expand = (driver) => expandFolder(driver, 'Work');
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Work', ['Old', 'Middle', 'New'].map((title) => ({ title, content: title })));
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__NIMBO__.invoke('plugin:sql|execute', { db: 'sqlite:app.db', query: "UPDATE note SET date_modified = CASE title WHEN 'Old' THEN '2020-01-01 00:00:00' WHEN 'Middle' THEN '2021-01-01 00:00:00' ELSE '2022-01-01 00:00:00' END", values: [] }).then(done, done);`,
    );
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    await expand(driver);
    await driver.wait(async () => (await titlesIn(driver)).join() === 'Old,Middle,New', TIMEOUT, 'not oldest first by default');

    const row = await driver.findElement(folderRow('Work'));
    await driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('button[aria-label="Folder options"]')).click();
    await driver.findElement(By.xpath('//*[@role="menuitemradio" and normalize-space()="Sort by last change"]')).click();
    await driver.wait(async () => (await titlesIn(driver)).join() === 'New,Middle,Old', TIMEOUT, 'not sorted by last change');

    await driver.findElement(By.xpath('//aside//div[@draggable][span[normalize-space()="Old"]]')).click();
    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);
    (await driver.wait(until.elementLocated(By.css('main .cm-content')), TIMEOUT)).click();
    xdotool('key', 'ctrl+End');
    xdotool('type', ' edited');
    await driver.wait(async () => (await titlesIn(driver)).join() === 'Old,New,Middle', TIMEOUT, 'the edited note did not move first');
    await driver.wait(async () => readDatabase(profile, "SELECT content FROM note WHERE title = 'Old'")[0].content === 'Old edited', TIMEOUT);
  } finally {
    await first.quit();
  }

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    // The note open at quit opens again, its folder expanded.
    await driver.wait(until.elementLocated(By.xpath('//main//h1[normalize-space()="Old"]')), TIMEOUT);
    await driver.wait(async () => (await titlesIn(driver)).join() === 'Old,New,Middle', TIMEOUT, 'the order was lost in the restart');
    await screenshot('organise-sorted');
  } finally {
    await second.quit();
  }
});

test('a folder dragged with the mouse onto another goes inside it, and stays nested and open after a restart', async () => {
  const profile = freshProfile();
  // Whether the element for `inner`'s row sits inside `outer`'s folder.
  const nestedIn = (driver, outer, inner) =>
    driver.executeScript(
      'const row = (name) => document.querySelector(`aside [data-folder-row][title="${name}"]`); return !!row(arguments[0])?.parentElement.contains(row(arguments[1]))',
      outer,
      inner,
    );
  const noteShown = (driver, title) => driver.findElements(By.xpath(`//aside//div[@draggable][span[normalize-space()="${title}"]]`)).then((found) => found.length > 0);
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Work', [{ title: 'Plan', content: '' }]);
    await storeFolder(driver, 'Archive');
    await driver.navigate().refresh();
    const work = await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    const archive = await driver.findElement(folderRow('Archive'));
    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);

    await dragWithMouse(driver, await screenPoint(driver, work), await screenPoint(driver, archive), archive, 'organise-drag-folder');
    await driver.wait(
      async () => readDatabase(profile, "SELECT p.name FROM folders f JOIN folders p ON p.id = f.parent_id WHERE f.name = 'Work'")[0]?.name === 'Archive',
      TIMEOUT,
      'the drag never reached app.db',
    );
    // Archive opened to show it; Work is opened by hand.
    await driver.wait(() => nestedIn(driver, 'Archive', 'Work'), TIMEOUT, 'Work is not drawn inside Archive');
    await expandFolder(driver, 'Work');
    await driver.wait(() => noteShown(driver, 'Plan'), TIMEOUT);
    screenshot('organise-folder-nested');
  } finally {
    await first.quit();
  }

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await driver.wait(until.elementLocated(folderRow('Archive')), TIMEOUT);
    await driver.wait(() => noteShown(driver, 'Plan'), TIMEOUT, 'the open folders were not remembered');
    assert.equal(await nestedIn(driver, 'Archive', 'Work'), true);
  } finally {
    await second.quit();
  }
  assert.deepEqual(readDatabase(profile, 'SELECT name, parent_id FROM folders ORDER BY id'), [
    { name: 'Work', parent_id: 2 },
    { name: 'Archive', parent_id: null },
  ]);
  assert.deepEqual(readDatabase(profile, 'PRAGMA foreign_key_check'), []);
});

test('#todo typed into two notes: the panel lists todo with 2, app.db holds both, and the tag and its chip show both notes', async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Work', [{ title: 'Plan', content: 'Plan' }]);
    await storeFolder(driver, 'Home', [{ title: 'Chores', content: 'Chores' }]);
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    const [window] = windowsNamed('^Nimbo$');

    for (const [folder, title] of [['Work', 'Plan'], ['Home', 'Chores']]) {
      await expandFolder(driver, folder);
      await driver.wait(until.elementLocated(By.xpath(`//aside//div[@draggable][span[normalize-space()="${title}"]]`)), TIMEOUT).click();
      await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
      xdotool('windowfocus', '--sync', window);
      (await driver.wait(until.elementLocated(By.css('main .cm-content')), TIMEOUT)).click();
      xdotool('key', 'ctrl+End');
      xdotool('type', ' #todo');
      xdotool('key', 'ctrl+s');
      await driver.wait(
        async () => readDatabase(profile, `SELECT content FROM note WHERE title = '${title}'`)[0].content === `${title} #todo`,
        TIMEOUT,
        `${title} was never saved`,
      );
    }

    await driver.findElement(By.xpath('//aside//button[normalize-space()="Tags"]')).click();
    const todo = By.xpath('//aside//ul[@aria-label="Tags"]/li/button[span[1][normalize-space()="#todo"]]');
    const tagRows = () =>
      driver.executeScript('return [...document.querySelectorAll(\'aside ul[aria-label="Tags"] > li > button\')].map((button) => button.textContent)');
    await driver.wait(async () => (await tagRows()).join() === '#todo2', TIMEOUT, 'todo is not listed with 2');
    assert.deepEqual(
      readDatabase(profile, 'SELECT note.title, note_tag.tag FROM note_tag JOIN note ON note.id = note_tag.note_id ORDER BY note.title'),
      [
        { title: 'Chores', tag: 'todo' },
        { title: 'Plan', tag: 'todo' },
      ],
    );

    const taggedTitles = () =>
      driver.executeScript('return [...document.querySelectorAll(\'aside ul[aria-label="Notes tagged #todo"] button[title]\')].map((button) => button.title)');
    await driver.findElement(todo).click();
    await driver.wait(async () => (await taggedTitles()).join() === 'Chores,Plan', TIMEOUT, 'the tag does not list both notes');
    await screenshot('organise-tags');

    // Choosing the tag again closes its notes; a chip in the preview opens them again.
    await driver.findElement(todo).click();
    await driver.wait(async () => (await taggedTitles()).length === 0, TIMEOUT);
    await driver.findElement(By.css('main button[title="Split"]')).click();
    await previewDrawn(driver);
    const chip = await inPreview(driver, 'button[data-tag="todo"]', '#todo');
    await chip.click();
    await driver.wait(async () => (await taggedTitles()).join() === 'Chores,Plan', TIMEOUT, 'the chip does not show the tag’s notes');
    await screenshot('organise-tag-chip');
  } finally {
    await app.quit();
  }
});
