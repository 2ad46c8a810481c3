// The editor, its preview and the export of the real app: hostile notes, links, saving,
// copying code and writing a file through the native save dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { isDeepStrictEqual } from 'node:util';
import { Key } from 'selenium-webdriver';
import { answerSaveDialog, askToClose, inPreview, launch, freshProfile, invoke, PREVIEW, previewDrawn, screenshot, storeFolder, sqlite3, waitForDatabase, windowsNamed, xdotool, By, until, expandFolder } from './harness.mjs';

const TIMEOUT = 10000;
const DB = 'sqlite:app.db';
const HOME = 'nimbo://localhost/';

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) =>
  By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const modeButton = (label) => By.css(`main button[title="${label}"]`);
// The editor's outer box: the content element is as tall as the note, so a click on its middle
// may land off screen.
const editor = By.css('main .cm-editor');
const saveButton = By.xpath('//main//button[normalize-space()="Save"]');

// The editor's view, from the element CodeMirror keeps it on. Its drawn text is not the note's
// (lines out of sight are not drawn), so the text is read through the view.
const VIEW = `document.querySelector('main .cm-content').cmTile.root.view`;
const editorText = (driver) => driver.executeScript(`return ${VIEW}.state.sliceDoc()`);

// The CLI's plain output, not parsed: trailing spaces and CR bytes reach the check as stored.
// The CLI ends the value with one newline.
const storedContent = (profile, title) => sqlite3(profile, `SELECT content FROM note WHERE title = '${title}'`).replace(/\n$/, '');

// Stores a folder and its notes through the bridge, then reloads so the workspace reads them.
async function seed(driver, folder, notes) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, folder, notes);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(folderRow(folder)), TIMEOUT);
}


async function openNote(driver, folder, title) {
  await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
  // The editor's code loads after the first paint; it may still be on its way.
  await driver.wait(until.elementLocated(editor), TIMEOUT);
}

// After a restart, the note that was open is opened again without a click.
async function reopened(driver, title) {
  await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
  await driver.wait(until.elementLocated(editor), TIMEOUT);
}

// Seeds one folder of notes and opens the first in the given mode.
async function showNotes(driver, notes, mode) {
  await seed(driver, 'Notes', notes);
  await expandFolder(driver, 'Notes');
  await openNote(driver, 'Notes', notes[0].title);
  await driver.findElement(modeButton(mode)).click();
  if (mode !== 'Edit') await previewDrawn(driver, TIMEOUT);
}

// Script that ran leaves a trace here: the canary (set by payloads and by the page's dialog
// functions, which payloads commonly call), a message posted from a frame of another origin, a
// changed title, another address, or a reloaded or crashed page (the flag is gone or the root
// is empty).
const ARM_PROBES = `
  window.__e2eAlive = true;
  window.canary = undefined;
  window.__e2eMessage = undefined;
  window.onmessage = (event) => { window.__e2eMessage = String(event.data); };
  for (const name of ['alert', 'confirm', 'prompt', 'print', 'open']) {
    window[name] = (...args) => { window.canary = name + '(' + args.join() + ')'; };
  }`;
const READ_PROBES = `
  return {
    canary: window.canary ?? null,
    message: window.__e2eMessage ?? null,
    title: document.title,
    href: location.href,
    alive: window.__e2eAlive === true,
    drawn: document.getElementById('root').childElementCount > 0,
  };`;
const UNTOUCHED = { canary: null, message: null, title: 'Nimbo', href: HOME, alive: true, drawn: true };

// The probes must record what script does. The page's Content-Security-Policy refuses
// javascript: addresses and inline frame scripts everywhere, not only in the preview, so each
// probe is set off directly instead.
async function assertProbesSeeScript(driver) {
  await driver.executeScript(ARM_PROBES);
  await driver.executeScript(`alert('ran'); window.postMessage('posted', '*'); document.title = 'pwned';`);
  await driver.wait(async () => {
    const { canary, message, title } = await driver.executeScript(READ_PROBES);
    return canary === 'alert(ran)' && message === 'posted' && title === 'pwned';
  }, TIMEOUT, 'script set off outside the preview left no trace in the probes');
  await driver.executeScript(`document.title = 'Nimbo';`);
  await driver.executeScript(ARM_PROBES);
  assert.deepEqual(await driver.executeScript(READ_PROBES), UNTOUCHED);
}

// Script runs on load, on error or on a click's navigation, all within a few frames of the
// render; what must not happen cannot be waited for, so give it a fixed grace.
const GRACE_MS = 300;

