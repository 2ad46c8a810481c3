// The editor's header and status bar at the window sizes and in the languages a user meets,
// the narrow layout, and the focus that a created or opened note takes. Screenshots are kept;
// those at 1920×1080 show the whole window only on a screen that large (xvfb-run -s
// "-screen 0 1920x1080x24"), though the checks hold on a smaller one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launch, screenshot, storeFolder, waitForDatabase, By, until, expandFolder } from './harness.mjs';

const TIMEOUT = 10000;
// A fixed locale, so the runner's own changes nothing; the language is chosen through the page.
const ENV = { LC_ALL: 'C' };

const catalogues = Object.fromEntries(
  ['en', 'fr', 'de'].map((code) => [code, JSON.parse(readFileSync(new URL(`../public/locales/${code}/translation.json`, import.meta.url), 'utf8'))]),
);
const text = (code, key) => key.split('.').reduce((node, part) => node[part], catalogues[code]);

const LONG_TITLE = 'Notes on configuring the build of a rather large C++ project with several toolchains and caches';
const WORDS = 12345;
const SIZES = [
  [800, 600],
  [1200, 700],
  [1920, 1080],
];

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (title) => By.xpath(`//aside//div[span[normalize-space()="${title}"]]`);
const editor = By.css('main .cm-editor');
const VIEW = `document.querySelector('main .cm-content').cmTile.root.view`;
const editorText = (driver) => driver.executeScript(`return ${VIEW}.state.sliceDoc()`);
const script = (driver, source, ...args) => driver.executeScript(source, ...args);

async function seed(driver) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, 'Notes', [
    { title: LONG_TITLE, content: 'word '.repeat(WORDS) },
    { title: 'Rust', content: 'fn main() {}' },
  ]);
}

// Waits until nothing animates (the caret's endless blink aside) and the result has been painted.
async function settle(driver) {
  const moving = 'return document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).length';
  await driver.wait(async () => (await script(driver, moving)) === 0, 5000, 'the page kept moving');
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]))');
}

async function resize(driver, width, height) {
  await driver.manage().window().setRect({ width, height });
  await driver.wait(() => script(driver, 'return innerWidth === arguments[0] && innerHeight === arguments[1]', width, height), 5000, `the window never became ${width}×${height}`);
  await settle(driver);
}

// The interface language is remembered in local storage; a reload starts the page in it.
async function useLanguage(driver, code) {
  await script(driver, 'localStorage.setItem("i18nextLng", arguments[0])', code);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
}

