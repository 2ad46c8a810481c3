// The page shell in the real app: theme, interface language, routes, the narrow rail, and the
// settings page in every language and scheme (its screenshots are kept as artifacts).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, freshProfile, screenshot, By, until } from './harness.mjs';

const catalogues = Object.fromEntries(
  ['en', 'fr', 'de'].map((code) => [
    code,
    JSON.parse(readFileSync(new URL(`../public/locales/${code}/translation.json`, import.meta.url), 'utf8')),
  ]),
);
const text = (code, key) => key.split('.').reduce((node, part) => node[part], catalogues[code]);

// The localisation runtime remembers the language under its own local-storage key.
const LANGUAGE_KEY = 'i18nextLng';
const LIGHT_BACKGROUND = 'rgb(254, 247, 255)';
const DARK_BACKGROUND = 'rgb(21, 18, 24)';
const TABS = ['appearance', 'language', 'keyboard', 'files', 'sync', 'about'];
const TAB_TITLE_KEYS = {
  appearance: 'settings.appearance.title',
  language: 'settings.language.title',
  keyboard: 'settings.keyboard.title',
  files: 'workspaceFiles.title',
  sync: 'sync.title',
  about: 'settings.about.title',
};
const LANGUAGE_NAMES = { en: 'English', fr: 'Français', de: 'Deutsch' };

// The web view takes its one preferred language from the process locale, and only from a locale that
// exists: it reports "en-US" for "C" and "C" for "C.UTF-8". The tests fix the locale so that the runner's
// own changes nothing, and compile the French one into a folder of their own rather than rely on the
// machine's generated locales.
const ENGLISH_LOCALE = { LC_ALL: 'C' };
let frenchLocale;
function french() {
  if (!frenchLocale) {
    const folder = mkdtempSync(join(tmpdir(), 'nimbo-locale-'));
    execFileSync('localedef', ['-i', 'fr_FR', '-f', 'UTF-8', join(folder, 'fr_FR.UTF-8')]);
    frenchLocale = { LOCPATH: folder, LC_ALL: 'fr_FR.UTF-8' };
  }
  return frenchLocale;
}

// Starts the app, hands it to the body and always closes it.
async function withApp({ profile, env = ENGLISH_LOCALE }, body) {
  const app = await launch({ profile, env });
  try {
    return await body(app.driver, app);
  } finally {
    await app.quit();
  }
}

const script = (driver, source, ...args) => driver.executeScript(source, ...args);
const rootClass = (driver) => script(driver, 'return document.documentElement.className');
const stored = (driver, key) => script(driver, 'return localStorage.getItem(arguments[0])', key);
const pageBackground = (driver) => script(driver, 'return getComputedStyle(document.body).backgroundColor');
const railLabels = (driver) => script(driver, 'return [...document.querySelectorAll("aside a")].map((a) => a.textContent)');
// The text as drawn: empty for an element that is not displayed.
const textOf = (driver, css) => script(driver, 'return document.querySelector(arguments[0])?.innerText ?? null', css);

async function waitFor(driver, read, expected, message) {
  let last;
  try {
    await driver.wait(async () => {
      last = await read();
      return last === expected;
    }, 10000);
  } catch {
    assert.fail(`${message}: expected ${JSON.stringify(expected)}, last saw ${JSON.stringify(last)}`);
  }
}

// Waits until nothing animates and the result has been painted, so that a check or a screenshot sees
// the settled page.
async function settle(driver) {
  await driver.wait(() => script(driver, 'return document.getAnimations().length === 0'), 5000);
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]))');
}

async function openSettings(driver) {
  await driver.findElement(By.css('aside a[href="/settings"]')).click();
  await driver.wait(until.elementLocated(By.css('[role="tablist"]')), 10000);
}

async function openTab(driver, code, tab) {
  const buttons = await driver.findElements(By.css('[role="tab"]'));
  await buttons[TABS.indexOf(tab)].click();
  await waitFor(driver, () => textOf(driver, '[role="tabpanel"] h2'), text(code, TAB_TITLE_KEYS[tab]), `title of ${tab}`);
}