const CANARY = 'top.canary=1';
// A document of another origin cannot reach the page's globals, but it can post to it.
const POST = "parent.postMessage('pwned','*')";
// [name, note text, element to click or null]; the clicks are real pointer clicks.
const VECTORS = [
  ['iframe srcdoc', `<iframe srcdoc="<script>${CANARY}</script>"></iframe>`, null],
  ['script in svg', `<svg><script>${CANARY}</script></svg>`, null],
  [
    'animated link address',
    `<svg width="300" height="40"><a><animate attributeName="href" values="javascript:${CANARY}"/><text x="10" y="20">animated</text></a></svg>`,
    ['text', 'animated'],
  ],
  ['img onerror', `<img src=x onerror="${CANARY}">`, null],
  ['markdown link', `[markdown link](javascript:${CANARY})`, ['a', 'markdown link']],
  ['markdown link with entity', `[entity link](&#106;avascript:${CANARY})`, ['a', 'entity link']],
  ['object data', `<object data="data:text/html,<script>${POST}</script>"></object>`, null],
  ['iframe data', `<iframe src="data:text/html,<script>${POST}</script>"></iframe>`, null],
  ['object javascript', `<object data="javascript:${CANARY}"></object>`, null],
  ['form action', `<form action="javascript:${CANARY}"><button>send form</button></form>`, ['button', 'send form']],
  ['base href', `<base href="javascript:${CANARY}//">\n\n[relative link](page.md)`, ['a', 'relative link']],
  ['meta refresh', `<meta http-equiv="refresh" content="0;url=javascript:${CANARY}">`, null],
  ['details ontoggle', `<details open ontoggle="${CANARY}"><summary>summary</summary>body</details>`, ['summary', 'summary']],
  ['svg onload', `<svg onload="${CANARY}"></svg>`, null],
  [
    'svg xlink:href',
    `<svg width="300" height="40"><a xlink:href="javascript:${CANARY}"><text x="10" y="20">xlink</text></a></svg>`,
    ['text', 'xlink'],
  ],
  // This web view gives a MathML <a> no box, so it cannot be clicked; a MathML token's own href can.
  ['math a', `<math><a href="javascript:${CANARY}">math link</a></math>`, null],
  ['math href', `<math><mi href="javascript:${CANARY}">math token</mi></math>`, ['mi', 'math token']],
  ['embed src', `<embed src="javascript:${CANARY}">`, null],
  ['iframe src', `<iframe src="javascript:${CANARY}"></iframe>`, null],
  ['mixed-case scheme', `<a href="jAvAsCrIpT:${CANARY}">mixed case</a>`, ['a', 'mixed case']],
  ['tab in scheme', `<a href="java&#x09;script:${CANARY}">tab in scheme</a>`, ['a', 'tab in scheme']],
  ['video poster', `<video poster="javascript:${CANARY}"></video>`, null],
  ['autofocus onfocus', `<input autofocus onfocus="${CANARY}">`, null],
  ['plain script', `<script>parent.document.title='pwned'</script>`, null],
  ['named img', '<img src=x name=createElement>', null],
];

test('scripts in a note never run in the preview, also where a link or button is clicked', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    // One note per vector, each opened from the panel; the preview mode stays from note to note.
    const notes = VECTORS.map(([name, payload], i) => ({ title: `v${i} ${name}`, content: `###### vector ${i}\n\n${payload}\n` }));
    await showNotes(driver, notes, 'Preview');
    await assertProbesSeeScript(driver);

    for (const [i, [name, , click]] of VECTORS.entries()) {
      await openNote(driver, 'Notes', notes[i].title);
      await inPreview(driver, 'h6', `vector ${i}`, TIMEOUT);
      if (click) await (await inPreview(driver, ...click)).click();
      await sleep(GRACE_MS);
      assert.deepEqual(await driver.executeScript(READ_PROBES), UNTOUCHED, name);
    }
    // The app still works: another note opens and renders.
    await openNote(driver, 'Notes', notes[0].title);
    await inPreview(driver, 'h6', 'vector 0', TIMEOUT);
    await screenshot('editor-xss-vectors');
  } finally {
    await app.quit();
  }
});

// Renders `text` in the split view's preview, clicks everything clickable in it, and reports
// the probes. The preview follows the text area a little later: wait until it shows the new text.
const RENDER_AND_CLICK = `
  const [text, graceMs, done] = arguments;
  const preview = document.querySelector('main section:last-of-type > div:last-child');
  const observer = new MutationObserver(() => {
    if (preview.querySelector('[aria-busy="false"]')) settle();
  });
  // The note is drawn in the preview's shadow root.
  const note = () => ${PREVIEW};
  let settled = false;
  const settle = () => {
    if (settled) return;
    settled = true;
    observer.disconnect();
    requestAnimationFrame(() => {
      for (const element of note()?.querySelectorAll('a, area, button, input, summary, text') ?? []) {
        element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      }
      setTimeout(() => done(null), graceMs);
    });
  };
  observer.observe(preview, { childList: true, subtree: true, attributes: true, characterData: true });
  // Typing hundreds of texts through the driver is too slow: replace the text as an edit would.
  const view = ${VIEW};
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input' });
  // A text that renders as the previous one did changes nothing to observe.
  setTimeout(settle, 1000);`;

