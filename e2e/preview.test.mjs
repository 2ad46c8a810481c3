// The preview in the real app: how a note looks, that its styles stay inside the preview, that
// links to headings scroll the preview, and that only the panes scroll.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Key } from 'selenium-webdriver';
import { inPreview, launch, loopbackListeners, PREVIEW, PREVIEW_HOST, previewDrawn, screenshot, storeFolder, waitForDatabase, By, until, expandFolder, waitUntilGone } from './harness.mjs';

const TIMEOUT = 20000;
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADAAAAAYCAIAAAAzn+mLAAAAOklEQVR4nGOQqzgxqBDDgLtg1EGjDhp10KiDBtoFow4i1UEftmgMKjTqoFEHjTpo1EEDjUYdNOQcBAAmyx7q5Mn49wAAAABJRU5ErkJggg==';

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) =>
  By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const modeButton = (label) => By.css(`main button[title="${label}"]`);
const PANE = `${PREVIEW_HOST}.parentElement`;

// Stores the notes in one folder through the bridge, reloads, and opens the first in `mode`.
async function showNotes(driver, notes, mode) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, 'Notes', notes);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
  await expandFolder(driver, 'Notes');
  await openNote(driver, notes[0].title);
  await driver.findElement(modeButton(mode)).click();
  await previewDrawn(driver, TIMEOUT);
}