// The checkbox itself is hidden; the user clicks the drawn switch around it.
const darkModeSwitch = (driver) => driver.findElement(By.xpath('//input[@type="checkbox"]/parent::label'));
const darkModeTicked = (driver) => script(driver, 'return document.querySelector("input[type=checkbox]").checked');

async function chooseLanguage(driver, code) {
  await driver.findElement(By.css(`button[aria-label="Switch to ${LANGUAGE_NAMES[code]}"]`)).click();
  await waitFor(driver, () => textOf(driver, 'h1'), text(code, 'settings.header'), `header after choosing ${code}`);
}

// Catalogue keys look like "settings.tabs.about"; one on screen means a text was not found.
async function assertNoRawKeys(driver) {
  const shown = await script(driver, 'return document.body.innerText');
  assert.doesNotMatch(shown, /\b(settings|navbar|panel|editor|common)\.[a-z]/i);
}

test('a first start is light and stores no theme', () =>
  withApp({}, async (driver) => {
    assert.equal(await rootClass(driver), 'light');
    assert.equal(await stored(driver, 'theme'), null);
    assert.equal(await pageBackground(driver), LIGHT_BACKGROUND);
  }));

test('dark mode chosen in Settings comes back after a restart', async () => {
  const profile = freshProfile();
  await withApp({ profile }, async (driver) => {
    await openSettings(driver);
    assert.equal(await darkModeTicked(driver), false);
    await darkModeSwitch(driver).click();
    await waitFor(driver, () => rootClass(driver), 'dark', 'root class after the switch');
    assert.equal(await stored(driver, 'theme'), 'dark');
    assert.equal(await pageBackground(driver), DARK_BACKGROUND);
  });

  await withApp({ profile }, async (driver) => {
    assert.equal(await rootClass(driver), 'dark');
    assert.equal(await stored(driver, 'theme'), 'dark');
    assert.equal(await pageBackground(driver), DARK_BACKGROUND);
    await openSettings(driver);
    assert.equal(await darkModeTicked(driver), true);
  });
});

test('Deutsch chosen in Settings is kept across a restart, even where the web view prefers French', async () => {
  const profile = freshProfile();
  await withApp({ profile }, async (driver) => {
    await openSettings(driver);
    await openTab(driver, 'en', 'language');
    await chooseLanguage(driver, 'de');
    assert.equal(await stored(driver, LANGUAGE_KEY), 'de');
  });

  await withApp({ profile, env: french() }, async (driver) => {
    assert.equal(await stored(driver, LANGUAGE_KEY), 'de');
    assert.deepEqual(await railLabels(driver), ['Startseite', text('de', 'navbar.settings')]);
    await openSettings(driver);
    assert.equal(await textOf(driver, 'h1'), text('de', 'settings.header'));
    await openTab(driver, 'de', 'language');
    const flags = await script(
      driver,
      'return [...document.querySelectorAll("[role=tabpanel] button")].map((b) => [b.ariaLabel, b.ariaPressed])',
    );
    // The accessible labels stay in each language's own name.
    assert.deepEqual(flags, [
      ['Switch to English', 'false'],
      ['Switch to Français', 'false'],
      ['Switch to Deutsch', 'true'],
    ]);
  });
});

test('a web view that prefers fr-FR shows French and stores fr-FR, also on a fresh start', () =>
  withApp({ env: french() }, async (driver) => {
    assert.deepEqual(await script(driver, 'return navigator.languages'), ['fr-FR']);
    assert.equal(await stored(driver, LANGUAGE_KEY), 'fr-FR');
    assert.deepEqual(await railLabels(driver), ['Accueil', text('fr', 'navbar.settings')]);

    // A regional code matches none of the three flags, so none is highlighted.
    await openSettings(driver);
    await openTab(driver, 'fr', 'language');
    const pressed = await script(driver, 'return [...document.querySelectorAll("[role=tabpanel] button")].map((b) => b.ariaPressed)');
    assert.deepEqual(pressed, ['false', 'false', 'false']);

    // A fresh start detects the language again. Which catalogues it asks for is checked in the
    // page's unit tests: the page's content policy lets no test frame record its requests, and
    // the web view keeps no resource timings for the app's own scheme.
    await script(driver, 'localStorage.clear()');
    await driver.navigate().refresh();
    await driver.wait(async () => (await stored(driver, LANGUAGE_KEY)) === 'fr-FR', 10000, 'the language was not detected again');
    assert.deepEqual(await railLabels(driver), ['Accueil', text('fr', 'navbar.settings')]);
  }));