async function reopenAfterFailure(driver) {
  try {
    await driver.switchTo().alert().dismiss();
  } catch {
    // No dialog was open.
  }
  await driver.get(HOME);
  await driver.wait(until.elementLocated(folderRow('Notes')), TIMEOUT);
  await expandFolder(driver, 'Notes');
  await openNote(driver, 'Notes', 'Corpus');
  await driver.findElement(modeButton('Split')).click();
  await driver.executeScript(ARM_PROBES);
}

test('no payload of the XSS corpus runs script, moves the page or breaks it', async () => {
  const { cases } = JSON.parse(readFileSync('/work/shared/data/xss-corpus.json', 'utf8'));
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Corpus', content: '' }], 'Split');
    await assertProbesSeeScript(driver);

    // A <title> in a note changes the document's title without any script, so the title is not
    // a probe here; the corpus calls alert and its relatives instead.
    const { title: _title, ...untouched } = UNTOUCHED;
    const failures = [];
    for (const [i, { title, payload }] of cases.entries()) {
      let probes;
      try {
        await driver.executeAsyncScript(RENDER_AND_CLICK, payload, GRACE_MS / 2);
        const { title: _documentTitle, ...read } = await driver.executeScript(READ_PROBES);
        probes = read;
      } catch (error) {
        // A dialog opened by script in a frame, or a page that went away, fails the driver's call.
        probes = { error: error.message };
      }
      if (!isDeepStrictEqual(probes, untouched)) {
        failures.push({ case: title ?? i, payload, probes });
        await reopenAfterFailure(driver);
      }
    }
    assert.deepEqual(failures, []);
  } finally {
    await app.quit();
  }
});

test('a style element in a note styles the preview and nothing outside it', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const outlines = () =>
      driver.executeScript(`return [document.body, ${PREVIEW}].map((e) => e && getComputedStyle(e).outlineStyle)`);
    await showNotes(driver, [{ title: 'Styled', content: '<style>body { outline: 3px solid red }</style>\n\nstyled' }], 'Preview');
    await driver.wait(async () => (await outlines())[1] === 'solid', TIMEOUT);
    assert.equal((await outlines())[0], 'none');
  } finally {
    await app.quit();
  }
});

test('following an https link in the preview leaves the app on its page', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Links', content: 'See [the site](https://example.com/docs) for more.' }], 'Preview');
    await driver.executeScript(ARM_PROBES);
    const link = await inPreview(driver, 'a', 'the site');
    assert.equal(await link.getAttribute('href'), 'https://example.com/docs');
    await link.click();
    await sleep(GRACE_MS);
    assert.deepEqual(await driver.executeScript(READ_PROBES), UNTOUCHED);
    assert.ok(await (await inPreview(driver, 'a', 'the site')).isDisplayed());
  } finally {
    await app.quit();
  }
});

test('text typed in a note made in the panel and saved with Ctrl+S is there after a restart', async () => {
  const profile = freshProfile();
  const typed = ['# Shopping', '', '- milk', '- bread'];
  const text = typed.join('\n');

  const first = await launch({ profile });
  try {
    const { driver } = first;
    await driver.findElement(By.xpath('//button[normalize-space()="Add Folder"]')).click();
    await driver.wait(until.elementLocated(By.css('[role="dialog"] input')), TIMEOUT).sendKeys('Home', Key.ENTER);
    const folder = await driver.wait(until.elementLocated(folderRow('Home')), TIMEOUT);
    // The options button is transparent until its row is hovered, as a user would see it.
    await driver.actions().move({ origin: folder }).perform();
    await folder.findElement(By.css('button[aria-label="Folder options"]')).click();
    await driver.findElement(By.xpath('//*[@role="menuitem" and normalize-space()="Create Note"]')).click();
    await driver.wait(until.elementLocated(By.css('[role="dialog"] input')), TIMEOUT).sendKeys('List', Key.ENTER);
    await openNote(driver, 'Home', 'List');

    await driver.findElement(editor).click();
    // Line breaks must be Enter presses: the driver drops a "\n" in the text. Enter continues
    // the list, so the second item's mark is not typed.
    await driver.actions().sendKeys(...[typed[0], Key.ENTER, Key.ENTER, typed[2], Key.ENTER, 'bread']).perform();
    assert.equal(await editorText(driver), text);
    const save = await driver.findElement(saveButton);
    assert.equal(await save.isEnabled(), true);

    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await driver.wait(async () => !(await save.isEnabled()), TIMEOUT, 'Ctrl+S left the note dirty');
    // The pane does not wait for the write; the test does, before closing the app.
    await driver.wait(async () => storedContent(profile, 'List') === text, TIMEOUT, 'the text never reached app.db');
  } finally {
    await first.quit();
  }

  const second = await launch({ profile });
  try {
    const { driver } = second;
    // The note open when the app closed opens again by itself.
    await reopened(driver, 'List');
    assert.equal(await editorText(driver), text);
    await screenshot('editor-saved-after-restart');
  } finally {
    await second.quit();
  }
});

