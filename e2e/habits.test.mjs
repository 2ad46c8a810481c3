// Keyboard and pointer habits in the real app: Escape, presses outside menus, the focus kept in
// dialogs, Ctrl+N, moving notes by menu and by drag (checked in app.db), and the last open note
// opened again after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Key } from 'selenium-webdriver';
import { launch, dragWithMouse, freshProfile, readDatabase, screenPoint, screenshot, select, storeFolder, waitForDatabase, windowsNamed, xdotool, By, until, expandFolder } from './harness.mjs';

const TIMEOUT = 10000;

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) =>
  By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const menuEntry = (text) => By.xpath(`//*[@role="menuitem" and normalize-space()="${text}"]`);
const openTitle = (title) => By.xpath(`//main//h1[normalize-space()="${title}"]`);

// Stores folders and their notes through the bridge, then reloads so the page reads them.
async function seed(driver, folders) {
  await waitForDatabase(driver, TIMEOUT);
  for (const [folder, notes] of Object.entries(folders)) {
    await storeFolder(driver, folder, notes.map(([title, content]) => ({ title, content })));
  }
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow(Object.keys(folders)[0])), TIMEOUT);
}


async function openNote(driver, folder, title) {
  await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(openTitle(title)), TIMEOUT);
  await driver.wait(until.elementLocated(By.css('main .cm-editor')), TIMEOUT);
}

// The options button is transparent until its row is hovered, as a user would see it.
async function openOptions(driver, row, label) {
  await driver.actions().move({ origin: row }).perform();
  const button = await row.findElement(By.css(`button[aria-label="${label}"]`));
  await button.click();
  return button;
}

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();
const chord = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const count = (driver, selector) => driver.executeScript(`return document.querySelectorAll('${selector}').length`);
const focusInDialog = (driver) => driver.executeScript('return !!document.activeElement?.closest(\'[role="dialog"]\')');
const focusedIs = (driver, element) => driver.executeScript('return document.activeElement === arguments[0]', element);

async function waitForGone(driver, selector) {
  await driver.wait(async () => (await count(driver, selector)) === 0, TIMEOUT, `${selector} stayed open`);
}

// Each dialog: how to open it, which element had the focus before (it gets it back), and
// whether a press outside is the way it closes (the search palette) or does nothing.
const DIALOGS = [
  {
    name: 'create folder',
    open: async (driver) => {
      const button = await driver.findElement(By.xpath('//button[normalize-space()="Add Folder"]'));
      await button.click();
      return button;
    },
  },
  {
    name: 'create note',
    open: async (driver) => {
      await openOptions(driver, await driver.findElement(folderRow('Work')), 'Folder options');
      await driver.findElement(menuEntry('Create Note')).click();
      // The entry that opened it goes with its menu.
      return null;
    },
  },
  {
    name: 'rename folder',
    open: async (driver) => {
      await openOptions(driver, await driver.findElement(folderRow('Work')), 'Folder options');
      await driver.findElement(menuEntry('Rename Folder')).click();
      return null;
    },
  },
  {
    name: 'delete folder',
    open: async (driver) => {
      await openOptions(driver, await driver.findElement(folderRow('Work')), 'Folder options');
      await driver.findElement(menuEntry('Delete Folder')).click();
      return null;
    },
  },
  {
    name: 'rename note',
    open: async (driver) => {
      await openOptions(driver, await driver.findElement(noteRow('Work', 'Plan')), 'Note options');
      const entry = await driver.findElement(menuEntry('Rename Note'));
      await entry.click();
      return entry;
    },
    // The note's menu stays open under its dialog; Escape then closes the menu.
    after: async (driver) => {
      await press(driver, Key.ESCAPE);
      await waitForGone(driver, '[role="menu"]');
    },
  },
  {
    name: 'delete note',
    open: async (driver) => {
      await openOptions(driver, await driver.findElement(noteRow('Work', 'Plan')), 'Note options');
      const entry = await driver.findElement(menuEntry('Delete Note'));
      await entry.click();
      return entry;
    },
    after: async (driver) => {
      await press(driver, Key.ESCAPE);
      await waitForGone(driver, '[role="menu"]');
    },
  },
  {
    name: 'export',
    open: async (driver) => {
      const button = await driver.findElement(By.xpath('//main//button[normalize-space()="Export"]'));
      await button.click();
      return button;
    },
  },
  {
    name: 'history',
    open: async (driver) => {
      await driver.findElement(By.css('main button[aria-label="History"]')).click();
      // The header's buttons leave the focus in the text.
      return null;
    },
  },
  {
    name: 'trash',
    pressOutsideCloses: true,
    open: async (driver) => {
      const button = await driver.findElement(By.xpath('//aside//button[normalize-space()="Trash"]'));
      await button.click();
      return button;
    },
  },
  {
    name: 'search',
    pressOutsideCloses: true,
    open: async (driver) => {
      await driver.findElement(By.css('main .cm-content')).click();
      const editor = await driver.switchTo().activeElement();
      await chord(driver, 'k');
      return editor;
    },
  },
];

