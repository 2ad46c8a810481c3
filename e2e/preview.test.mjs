// The preview in the real app: how a note looks, that its styles stay inside the preview, that
// links to headings scroll the preview, and that only the panes scroll.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, screenshot, storeFolder, waitForDatabase, By, until } from './harness.mjs';

const TIMEOUT = 20000;
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADAAAAAYCAIAAAAzn+mLAAAAOklEQVR4nGOQqzgxqBDDgLtg1EGjDhp10KiDBtoFow4i1UEftmgMKjTqoFEHjTpo1EEDjUYdNOQcBAAmyx7q5Mn49wAAAABJRU5ErkJggg==';

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) =>
  By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const modeButton = (label) => By.css(`main button[title="${label}"]`);
const PANE = `document.querySelector('main .nimbo-note').parentElement`;

// Stores the notes in one folder through the bridge, reloads, and opens the first in `mode`.
async function showNotes(driver, notes, mode) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, 'Notes', notes);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
  await driver.findElement(By.xpath('//aside//div[@title="Notes"]/div[1]')).click();
  await openNote(driver, notes[0].title);
  await driver.findElement(modeButton(mode)).click();
  await previewDrawn(driver);
}

async function openNote(driver, title) {
  await driver.wait(until.elementLocated(noteRow('Notes', title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
}

const previewDrawn = (driver) => driver.wait(until.elementLocated(By.css('main .nimbo-note[aria-busy="false"]')), TIMEOUT);

const LOOKS = [
  '# Heading 1',
  '## Heading 2',
  '### Heading 3',
  '#### Heading 4',
  '##### Heading 5',
  '###### Heading 6',
  '',
  'A claim with a footnote[^1] in the middle of a line.',
  '',
  '- fruit',
  '  - apple',
  '    - red',
  '- vegetables',
  '',
  '1. first',
  '   1. first of first',
  '2. second',
  '',
  '- [x] done',
  '- [ ] open',
  '  - [ ] nested task',
  '',
  '```',
  'a fence without a language',
  '  keeps its spaces',
  '```',
  '',
  `![a picture in the note](${PNG})`,
  '',
  '![a remote picture](https://example.com/chart.png)',
  '',
  '[^1]: The footnote.',
].join('\n');

test('a note looks as expected: nested lists, tasks, footnotes, headings, plain code and images', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Looks', content: LOOKS }], 'Split');
    const looks = await driver.executeScript(`
      const preview = document.querySelector('main .nimbo-note');
      const style = (selector) => getComputedStyle(preview.querySelector(selector));
      const left = (selector) => preview.querySelector(selector).getBoundingClientRect().left;
      const sup = preview.querySelector('sup').getBoundingClientRect();
      const line = preview.querySelector('sup').parentElement.getBoundingClientRect();
      const image = preview.querySelector('img');
      return {
        markers: [style('ul').listStyleType, style('ul ul').listStyleType, style('ul ul ul').listStyleType, style('ol ol').listStyleType],
        indents: [left('ul > li'), left('ul ul > li'), left('ul ul ul > li')],
        headingSizes: [1, 2, 3, 4, 5, 6].map((level) => style('h' + level).fontSize),
        h5Weight: style('h5').fontWeight,
        supOnTheLine: sup.top >= line.top && sup.bottom <= line.top + 30,
        plainBlock: { copy: !!preview.querySelector('pre button'), badge: preview.querySelector('pre button').previousElementSibling?.textContent ?? null },
        image: { loaded: image.complete && image.naturalWidth, width: image.getBoundingClientRect().width, pane: preview.getBoundingClientRect().width },
        remote: preview.querySelector('[role="img"]')?.textContent,
        images: preview.querySelectorAll('img').length,
      };`);
    assert.deepEqual(looks.markers, ['disc', 'circle', 'square', 'lower-alpha']);
    assert.ok(looks.indents[0] < looks.indents[1] && looks.indents[1] < looks.indents[2], `indents ${looks.indents}`);
    assert.ok(Number(looks.h5Weight) >= 600, `h5 weight ${looks.h5Weight}`);
    assert.ok(looks.supOnTheLine, 'the footnote reference sits on its line');
    assert.deepEqual(looks.plainBlock, { copy: true, badge: null });
    assert.equal(looks.image.loaded, 48);
    assert.ok(looks.image.width <= looks.image.pane);
    assert.equal(looks.remote, 'a remote picture');
    assert.equal(looks.images, 1);
    screenshot('preview-looks-light');
    await driver.executeScript(`${PANE}.scrollTop = 1e6`);
    screenshot('preview-looks-light-end');

    await driver.get('nimbo://localhost/settings');
    // The dark-mode switch: its box is hidden, the switch drawn beside it takes the click.
    await driver.wait(until.elementLocated(By.css('label:has(input[type="checkbox"])')), TIMEOUT).click();
    await driver.get('nimbo://localhost/');
    await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
    await driver.findElement(By.xpath('//aside//div[@title="Notes"]/div[1]')).click();
    await openNote(driver, 'Looks');
    await driver.findElement(modeButton('Preview')).click();
    await previewDrawn(driver);
    screenshot('preview-looks-dark');
  } finally {
    await app.quit();
  }
});

test("a note's style sheet leaves every control outside the preview visible and clickable", async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const hostile = '<style>body{display:none} button{opacity:0} :root{--primary:red}</style>\n\n<button>inside</button>\n\ntext';
    await showNotes(driver, [{ title: 'Plain', content: '<button>inside</button>\n\ntext' }, { title: 'Hostile', content: hostile }], 'Split');
    const OUTSIDE = `
      const preview = document.querySelector('main .nimbo-note');
      // The controls that are always shown: the editor's header.
      const buttons = [...document.querySelectorAll('main header button')].filter((button) => !preview.contains(button));
      return {
        body: getComputedStyle(document.body).display,
        opacities: buttons.map((button) => getComputedStyle(button).opacity),
        inside: getComputedStyle(preview.querySelector('button')).opacity,
        primary: getComputedStyle(document.documentElement).getPropertyValue('--primary').trim(),
      };`;
    const before = await driver.executeScript(OUTSIDE);
    await openNote(driver, 'Hostile');
    await driver.wait(async () => (await driver.executeScript(OUTSIDE)).inside === '0', TIMEOUT, 'the note styles its own button');
    const after = await driver.executeScript(OUTSIDE);
    assert.notEqual(after.body, 'none');
    assert.ok(after.opacities.length > 5);
    assert.deepEqual(new Set(before.opacities), new Set(['1']));
    assert.deepEqual(new Set(after.opacities), new Set(['1']));
    assert.equal(after.primary, before.primary);
    screenshot('preview-hostile-style');
    await driver.findElement(modeButton('Edit')).click();
    assert.equal(await driver.findElement(modeButton('Edit')).getAttribute('aria-pressed'), 'true');
  } finally {
    await app.quit();
  }
});