// Key sequences, sent as real key presses, as a list of steps: a key, a text, or a key with
// modifiers held.
const ctrl = (key) => ({ held: [Key.CONTROL], key });
const shift = (key) => ({ held: [Key.SHIFT], key });
const ctrlShift = (key) => ({ held: [Key.CONTROL, Key.SHIFT], key });
const times = (count, key) => Array(count).fill(key);

async function press(driver, steps) {
  for (const step of steps) {
    const actions = driver.actions();
    for (const held of step.held ?? []) actions.keyDown(held);
    actions.sendKeys(step.key ?? step);
    for (const held of [...(step.held ?? [])].reverse()) actions.keyUp(held);
    await actions.perform();
  }
}

const storedText = async (driver, title) =>
  (await invoke(driver, 'plugin:sql|select', { db: DB, query: 'SELECT content FROM note WHERE title = $1', values: [title] })).value[0].content;

// What a plain text field makes of the same keys from the same text: a text area over the page,
// as large as the editor and in its font.
async function inTextArea(driver, text, steps) {
  await driver.executeScript(
    `const area = document.getElementById('reference') ?? document.body.appendChild(Object.assign(document.createElement('textarea'), { id: 'reference' }));
     area.style.cssText = 'position:fixed;left:400px;top:100px;width:800px;height:600px;z-index:1000;font:14px monospace';
     area.value = arguments[0];
     area.setSelectionRange(0, 0);`,
    text,
  );
  await driver.findElement(By.id('reference')).click();
  await press(driver, steps);
  const value = await driver.executeScript(`const area = document.getElementById('reference'); const { value } = area; area.remove(); return value;`);
  return value;
}

test('keys that garbled the text before give what a plain text field gives, and are saved', async () => {
  // Forty lines with blank lines where the old editor's blocks of sixteen met.
  const lines = Array.from({ length: 40 }, (_, i) => ([16, 32].includes(i + 1) ? '' : `line ${i + 1}`));
  const text = lines.join('\n');
  const toLine = (n) => [ctrl(Key.HOME), ...times(n - 1, Key.ARROW_DOWN), Key.HOME];
  // [name, keys, expected text, or null for the text area's]
  const cases = [
    ['Backspace at the start of line 17, after a blank line', [...toLine(17), Key.BACK_SPACE], null],
    ['Arrow Up from the first line of a block, then a key', [...toLine(17), Key.ARROW_UP, 'x'], null],
    ['Shift+Up across a block top, then Delete', [...toLine(22), ...times(6, shift(Key.ARROW_UP)), Key.DELETE], null],
    ['PageUp from the end, then a key', [ctrl(Key.END), ...times(4, Key.PAGE_UP), Key.HOME, 'x'], null],
    ['Enter at the end, then a key', [ctrl(Key.END), Key.ENTER, 'x'], null],
    ['Enter at the start', [ctrl(Key.HOME), Key.ENTER], null],
    ['everything replaced', [ctrl('a'), 'a', Key.ENTER, Key.ENTER, 'b'], null],
    ['everything deleted', [ctrl('a'), Key.DELETE], null],
    // The web view's own text field binds no undo keys here: these are checked against the text.
    ['Ctrl+Z', [ctrl(Key.END), 'abc', ctrl('z'), 'd'], `${text}d`],
    ['Ctrl+Shift+Z', [ctrl(Key.END), 'abc', ctrl('z'), ctrlShift('z'), 'd'], `${text}abcd`],
    ['Ctrl+Y', [ctrl(Key.END), 'abc', ctrl('z'), ctrl('y'), 'd'], `${text}abcd`],
    ['Enter continuing a list and a quote', [ctrl(Key.END), Key.ENTER, '- one', Key.ENTER, 'two', Key.ENTER, Key.ENTER, Key.ENTER, '> said', Key.ENTER, 'more'], `${text}\n- one\n- two\n\n> said\n> more`],
  ];
  const app = await launch();
  try {
    const { driver } = app;
    await seed(driver, 'Edits', [...cases.map(([title]) => ({ title, content: text })), { title: 'Fresh', content: text }]);
    await expandFolder(driver, 'Edits');
    const expected = [];
    for (const [, keys, given] of cases) expected.push(given ?? (await inTextArea(driver, text, keys)));

    for (const [i, [title, keys]] of cases.entries()) {
      await openNote(driver, 'Edits', title);
      await driver.findElement(editor).click();
      await press(driver, keys);
      await press(driver, [ctrl('s')]);
      await driver.wait(async () => (await storedText(driver, title)) !== text, TIMEOUT, `${title}: nothing was saved`);
      assert.equal(await storedText(driver, title), expected[i], title);
      assert.notEqual(expected[i], text, `${title}: the keys changed nothing`);
    }

    // Undo in a note just opened reaches nothing typed in the note before.
    await openNote(driver, 'Edits', 'Fresh');
    await driver.findElement(editor).click();
    await press(driver, [ctrl('z'), ctrl('z')]);
    assert.equal(await editorText(driver), text);
    assert.equal(await driver.findElement(saveButton).isEnabled(), false);
    assert.ok(await driver.findElement(By.xpath('//main//footer//span[normalize-space()="Saved"]')).isDisplayed());
    await screenshot('editor-after-edits');
  } finally {
    await app.quit();
  }
});