test('Escape closes each dialog and hands the focus back; Tab stays inside; a press outside does nothing but close the search', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await seed(driver, { Work: [['Plan', '# Plan\n\nSome text to export.']], Home: [] });
    await expandFolder(driver, 'Work');
    await openNote(driver, 'Work', 'Plan');

    for (const dialog of DIALOGS) {
      const opener = await dialog.open(driver);
      await driver.wait(until.elementLocated(By.css('[role="dialog"]')), TIMEOUT);
      assert.ok(await focusInDialog(driver), `${dialog.name}: the focus is not in the dialog`);
      for (let i = 0; i < 6; i++) {
        await press(driver, i % 2 ? Key.TAB : Key.chord(Key.SHIFT, Key.TAB));
        assert.ok(await focusInDialog(driver), `${dialog.name}: Tab ${i + 1} left the dialog`);
      }
      await screenshot(`habits-dialog-${dialog.name.replace(' ', '-')}`);

      // A press on the overlay, beside the dialog's box. A pointer already there never reports
      // the move --sync waits for, so each dialog is pressed a pixel from the one before.
      const [window] = windowsNamed('^Nimbo$');
      const [, left, top] = /Position: (\d+),(\d+)/.exec(xdotool('getwindowgeometry', window));
      xdotool('mousemove', '--sync', String(Number(left) + 1150 - (DIALOGS.indexOf(dialog) % 2)), String(Number(top) + 650));
      xdotool('click', '1');
      await sleep(300);
      if (dialog.pressOutsideCloses) {
        await waitForGone(driver, '[role="dialog"]');
      } else {
        assert.equal(await count(driver, '[role="dialog"]'), 1, `${dialog.name}: a press outside closed it`);
        await press(driver, Key.ESCAPE);
        await waitForGone(driver, '[role="dialog"]');
        if (opener) assert.ok(await focusedIs(driver, opener), `${dialog.name}: the focus did not go back to its opener`);
      }
      await dialog.after?.(driver);
    }
    // Nothing was created, renamed or deleted on the way.
    assert.deepEqual(await select(driver, 'SELECT name FROM folders ORDER BY id'), [{ name: 'Work' }, { name: 'Home' }]);
    assert.deepEqual(await select(driver, 'SELECT title FROM note'), [{ title: 'Plan' }]);
  } finally {
    await app.quit();
  }
});

// Each menu: its row, the button that opens it, and the way it is closed.
const MENUS = [
  ['folder', () => folderRow('Work'), 'Folder options', 'Escape'],
  ['folder', () => folderRow('Work'), 'Folder options', 'a press outside'],
  ['note', () => noteRow('Work', 'Plan'), 'Note options', 'Escape'],
  ['note', () => noteRow('Work', 'Plan'), 'Note options', 'a press outside'],
];

test('Escape and a press outside close the folder and note menus; Escape puts the focus on their button', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await seed(driver, { Work: [['Plan', 'text']] });
    await expandFolder(driver, 'Work');
    await driver.wait(until.elementLocated(noteRow('Work', 'Plan')), TIMEOUT);

    for (const [kind, row, label, how] of MENUS) {
      const button = await openOptions(driver, await driver.findElement(row()), label);
      await driver.wait(until.elementLocated(By.css('[role="menu"]')), TIMEOUT);
      if (how === 'Escape') {
        await press(driver, Key.ESCAPE);
        await waitForGone(driver, '[role="menu"]');
        assert.ok(await focusedIs(driver, button), `${kind} menu: the focus is not on its button`);
      } else {
        await driver.findElement(By.xpath('//aside//h2')).click();
        await waitForGone(driver, '[role="menu"]');
      }
    }
  } finally {
    await app.quit();
  }
});

test('Ctrl+N asks for a folder when there is none, then creates the note beside the open one', async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await driver.wait(until.elementLocated(By.css('aside button[aria-label="Search notes"]')), TIMEOUT);
    await chord(driver, 'n');
    const folderInput = await driver.wait(until.elementLocated(By.css('[role="dialog"] input[placeholder="Folder name"]')), TIMEOUT);
    await folderInput.sendKeys('Inbox', Key.ENTER);
    await driver.wait(until.elementLocated(folderRow('Inbox')), TIMEOUT);
    await waitForGone(driver, '[role="dialog"]');

    await seed(driver, { Later: [['Open me', '']] });
    await expandFolder(driver, 'Later');
    await openNote(driver, 'Later', 'Open me');
    await chord(driver, 'n');
    const titleInput = await driver.wait(until.elementLocated(By.css('[role="dialog"] input[placeholder="Note title"]')), TIMEOUT);
    await screenshot('habits-ctrl-n');
    await titleInput.sendKeys('Made by key', Key.ENTER);
    await driver.wait(until.elementLocated(noteRow('Later', 'Made by key')), TIMEOUT);
  } finally {
    await app.quit();
  }
  assert.deepEqual(readDatabase(profile, 'SELECT f.name AS folder, n.title FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.id'), [
    { folder: 'Later', title: 'Open me' },
    { folder: 'Later', title: 'Made by key' },
  ]);
});