test('reloading on /settings shows Settings, and back returns to the workspace', () =>
  withApp({}, async (driver) => {
    await openSettings(driver);
    assert.equal(await driver.getCurrentUrl(), 'nimbo://localhost/settings');

    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.css('[role="tablist"]')), 10000);
    assert.equal(await textOf(driver, 'h1'), text('en', 'settings.header'));

    await driver.navigate().back();
    await waitFor(driver, () => driver.getCurrentUrl(), 'nimbo://localhost/', 'address after back');
    await driver.wait(until.elementLocated(By.xpath(`//h2[.="${text('en', 'panel.folders')}"]`)), 10000);
    assert.equal(await textOf(driver, '[role="tablist"]'), null);
  }));

test('below 768 px the menu button slides the rail in and the scrim closes it', () =>
  withApp({}, async (driver) => {
    const railBox = () => script(driver, 'const r = document.querySelector("aside").getBoundingClientRect(); return [r.left, r.width]');
    const menuButton = () => driver.findElement(By.xpath('//aside/preceding-sibling::button'));
    const scrims = () => driver.findElements(By.css('[data-testid="rail-scrim"]'));

    // Wide: the rail is in view at 80 px, with neither button nor scrim.
    assert.deepEqual(await railBox(), [0, 80]);
    assert.equal(await menuButton().isDisplayed(), false);

    await driver.manage().window().setRect({ width: 700, height: 700 });
    await driver.wait(() => script(driver, 'return innerWidth < 768'), 5000);
    await settle(driver);
    assert.deepEqual(await railBox(), [-80, 80]);
    assert.equal((await scrims()).length, 0);

    await menuButton().click();
    await settle(driver);
    assert.deepEqual(await railBox(), [0, 256]);
    assert.deepEqual(await railLabels(driver), [text('en', 'navbar.home'), text('en', 'navbar.settings')]);
    // The expanded rail is drawn above the edge of the workspace's folder panel, and the scrim darkens the rest.
    assert.equal(await script(driver, 'return document.elementFromPoint(40, 300).closest("aside") !== null'), true);
    assert.equal(await script(driver, 'return document.elementFromPoint(600, 300).dataset.testid'), 'rail-scrim');

    await (await scrims())[0].click();
    await settle(driver);
    assert.deepEqual(await railBox(), [-80, 80]);
    assert.equal((await scrims()).length, 0);
  }));

// One app per language: every tab in both schemes, checked for its texts and kept as a screenshot.
for (const code of ['en', 'fr', 'de']) {
  test(`the settings page in ${LANGUAGE_NAMES[code]}, light and dark`, () =>
    withApp({}, async (driver) => {
      await openSettings(driver);
      await openTab(driver, 'en', 'language');
      await chooseLanguage(driver, code);
      for (const theme of ['light', 'dark']) {
        await openTab(driver, code, 'appearance');
        if ((await rootClass(driver)) !== theme) {
          await darkModeSwitch(driver).click();
          await waitFor(driver, () => rootClass(driver), theme, 'root class');
        }
        for (const tab of TABS) {
          await openTab(driver, code, tab);
          await settle(driver);
          await assertNoRawKeys(driver);
          assert.equal(await textOf(driver, 'h1'), text(code, 'settings.header'));
          await screenshot(`settings-${code}-${theme}-${tab}`);
        }
      }
    }));
}