test('Tab indents and Shift+Tab dedents; Escape then Tab leaves the editor; Ctrl+F finds', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Code', content: 'first\nneedle here\nlast' }], 'Edit');
    await driver.findElement(editor).click();
    // A note with no indented line indents by four spaces, as code editors do.
    await press(driver, [ctrl(Key.HOME), Key.TAB, Key.ARROW_DOWN, Key.HOME, Key.TAB, Key.TAB, shift(Key.TAB)]);
    assert.equal(await editorText(driver), '    first\n    needle here\nlast');
    await press(driver, [Key.ESCAPE, Key.TAB]);
    assert.equal(await driver.executeScript(`return document.activeElement.closest('.cm-editor') === null`), true);
    assert.equal(await editorText(driver), '    first\n    needle here\nlast');

    await driver.findElement(editor).click();
    await press(driver, [ctrl(Key.HOME), ctrl('f'), 'needle', Key.ENTER]);
    const search = await driver.findElement(By.css('main .cm-search input[name="search"]'));
    assert.equal(await search.getAttribute('placeholder'), 'Find');
    const selected = await driver.executeScript(`const { state } = ${VIEW}; const { from, to } = state.selection.main; return state.sliceDoc(from, to);`);
    assert.equal(selected, 'needle');
    await screenshot('editor-find');
  } finally {
    await app.quit();
  }
});

// Real keys on notes indented their own way, each compared with what a code editor's
// auto-indent gives: Enter copies the line's indentation, Backspace in it removes one unit,
// Tab inserts at the caret, Shift+Tab removes one unit, and a byte-order mark is no indentation.
const WHITESPACE = [
  { title: 'Tabs, Enter then Backspace', content: '\t\tx\t', keys: ['ctrl+End', 'Return', 'BackSpace'], expected: '\t\tx\t\n\t' },
  { title: 'Tab in a fence, Enter', content: '```c\nint f() {\n\treturn 1;', keys: ['ctrl+End', 'Return'], expected: '```c\nint f() {\n\treturn 1;\n\t' },
  { title: 'Spaces, Enter then Backspace', content: 'a\n  b\n    c', keys: ['ctrl+End', 'Return', 'BackSpace'], expected: 'a\n  b\n    c\n  ' },
  { title: 'Byte-order mark, Enter', content: '\uFEFFx', keys: ['ctrl+End', 'Return'], expected: '\uFEFFx\n' },
  { title: 'Tab inside a line', content: '\tx\nab', keys: ['ctrl+End', 'Left', 'Tab'], expected: '\tx\na\tb' },
  { title: 'Shift+Tab on tabs', content: '\t\tx', keys: ['ctrl+End', 'shift+Tab'], expected: '\tx' },
];

test('whitespace typed with real keys follows the note, and is stored as typed', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, WHITESPACE.map(({ title, content }) => ({ title, content })), 'Edit');
    const [window] = windowsNamed('^Nimbo$');
    for (const { title, keys, expected } of WHITESPACE) {
      await openNote(driver, 'Notes', title);
      await driver.findElement(editor).click();
      xdotool('windowfocus', '--sync', window);
      xdotool('key', '--delay', '40', ...keys, 'ctrl+s');
      await driver.wait(async () => (await storedText(driver, title)) === expected, TIMEOUT).catch(() => {});
      assert.equal(await storedText(driver, title), expected, title);
    }
  } finally {
    await app.quit();
  }
});