async function openNote(driver, title) {
  await driver.wait(until.elementLocated(noteRow('Notes', title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
}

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
  '```py',
  'def double(x):',
  '    return x * 2  # highlighted',
  '```',
  '',
  `![a picture in the note](${PNG})`,
  '',
  '![a remote picture](https://example.com/chart.png)',
  '',
  '[^1]: The footnote.',
].join('\n');

// A note with a look of its own: the document's root stands for the note's, and the preview's
// classes still draw what the note leaves alone.
const STYLED = [
  '<style>',
  ':root { --primary: #0a7d5a; }',
  'h2 { border-bottom: 3px double var(--primary); }',
  '.card { border: 1px dashed var(--outline); border-radius: 6px; padding: 8px; }',
  '</style>',
  '',
  '## A note with its own style',
  '',
  '<div class="card">A card drawn by the note\'s own rules.</div>',
  '',
  'A [link](#a-note-with-its-own-style) in the note\'s own colour, and `inline code`.',
  '',
  '```js',
  'const styled = true;',
  '```',
].join('\n');

// How the preview draws the parts that the page's classes and the note's rules style.
const READ_LOOK = `
  const preview = ${PREVIEW};
  const style = (selector) => getComputedStyle(preview.querySelector(selector));
  return {
    text: style('p').color,
    code: getComputedStyle(preview.querySelector('pre code').parentElement).backgroundColor,
    copyBorder: style('pre button').borderTopStyle,
    headingRule: style('h2').borderBottomStyle,
    card: style('.card').borderTopStyle,
    link: style('a').color,
    page: getComputedStyle(document.documentElement).getPropertyValue('--primary').trim(),
  };`;

test('a note looks as expected: nested lists, tasks, footnotes, headings, code and images, in light and dark', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Looks', content: LOOKS }, { title: 'Styled', content: STYLED }], 'Split');
    const looks = await driver.executeScript(`
      const preview = ${PREVIEW};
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
        badge: { text: preview.querySelectorAll('pre button')[1].previousElementSibling.textContent, border: style('pre button').borderTopStyle, corner: style('pre button').borderTopLeftRadius },
        tokens: preview.querySelectorAll('pre code .token').length,
        image: { loaded: image.complete && image.naturalWidth, width: image.getBoundingClientRect().width, pane: preview.getBoundingClientRect().width },
        remote: preview.querySelector('[role="img"]')?.textContent,
        images: preview.querySelectorAll('img').length,
      };`);
    assert.deepEqual(looks.markers, ['disc', 'circle', 'square', 'lower-alpha']);
    assert.ok(looks.indents[0] < looks.indents[1] && looks.indents[1] < looks.indents[2], `indents ${looks.indents}`);
    assert.equal(new Set(looks.headingSizes).size, 5, `heading sizes ${looks.headingSizes}`);
    assert.ok(Number(looks.h5Weight) >= 600, `h5 weight ${looks.h5Weight}`);
    assert.ok(looks.supOnTheLine, 'the footnote reference sits on its line');
    assert.deepEqual(looks.plainBlock, { copy: true, badge: null });
    assert.deepEqual(looks.badge, { text: 'py', border: 'solid', corner: '4px' });
    assert.ok(looks.tokens > 3, `${looks.tokens} highlighted tokens`);
    assert.equal(looks.image.loaded, 48);
    assert.ok(looks.image.width <= looks.image.pane);
    assert.equal(looks.remote, 'a remote picture');
    assert.equal(looks.images, 1);
    screenshot('preview-looks-light');
    await driver.executeScript(`${PANE}.scrollTop = 1e6`);
    screenshot('preview-looks-light-end');
    await openNote(driver, 'Styled');
    await inPreview(driver, '.card');
    const light = await driver.executeScript(READ_LOOK);
    screenshot('preview-styled-light');

    await driver.get('nimbo://localhost/settings');
    // The dark-mode switch: its box is hidden, the switch drawn beside it takes the click.
    await driver.wait(until.elementLocated(By.css('label:has(input[type="checkbox"])')), TIMEOUT).click();
    await driver.get('nimbo://localhost/');
    await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
    await expandFolder(driver, 'Notes');
    await openNote(driver, 'Looks');
    await driver.findElement(modeButton('Preview')).click();
    await previewDrawn(driver, TIMEOUT);
    screenshot('preview-looks-dark');
    await openNote(driver, 'Styled');
    await inPreview(driver, '.card');
    const dark = await driver.executeScript(READ_LOOK);
    screenshot('preview-styled-dark');

    // The note's rules and the preview's classes apply in both themes; the theme's colours reach
    // the preview, and the note's own colour stays in the note.
    for (const look of [light, dark]) {
      assert.deepEqual([look.copyBorder, look.headingRule, look.card, look.link], ['solid', 'double', 'dashed', 'rgb(10, 125, 90)']);
      assert.notEqual(look.page, '#0a7d5a');
    }
    assert.notEqual(light.text, dark.text);
    assert.equal(light.code, dark.code, 'the syntax theme, not the page theme, colours code');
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
      const preview = ${PREVIEW};
      // The controls that are always shown: the editor's header.
      const buttons = [...document.querySelectorAll('main header button')];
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

// Rules of a note's style sheet that test the page around the preview, each loading an image
// from a listener of its own if it matched: the folder "Secret" in the panel, through a
// pseudo-class, a nested rule and the host's ancestors, and text typed in the Add Folder dialog and
// the search palette. The same probes were heard when the note's rules were only rewritten.
const PAGE_PROBES = {
  panel: '.p:where(body:has(aside [title^="Secr"]) *)',
  nested: '.q { body:has(aside [title^="Secr"]) & ',
  hostContext: ':host-context(body:has(aside [title^="Secr"])) .r',
  dialog: '.s:where(body:has(input[value*="zq"]) *)',
  palette: '.t:where(body:has(input[value*="vw"]) *)',
};
// Their twins on the note's own elements, which must load: the listeners hear, remote images are
// on, and such selectors work in a note.
const OWN_PROBES = {
  ownWhere: '.u:where(div:has(> [title^="Own"]) *)',
  ownNested: '.v { div:has(> [title^="Own"]) & ',
  ownInput: '.w:where(div:has(input[value*="own"]) *)',
};

function probeNote(url) {
  const rule = (selector, kind) => {
    const declaration = `{background-image:url(${url[kind]})}`;
    return selector.endsWith('& ') ? `${selector}${declaration} }` : `${selector}${declaration}`;
  };
  const probes = { ...PAGE_PROBES, ...OWN_PROBES };
  const boxes = ['p', 'q', 'r', 's', 't', 'u', 'v', 'w'].map((name) => `<div class="${name}" style="width:8px;height:8px"></div>`).join('');
  return [
    '# Probes',
    '',
    `<style>${Object.entries(probes).map(([kind, selector]) => rule(selector, kind)).join('\n')}</style>`,
    '',
    `<div><span title="Own">own</span><input value="own words">${boxes}</div>`,
    '',
  ].join('\n');
}

test("a note's style sheet tells a server nothing of the page: not a folder's name, nor text typed in a dialog or the search", async (t) => {
  const remote = await loopbackListeners([...Object.keys(PAGE_PROBES), ...Object.keys(OWN_PROBES)]);
  const app = await launch();
  try {
    const { driver } = app;
    await waitForDatabase(driver, TIMEOUT);
    await storeFolder(driver, 'Secret', [{ title: 'Probes', content: probeNote(remote.url) }]);
    await driver.get('nimbo://localhost/settings');
    await driver
      .wait(until.elementLocated(By.xpath('//h3[normalize-space()="Load remote images in notes"]/../following-sibling::label')), TIMEOUT)
      .click();
    await driver.get('nimbo://localhost/');
    await driver.wait(until.elementLocated(folderRow('Secret')), TIMEOUT);
    await expandFolder(driver, 'Secret');
    await driver.wait(until.elementLocated(noteRow('Secret', 'Probes')), TIMEOUT).click();
    // The note opens once its text is read.
    await (await driver.wait(until.elementLocated(modeButton('Split')), TIMEOUT)).click();
    const heard = (kinds) => kinds.filter((kind) => remote.hits[kind] > 0);
    await driver
      .wait(async () => heard(Object.keys(OWN_PROBES)).length === Object.keys(OWN_PROBES).length, TIMEOUT)
      .catch(() => assert.deepEqual(heard(Object.keys(OWN_PROBES)), Object.keys(OWN_PROBES), "the note's own probes load"));
    screenshot('preview-probes');

    const addFolder = await driver.findElement(By.xpath('//button[normalize-space()="Add Folder"]'));
    await addFolder.click();
    // Typed where the dialog puts the focus, as a user would.
    await driver.wait(() => driver.executeScript(`return document.activeElement?.matches('[role="dialog"] input') === true`), TIMEOUT);
    await driver.actions().sendKeys('zq typed').perform();
    await sleep(1500);
    screenshot('preview-probes-dialog');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntilGone(driver, '[role="dialog"]', TIMEOUT);

    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await driver.wait(until.elementLocated(By.css('input[placeholder="Search notes"]')), TIMEOUT);
    await driver.actions().sendKeys('vw typed').perform();
    await sleep(1500);
    screenshot('preview-probes-palette');

    t.diagnostic(`heard: ${remote.reached().join(', ')}`);
    assert.deepEqual(heard(Object.keys(PAGE_PROBES)), []);
    // The probes stand in the note as written: the shadow root, not a filter, keeps them in.
    const sheet = await driver.executeScript(`return ${PREVIEW}.querySelector('style').textContent`);
    for (const kind of ['panel', 'nested', 'dialog', 'palette']) assert.ok(sheet.includes(PAGE_PROBES[kind]), `${kind} is in the sheet`);
  } finally {
    await app.quit();
    remote.close();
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

    await (await inPreview(driver, 'a', 'to the end')).click();
    await driver.wait(
      async () =>
        driver.executeScript(`
          const pane = ${PANE}.getBoundingClientRect();
          const heading = ${PREVIEW}.getRootNode().getElementById('user-content-far-away').getBoundingClientRect();
          return heading.top >= pane.top - 1 && heading.bottom <= pane.bottom;`),
      TIMEOUT,
      'the heading is in view',
    );
    screenshot('preview-anchor');

    // Past the end of the preview with the wheel, as a user would.
    await driver.executeScript(`${PANE}.scrollTop = ${PANE}.scrollHeight`);
    const pane = await driver.findElement(By.css('main .nimbo-preview'));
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
    const link = await inPreview(driver, 'a[href="#the-end"]', null, 120_000);
    // Followed as soon as it shows: the end may not be drawn yet.
    const busy = await driver.executeScript(`return ${PREVIEW_HOST}.getAttribute('aria-busy')`);
    screenshot('preview-long-first-screen');
    await link.click();
    await driver.wait(
      async () =>
        driver.executeScript(`
          const heading = ${PREVIEW}.getRootNode().getElementById('user-content-the-end');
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

    // Only what is near the view is drawn, and the scroll bar is as long as the whole note.
    const sections = longNote(5000).match(/^## /gm).length;
    const drawn = () => driver.executeScript(`return ${PREVIEW}.querySelectorAll('h2').length`);
    assert.ok((await drawn()) < sections / 10, `${await drawn()} of ${sections} sections drawn`);
    await driver.executeScript(`${PANE}.scrollTop = 0`);
    await inPreview(driver, 'h1', 'Long note');
    const height = await driver.executeScript(`return ${PANE}.scrollHeight`);
    await driver.executeScript(`${PANE}.scrollTop = ${PANE}.scrollHeight`);
    await driver.wait(
      async () =>
        driver.executeScript(`
          const last = [...${PREVIEW}.querySelectorAll('p')].find((p) => p.textContent === 'Last words.');
          return Boolean(last) && last.getBoundingClientRect().bottom <= ${PANE}.getBoundingClientRect().bottom;`),
      TIMEOUT,
      'the end of the note shows at the end of the scroll bar',
    );
    const heightAtEnd = await driver.executeScript(`return ${PANE}.scrollHeight`);
    assert.ok(Math.abs(heightAtEnd - height) < height * 0.05, `the scroll height went from ${height} to ${heightAtEnd}`);
    assert.ok((await drawn()) < sections / 10, `${await drawn()} of ${sections} sections drawn at the end`);
  } finally {
    await app.quit();
  }
});
