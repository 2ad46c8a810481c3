// Searching across notes in the real app: Ctrl+K, typing, the results, and opening one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { launch, screenshot, select, storeFolder, waitForDatabase, By, until, waitUntilGone } from './harness.mjs';

const TIMEOUT = 10000;

const NOTES = [
  { title: 'Math', content: '# Math\n\ndef compute_Zephyrine(x):\n    return x * 2' },
  { title: 'Quotes', content: 'print("a(b")\nNEAR(a b) and key: value' },
  { title: 'Percent', content: 'Prices: 50% off_sale\nC:\\Users\\me' },
];

async function seed(driver) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, 'Snippets', NOTES);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Snippets"]')), TIMEOUT);
}

// A Ctrl chord through actions: inside sendKeys, Control stays held here.
const chord = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

const input = By.css('input[placeholder="Search notes"]');

async function openPalette(driver) {
  await chord(driver, 'k');
  const field = await driver.wait(until.elementLocated(input), TIMEOUT);
  assert.equal(await driver.executeScript('return document.activeElement?.placeholder'), 'Search notes');
  return field;
}

// The titles of the results drawn, or the line shown instead of them.
const shown = (driver) =>
  driver.executeScript(`
    const dialog = document.querySelector('[role="dialog"]');
    if (!dialog) return null;
    const options = [...dialog.querySelectorAll('[role="option"]')];
    if (options.length) return options.map((option) => option.firstElementChild.firstElementChild.textContent);
    return dialog.querySelector('p')?.textContent ?? [];`);

async function search(driver, text, expected) {
  await chord(driver, 'a');
  await driver.actions().sendKeys(Key.BACK_SPACE, text).perform();
  let last;
  await driver
    .wait(async () => JSON.stringify((last = await shown(driver))) === JSON.stringify(expected), TIMEOUT)
    .catch(() => assert.deepEqual(last, expected, `searching for ${text}`));
}

let app;
before(async () => {
  app = await launch();
  await seed(app.driver);
});
after(() => app?.quit());

test('Ctrl+K, a part of a word, Enter: the editor shows the note, its folder expanded and the note selected', async () => {
  const { driver } = app;
  await openPalette(driver);
  await search(driver, 'phyrin', ['Math']);
  const mark = await driver.findElement(By.css('[role="option"] mark'));
  assert.equal(await mark.getText(), 'phyrin');
  await screenshot('search-results');

  await driver.actions().sendKeys(Key.ENTER).perform();
  await waitUntilGone(driver, '[role="dialog"]', TIMEOUT);
  await driver.wait(
    () => driver.executeScript('return document.querySelector("main").innerText.includes("compute_Zephyrine")'),
    TIMEOUT,
    'the editor never showed the note',
  );
  const selected = await driver.findElement(By.css('aside [aria-current]'));
  assert.equal(await selected.getText(), 'Math');
  await screenshot('search-opened');
});

test('what the user types is matched literally, never read as search syntax', async () => {
  const { driver } = app;
  await openPalette(driver);
  const cases = [
    ['"a(b', ['Quotes']],
    ['NEAR(a b)', ['Quotes']],
    ['key:', ['Quotes']],
    ['x * 2', ['Math']],
    ['%', ['Percent']],
    ['f_', ['Percent']],
    ['\\', ['Percent']],
    ['a OR b', 'No notes found'],
    ['"', ['Quotes']],
    ['%_', 'No notes found'],
  ];
  for (const [text, expected] of cases) await search(driver, text, expected);
  await screenshot('search-no-match');
});

test('a note saved a moment ago is found, and Escape closes the search', async () => {
  const { driver } = app;
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitUntilGone(driver, '[role="dialog"]', TIMEOUT);

  await driver.findElement(By.xpath('//aside//span[normalize-space()="Percent"]')).click();
  const editor = await driver.wait(until.elementLocated(By.css('main [role="textbox"]')), TIMEOUT);
  await driver.wait(() => driver.executeScript('return document.querySelector("main").innerText.includes("off_sale")'), TIMEOUT);
  await editor.click();
  await driver.actions().sendKeys(Key.END, ' Quokkafrost').perform();
  await chord(driver, 's');
  await driver.wait(async () => (await select(driver, "SELECT id FROM note WHERE content LIKE '%Quokkafrost%'")).length === 1, TIMEOUT);

  await openPalette(driver);
  await search(driver, 'quokkaf', ['Percent']);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitUntilGone(driver, '[role="dialog"]', TIMEOUT);
  // The focus is back in the editor, where it was.
  assert.ok(await driver.executeScript('return document.activeElement.closest("main") !== null'));
});