test('text typed and left by opening another note is saved without Save', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'One', content: 'one' }, { title: 'Two', content: 'two' }], 'Edit');
    await driver.findElement(editor).click();
    await press(driver, [ctrl(Key.END), ' typed']);
    await openNote(driver, 'Notes', 'Two');
    await driver.wait(async () => (await storedText(driver, 'One')) === 'one typed', TIMEOUT, 'the typed text was not saved');
    // Back to the first note, its text is the one typed.
    await openNote(driver, 'Notes', 'One');
    assert.equal(await editorText(driver), 'one typed');
  } finally {
    await app.quit();
  }
});

// Real key presses from the X server, as a user types: words with pauses around the autosave's
// delay, so keys land just before, while and just after a save; spaces open and close words so
// some are the first or last key around a save.
const WORDS = ['Saved', ' with', ' the', ' button.', ' Then ', 'more ', 'words', ' typed,', ' a ', 'pause', ' each', ' time.'];
const PAUSES_MS = [950, 1000, 1050, 1100, 1150, 1200];

function typeWithPauses(words, pauses) {
  const [window] = windowsNamed('^Nimbo$');
  xdotool('windowfocus', '--sync', window);
  return words.reduce(async (previous, word, i) => {
    await previous;
    xdotool('type', '--delay', '40', word);
    await sleep(pauses[i % pauses.length]);
  }, Promise.resolve());
}

test('words typed with real keys across several autosaves are all saved, as a text area gets them', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Steady', content: '' }], 'Edit');
    for (const mode of ['Edit', 'Split']) {
      await driver.findElement(modeButton(mode)).click();
      await driver.findElement(editor).click();
      await press(driver, [ctrl('a'), Key.DELETE]);
      await typeWithPauses(WORDS, PAUSES_MS);
      const inEditor = await editorText(driver);
      // The last autosave may still be on its way.
      await driver.wait(async () => (await storedText(driver, 'Steady')) === inEditor, TIMEOUT).catch(() => {});
      const stored = await storedText(driver, 'Steady');

      await driver.executeScript(
        `document.body.appendChild(Object.assign(document.createElement('textarea'), { id: 'reference' }))
           .style.cssText = 'position:fixed;left:400px;top:100px;width:800px;height:300px;z-index:1000'`,
      );
      await driver.findElement(By.id('reference')).click();
      // The text area's value does not depend on the pauses.
      await typeWithPauses(WORDS, [0]);
      const reference = await driver.executeScript(`const area = document.getElementById('reference'); area.remove(); return area.value;`);

      assert.equal(reference, WORDS.join(''), `${mode}: the text area missed keys, so the X server or xdotool did`);
      assert.equal(inEditor, reference, `${mode}: the editor missed keys`);
      assert.equal(stored, reference, `${mode}: the stored text is not the editor's`);
    }
  } finally {
    await app.quit();
  }
});

// The web view hands the page a click ahead of keys it still holds for a busy page: typed just
// before a click on Save, a space then pressed the focused button instead of going into the text.
test('keys typed just before a click on Save, while the page is busy, all go into the text', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Busy', content: 'Saved' }], 'Edit');
    await driver.findElement(editor).click();
    await press(driver, [ctrl(Key.END)]);
    const save = await driver.findElement(saveButton);
    const [x, y] = await driver.executeScript('const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]', save);
    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);
    const [, left, top] = /Position: (\d+),(\d+)/.exec(xdotool('getwindowgeometry', window));
    // The keys and the click queue up while the page is held.
    await driver.executeScript('setTimeout(() => { const end = performance.now() + 1500; while (performance.now() < end); }, 50)');
    await sleep(100);
    xdotool('type', '--delay', '40', '. With a space.');
    xdotool('mousemove', '--sync', String(Number(left) + Math.round(x)), String(Number(top) + Math.round(y)));
    xdotool('click', '1');
    const typed = 'Saved. With a space.';
    await driver.wait(async () => (await editorText(driver)) === typed, TIMEOUT).catch(() => {});
    assert.equal(await editorText(driver), typed);
    await driver.wait(async () => (await storedText(driver, 'Busy')) === typed, TIMEOUT, 'the text never reached app.db');
  } finally {
    await app.quit();
  }
});


// Keys land in the note they were typed in: real keys from the X server, and a real click, while
// the page is held as a loaded machine holds it, so that the web view still holds keys when the
// click reaches the page.