const folderOf = (profile, title) => readDatabase(profile, `SELECT f.name FROM note n JOIN folders f ON f.id = n.folder_id WHERE n.title = '${title}'`)[0]?.name;

test('a note moves by its menu and by a drag onto a folder; the open note stays open', async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await seed(driver, { Work: [['Open', '# Still open'], ['Dragged', 'text']], Archive: [['Old', '']], Empty: [] });
    await expandFolder(driver, 'Work');
    await openNote(driver, 'Work', 'Open');

    await openOptions(driver, await driver.findElement(noteRow('Work', 'Open')), 'Note options');
    await driver.findElement(menuEntry('Move to…')).click();
    const targets = await driver.executeScript(
      'return [...document.querySelectorAll(\'[role="menu"] [role="menu"] [role="menuitem"]\')].map((entry) => entry.textContent)',
    );
    assert.deepEqual(targets, ['Archive', 'Empty']);
    await screenshot('habits-move-menu');
    await driver.findElement(By.xpath('//*[@role="menu"]//*[@role="menu"]//*[@role="menuitem" and normalize-space()="Archive"]')).click();
    // The folder it went to expands, and the note stays open and selected there.
    const moved = await driver.wait(until.elementLocated(noteRow('Archive', 'Open')), TIMEOUT);
    assert.equal(await moved.getAttribute('aria-current'), 'true');
    assert.equal(await driver.findElements(openTitle('Open')).then((found) => found.length), 1);
    await driver.wait(async () => folderOf(profile, 'Open') === 'Archive', TIMEOUT, 'the move never reached app.db');

    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);
    const from = await screenPoint(driver, await driver.findElement(noteRow('Work', 'Dragged')));
    const target = await driver.findElement(folderRow('Empty'));
    await dragWithMouse(driver, from, await screenPoint(driver, target), target, 'habits-drag-over-folder');
    await driver.wait(until.elementLocated(noteRow('Empty', 'Dragged')), TIMEOUT);
    await driver.wait(async () => folderOf(profile, 'Dragged') === 'Empty', TIMEOUT, 'the drag never reached app.db');
    await screenshot('habits-after-drag');
  } finally {
    await app.quit();
  }
  assert.deepEqual(readDatabase(profile, 'SELECT n.title, f.name AS folder FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.id'), [
    { title: 'Open', folder: 'Archive' },
    { title: 'Dragged', folder: 'Empty' },
    { title: 'Old', folder: 'Archive' },
  ]);
});

test('a restart opens the note that was open, in its view, selected in its expanded folder; a closed note is not reopened', async () => {
  // The mode buttons keep their tooltips when they show icons only.
  const splitButton = By.css('main button[title="Split"]');
  const profile = freshProfile();
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await seed(driver, { Work: [['First', 'one']], Home: [['Second', '# two']] });
    await expandFolder(driver, 'Home');
    await openNote(driver, 'Home', 'Second');
    await driver.findElement(splitButton).click();
    await driver.wait(async () => (await driver.findElement(splitButton).getAttribute('aria-pressed')) === 'true', TIMEOUT);
  } finally {
    await first.quit();
  }

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await driver.wait(until.elementLocated(openTitle('Second')), TIMEOUT);
    const text = By.xpath('//main//*[contains(@class, "cm-line") and normalize-space()="# two"]');
    await driver.wait(until.elementLocated(text), TIMEOUT);
    const row = await driver.wait(until.elementLocated(noteRow('Home', 'Second')), TIMEOUT);
    assert.equal(await row.getAttribute('aria-current'), 'true');
    await driver.wait(async () => (await driver.findElement(splitButton).getAttribute('aria-pressed')) === 'true', TIMEOUT);
    await screenshot('habits-reopened-after-restart');
    await driver.findElement(By.css('main button[aria-label="Close note"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//main//h2[normalize-space()="No Note Selected"]')), TIMEOUT);
  } finally {
    await second.quit();
  }

  const third = await launch({ profile });
  try {
    const { driver } = third;
    await driver.wait(until.elementLocated(folderRow('Home')), TIMEOUT);
    await sleep(1000);
    assert.equal((await driver.findElements(By.css('main h1'))).length, 0, 'a closed note was opened again');
  } finally {
    await third.quit();
  }
});