const LONG = [
  '[to the end](#far-away)',
  '',
  ...Array.from({ length: 150 }, (_, index) => `Paragraph ${index} of a long note, with a footnote[^${index}].\n`),
  '## Far away',
  '',
  'The end.',
  '',
  ...Array.from({ length: 150 }, (_, index) => `[^${index}]: Note ${index}.`),
].join('\n');

test('a link to a heading scrolls the preview to it, and only the panes ever scroll', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Long', content: LONG }], 'Split');
    const header = () => driver.executeScript("return document.querySelector('main header').getBoundingClientRect().top");
    const headerTop = await header();

    await driver.findElement(By.linkText('to the end')).click();
    await driver.wait(
      async () =>
        driver.executeScript(`
          const pane = ${PANE}.getBoundingClientRect();
          const heading = document.getElementById('user-content-far-away').getBoundingClientRect();
          return heading.top >= pane.top - 1 && heading.bottom <= pane.bottom;`),
      TIMEOUT,
      'the heading is in view',
    );
    screenshot('preview-anchor');

    // Past the end of the preview with the wheel, as a user would.
    await driver.executeScript(`${PANE}.scrollTop = ${PANE}.scrollHeight`);
    const pane = await driver.findElement(By.css('main .nimbo-note'));
    for (let i = 0; i < 10; i++) await driver.actions().scroll(0, 0, 0, 2000, pane).perform();
    const after = await driver.executeScript(
      `return { pane: ${PANE}.scrollTop, max: ${PANE}.scrollHeight - ${PANE}.clientHeight, document: document.scrollingElement.scrollTop };`,
    );
    assert.ok(after.pane >= after.max - 1, `the pane scrolled to its end: ${JSON.stringify(after)}`);
    assert.equal(after.document, 0);
    assert.equal(await header(), headerTop);
    screenshot('preview-wheel-past-end');
  } finally {
    await app.quit();
  }
});

// Twenty lines a section, as in a long technical note: a heading, prose, a list, code, a quote.
function longNote(lines) {
  const out = ['# Long note', '', '[to the end](#the-end)', ''];
  for (let n = 1; out.length < lines; n++) {
    out.push(`## Section ${n}`, '', `Notes on **step ${n}**, with \`inline code\` and some prose.`, '', `- point ${n}`, '  - nested', '- [ ] task', '');
    out.push('```js', `const step${n} = (items) => items.filter((item) => item.ready);`, '```', '', `> A quote closing section ${n}.`, '');
  }
  return [...out, '## The end', '', 'Last words.', ''].join('\n');
}

test("a 5,000-line note's first screen shows, and a link to its end scrolls there even before the end is drawn", async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Short', content: '# Short\n\nA few words.' }, { title: 'Long note', content: longNote(5000) }], 'Split');
    await openNote(driver, 'Long note');
    const link = await driver.wait(until.elementLocated(By.css('main .nimbo-note a[href="#the-end"]')), 120_000);
    // Followed as soon as it shows: the end may not be drawn yet.
    const busy = await driver.executeScript("return document.querySelector('main .nimbo-note').getAttribute('aria-busy')");
    screenshot('preview-long-first-screen');
    await link.click();
    await driver.wait(
      async () =>
        driver.executeScript(`
          const heading = document.getElementById('user-content-the-end');
          if (!heading) return false;
          const pane = ${PANE}.getBoundingClientRect();
          const box = heading.getBoundingClientRect();
          return box.top >= pane.top - 1 && box.bottom <= pane.bottom;`),
      120_000,
      'the last heading is scrolled into view',
    );
    assert.ok((await driver.executeScript(`return ${PANE}.scrollTop`)) > 10_000);
    console.log(`  link followed while the note was ${busy === 'true' ? 'still being drawn' : 'already drawn whole'}`);
    screenshot('preview-long-end');
  } finally {
    await app.quit();
  }
});