// Presses an element with the X server's pointer.
async function clickWithPointer(driver, element) {
  const [x, y] = await driver.executeScript('const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]', element);
  const [window] = windowsNamed('^Nimbo$');
  const [, left, top] = /Position: (\d+),(\d+)/.exec(xdotool('getwindowgeometry', window));
  xdotool('mousemove', '--sync', String(Number(left) + Math.round(x)), String(Number(top) + Math.round(y)));
  xdotool('click', '1');
}

const holdPage = (driver, ms) => driver.executeScript(`setTimeout(() => { const end = performance.now() + ${ms}; while (performance.now() < end); }, 50)`);

// Types at 30 ms a key at the end of the open note, with the page held meanwhile.
async function typeWhileHeld(driver, text) {
  const [window] = windowsNamed('^Nimbo$');
  xdotool('windowfocus', '--sync', window);
  xdotool('key', 'ctrl+End');
  await holdPage(driver, 700);
  await sleep(60);
  xdotool('type', '--delay', '30', text);
}

test('keys typed just before a click on another note all stay in the note they were typed in', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Left', content: '' }, { title: 'Right', content: '' }], 'Edit');
    await driver.findElement(editor).click();
    const typedIn = { Left: '', Right: '' };
    let [from, to] = ['Left', 'Right'];
    // [delay between the last key and the click, in ms] × three tries, each 16 letters of its own.
    let round = 0;
    for (const delay of [0, 50, 100]) {
      for (let attempt = 0; attempt < 3; attempt++, round++) {
        const letters = Array.from({ length: 16 }, (_, i) => String.fromCharCode(97 + ((round + i) % 26))).join('') + ' ';
        await typeWhileHeld(driver, letters);
        await sleep(delay);
        await clickWithPointer(driver, await driver.findElement(noteRow('Notes', to)));
        await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${to}"]`)), TIMEOUT);
        typedIn[from] += letters;
        [from, to] = [to, from];
      }
    }
    for (const title of ['Left', 'Right']) {
      await driver.wait(async () => (await storedText(driver, title)) === typedIn[title], TIMEOUT).catch(() => {});
      assert.equal(await storedText(driver, title), typedIn[title], `${title}: keys missing or from the other note`);
    }
  } finally {
    await app.quit();
  }
});

test('keys typed just before the window is closed, or the note closed by its ×, are all stored', async () => {
  for (const closing of ['window', 'note']) {
    const profile = freshProfile();
    const app = await launch({ profile });
    try {
      const { driver } = app;
      await showNotes(driver, [{ title: 'Closing', content: 'start' }], 'Edit');
      await driver.findElement(editor).click();
      await typeWhileHeld(driver, ' typed, then closed');
      const [window] = windowsNamed('^Nimbo$');
      const pid = Number(xdotool('getwindowpid', window));
      if (closing === 'window') {
        askToClose(window);
        await driver.wait(() => processEnded(pid), TIMEOUT, 'the app did not end');
      } else {
        await clickWithPointer(driver, await driver.findElement(By.css('main button[title="Close note"]')));
        await driver.wait(until.elementLocated(By.xpath('//main//h2[normalize-space()="No Note Selected"]')), TIMEOUT);
        await driver.wait(async () => (await storedText(driver, 'Closing')) === 'start typed, then closed', TIMEOUT).catch(() => {});
      }
    } finally {
      await app.quit().catch(() => {});
    }
    assert.equal(storedContent(profile, 'Closing'), 'start typed, then closed', `closing the ${closing}`);
  }
});

test('typing steadily, what was typed up to a few seconds before a kill -9 is stored', async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  let typed = '';
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Steady', content: '' }], 'Edit');
    await driver.findElement(editor).click();
    const [window] = windowsNamed('^Nimbo$');
    const pid = Number(xdotool('getwindowpid', window));
    xdotool('windowfocus', '--sync', window);
    // About 8 s of keys, one every 100 ms; the last 5 s of them may be lost.
    typed = Array.from({ length: 80 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
    xdotool('type', '--delay', '100', typed);
    process.kill(pid, 'SIGKILL');
    await driver.wait(() => processEnded(pid), TIMEOUT, 'the app did not end');
  } finally {
    await app.quit().catch(() => {});
  }
  const stored = storedContent(profile, 'Steady');
  assert.ok(typed.startsWith(stored), `stored text is not what was typed: ${JSON.stringify(stored)}`);
  assert.ok(stored.length >= 30, `only ${stored.length} of the 80 keys typed over 8 s were stored`);
});