async function openNote(driver, title) {
  const row = await driver.findElements(noteRow(title));
  if (row.length === 0) await expandFolder(driver, 'Notes');
  await driver.wait(until.elementLocated(noteRow(title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.xpath(`//main//h1[@title="${title}"]`)), TIMEOUT);
  await driver.wait(until.elementLocated(editor), TIMEOUT);
}

// Each header control: whether it lies inside the window and is the element drawn at its centre.
const HEADER_CONTROLS = `
  return [...document.querySelectorAll('main header button')].map((button) => {
    const box = button.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const top = document.elementFromPoint(x, y);
    return {
      name: button.getAttribute('aria-label') || button.textContent,
      title: button.title,
      inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight && box.width > 0,
      onTop: top === button || button.contains(top),
    };
  });`;

const HEADER_TEXTS = `
  const header = document.querySelector('main header');
  const title = header.querySelector('h1');
  const counts = [...document.querySelectorAll('main header span, main footer span')].filter((span) => /\\d/.test(span.textContent) && span.children.length === 0);
  return {
    title: title.title,
    titleWidth: title.getBoundingClientRect().width,
    titleCut: title.scrollWidth > title.clientWidth,
    headerFits: header.scrollWidth <= header.clientWidth,
    footerFits: document.querySelector('main footer').scrollWidth <= document.querySelector('main footer').clientWidth,
    wrapped: counts.filter((span) => span.getClientRects().length > 1 || span.getBoundingClientRect().height > 24).map((span) => span.textContent),
    words: header.querySelector('span.whitespace-nowrap').textContent,
    labels: [...header.querySelectorAll('button span')].map((span) => span.getBoundingClientRect().width > 1),
  };`;

test('the editor header fits at 800×600, 1200×700 and 1920×1080 in English, French and German', async () => {
  const app = await launch({ env: ENV });
  try {
    const { driver } = app;
    await seed(driver);
    for (const code of ['en', 'fr', 'de']) {
      await useLanguage(driver, code);
      await openNote(driver, LONG_TITLE);
      const words = text(code, 'editor.wordCount_other').replace('{{count}}', WORDS);
      await driver.wait(async () => (await script(driver, HEADER_TEXTS)).words === words, TIMEOUT, `no "${words}" in the header`);
      for (const [width, height] of SIZES) {
        const where = `${code} at ${width}×${height}`;
        await resize(driver, width, height);
        await screenshot(`layout-${code}-${width}x${height}`);
        const controls = await script(driver, HEADER_CONTROLS);
        // Close, Export, History, full screen, theme, the three modes and Save.
        assert.equal(controls.length, 9, `${where}: header buttons`);
        for (const control of controls) {
          assert.ok(control.inside, `${where}: ${control.name} is not wholly inside the window`);
          assert.ok(control.onTop, `${where}: ${control.name} is covered`);
          assert.ok(control.name.trim() && control.title, `${where}: ${control.name} lost its name or tooltip`);
        }
        const shown = await script(driver, HEADER_TEXTS);
        assert.equal(shown.title, LONG_TITLE, `${where}: title tooltip`);
        assert.ok(shown.titleWidth >= 64, `${where}: the title has only ${shown.titleWidth} px`);
        // Labels where the window is wide enough for them and a readable title, icons alone below.
        const labelled = width >= 1920;
        assert.deepEqual(shown.labels, Array(shown.labels.length).fill(labelled), `${where}: labels shown`);
        assert.ok(shown.headerFits && shown.footerFits, `${where}: header or status bar overflows`);
        assert.deepEqual(shown.wrapped, [], `${where}: counts wrapped`);
      }
      // A short title is shown whole, not cut to its first letter.
      await openNote(driver, 'Rust');
      await resize(driver, 800, 600);
      assert.equal(await script(driver, 'const h = document.querySelector("main h1"); return h.scrollWidth <= h.clientWidth'), true, `${code}: "Rust" is cut`);
    }
  } finally {
    await app.quit();
  }
});

test('the status bar writes its date and plural counts in the interface language', async () => {
  const app = await launch({ env: ENV });
  try {
    const { driver } = app;
    await seed(driver);
    await resize(driver, 1200, 700);
    const footer = () => script(driver, 'return document.querySelector("main footer").innerText.replace(/\\s+/g, " ")');
    for (const [code, locale] of [['en', 'en'], ['fr', 'fr'], ['de', 'de']]) {
      await useLanguage(driver, code);
      await openNote(driver, 'Rust');
      const today = await script(driver, 'return new Date().toLocaleDateString(arguments[0])', locale);
      const expected = [today, text(code, 'editor.wordCount_other').replace('{{count}}', 3), text(code, 'editor.characterCount_other').replace('{{count}}', 12)];
      let shown = '';
      await driver
        .wait(async () => {
          shown = await footer();
          return expected.every((part) => shown.includes(part));
        }, TIMEOUT)
        .catch(() => assert.fail(`${code}: expected ${JSON.stringify(expected)} in "${shown}"`));
    }
  } finally {
    await app.quit();
  }
});

// The scrim's centre lies under the open panel: a user clicks the dark part beside it.
const clickScrim = (driver) => driver.actions().move({ x: 600, y: 300 }).click().perform();

test('below 768 px the editor takes the whole width and the panel slides in over it', async () => {
  const app = await launch({ env: ENV });
  try {
    const { driver } = app;
    await seed(driver);
    await driver.navigate().refresh();
    await resize(driver, 700, 600);
    const panelToggle = () => driver.findElement(By.css('button[aria-label="Open menu"], button[aria-label="Close menu"]'));
    await panelToggle().click();
    await settle(driver);
    await openNote(driver, 'Rust');
    // Opening a note leaves the panel open; the scrim closes it.
    await clickScrim(driver);
    await settle(driver);
    await screenshot('layout-narrow-700x600');

    const layout = await script(driver, `
      const main = document.querySelector('main main').getBoundingClientRect();
      const panel = document.querySelector('main aside').getBoundingClientRect();
      return { mainLeft: main.left, mainWidth: main.width, panelRight: panel.right };`);
    assert.deepEqual(layout, { mainLeft: 0, mainWidth: 700, panelRight: 0 });
    const controls = await script(driver, HEADER_CONTROLS);
    for (const control of controls) assert.ok(control.inside && control.onTop, `700 px: ${control.name} is cut off or covered`);

    await panelToggle().click();
    await settle(driver);
    await screenshot('layout-narrow-700x600-panel');
    const open = await script(driver, `
      const panel = document.querySelector('main aside').getBoundingClientRect();
      return { left: panel.left, width: panel.width, scrim: document.elementFromPoint(600, 300).dataset.testid ?? null };`);
    assert.deepEqual(open, { left: 80, width: 288, scrim: 'panel-scrim' });
    await clickScrim(driver);
    await settle(driver);
    assert.equal(await script(driver, 'return document.querySelector("main aside").getBoundingClientRect().right'), 0);

    // The rail slid in: the panel's floating button sits on none of its items.
    await driver.findElement(By.xpath('//aside/preceding-sibling::button')).click();
    await settle(driver);
    await screenshot('layout-narrow-700x600-rail');
    const railItems = await script(driver, `
      return [...document.querySelectorAll('#root > aside a')].map((link) => {
        const box = link.getBoundingClientRect();
        return link.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2))
          && link.contains(document.elementFromPoint(box.left + 24, box.top + box.height / 2));
      });`);
    assert.deepEqual(railItems, [true, true]);
  } finally {
    await app.quit();
  }
});

test('a created note and an opened note take the typed keys', async () => {
  const app = await launch({ env: ENV });
  try {
    const { driver } = app;
    await seed(driver);
    await driver.navigate().refresh();
    await resize(driver, 1200, 700);
    const folder = await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
    await driver.actions().move({ origin: folder }).perform();
    await folder.findElement(By.css('button[aria-label="Folder options"]')).click();
    await driver.findElement(By.xpath('//*[@role="menuitem" and normalize-space()="Create Note"]')).click();
    await driver.wait(until.elementLocated(By.css('[role="dialog"] input')), TIMEOUT).sendKeys('Fresh', '\uE007');
    await driver.wait(until.elementLocated(By.xpath('//main//h1[@title="Fresh"]')), TIMEOUT);
    await driver.wait(until.elementLocated(editor), TIMEOUT);
    // Keys go to whatever has the focus: no click in the editor first.
    await driver.wait(() => script(driver, 'return document.activeElement?.classList.contains("cm-content")'), TIMEOUT, 'the new note did not take the focus');
    await driver.actions().sendKeys('typed at once').perform();
    assert.equal(await editorText(driver), 'typed at once');

    await openNote(driver, 'Rust');
    await driver.wait(() => script(driver, 'return document.activeElement?.classList.contains("cm-content")'), TIMEOUT, 'the opened note did not take the focus');
    await driver.actions().sendKeys('// ').perform();
    assert.equal(await editorText(driver), '// fn main() {}');
  } finally {
    await app.quit();
  }
});