test("cut and paste of a whole note in place keeps its bytes, NUL and control characters included", async () => {
  const profile = freshProfile();
  const app = await launch({ profile });
  const content = 'before\u0000after\u0001\u001b\tend\n';
  try {
    const { driver } = app;
    await showNotes(driver, [{ title: 'Bytes', content }], 'Edit');
    await driver.findElement(editor).click();
    const [window] = windowsNamed('^Nimbo$');
    xdotool('windowfocus', '--sync', window);
    xdotool('key', 'ctrl+a', 'ctrl+x');
    await driver.wait(async () => (await editorText(driver)) === '', TIMEOUT);
    xdotool('key', 'ctrl+v');
    await driver.wait(async () => (await editorText(driver)) !== '', TIMEOUT);
    await driver.wait(async () => (await storedText(driver, 'Bytes')) === content, TIMEOUT).catch(() => {});
    assert.equal(await editorText(driver), content);
  } finally {
    await app.quit();
  }
  assert.equal(sqlite3(profile, "SELECT hex(CAST(content AS BLOB)) FROM note WHERE title = 'Bytes'").trim(), Buffer.from(content).toString('hex').toUpperCase());
});

// Gone, or a zombie nobody has reaped yet.
function processEnded(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] === 'Z';
  } catch {
    return true;
  }
}

test('text typed and the window closed before it was saved is there after a restart', async () => {
  const profile = freshProfile();
  const first = await launch({ profile });
  try {
    const { driver } = first;
    await showNotes(driver, [{ title: 'Closing', content: 'start' }], 'Edit');
    await driver.findElement(editor).click();
    await press(driver, [ctrl(Key.END), ' typed, then closed']);
    const [window] = windowsNamed('^Nimbo$');
    const pid = Number(xdotool('getwindowpid', window));
    // Closed within the second the editor waits before saving on its own.
    askToClose(window);
    await driver.wait(() => processEnded(pid), TIMEOUT, 'the app did not end');
  } finally {
    await first.quit().catch(() => {});
  }
  assert.equal(storedContent(profile, 'Closing'), 'start typed, then closed');

  const second = await launch({ profile });
  try {
    const { driver } = second;
    await reopened(driver, 'Closing');
    assert.equal(await editorText(driver), 'start typed, then closed');
  } finally {
    await second.quit();
  }
});

const readClipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });

test("a code block's copy button puts its code on the system clipboard", async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const note = [
      '```py\nprint("hi")\n    return  x\n```',
      // The empty last line is not shown, but the copy keeps one line feed for it.
      '```js\nconst a = 1;\n\n```',
      '```foo\nno grammar\n```',
    ].join('\n\n');
    await showNotes(driver, [{ title: 'Code', content: note }], 'Preview');
    const expected = ['print("hi")\n    return  x', 'const a = 1;\n', 'no grammar'];

    const buttons = await driver.wait(async () => {
      const found = await driver.executeScript(`return [...${PREVIEW}?.querySelectorAll('button[title="Copy code"]') ?? []]`);
      return found.length === expected.length && found;
    }, TIMEOUT);
    for (const [i, button] of buttons.entries()) {
      await button.click();
      // The check mark shows once the clipboard write has succeeded.
      await driver.wait(async () => (await button.findElements(By.css('svg.lucide-check'))).length === 1, TIMEOUT);
      assert.equal(readClipboard(), expected[i]);
    }
    await screenshot('editor-copied');
  } finally {
    await app.quit();
  }
});

test("Export writes the editor's unsaved text, byte for byte, to the file chosen in the save dialog", async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-export-'));
  const target = join(folder, 'note.md');
  const app = await launch();
  try {
    const { driver } = app;
    const saved = '# Saved\n\nfirst line';
    await showNotes(driver, [{ title: 'Report', content: saved }], 'Edit');
    await driver.findElement(editor).click();
    await press(driver, [ctrl(Key.END), Key.ENTER, 'added, not saved: ünï ✓', Key.ENTER, '  indented']);
    const unsaved = `${saved}\nadded, not saved: ünï ✓\n  indented`;
    assert.equal(await editorText(driver), unsaved);

    await driver.findElement(By.xpath('//main//button[normalize-space()="Export"]')).click();
    const markdown = await driver.wait(until.elementLocated(By.xpath('//div[@role="dialog"]//button[.//span[normalize-space()="Markdown"]]')), TIMEOUT);
    const before = windowsNamed('.*');
    await markdown.click();
    await answerSaveDialog(before, target);

    const toast = await driver.wait(until.elementLocated(By.xpath('//*[normalize-space()="Note exported successfully"]')), TIMEOUT);
    assert.ok(await toast.isDisplayed());
    assert.equal((await driver.findElements(By.css('[role="dialog"]'))).length, 0);
    await screenshot('editor-exported');
    assert.deepEqual(readFileSync(target), Buffer.from(unsaved, 'utf8'));
  } finally {
    await app.quit();
    rmSync(folder, { recursive: true, force: true });
  }
});
