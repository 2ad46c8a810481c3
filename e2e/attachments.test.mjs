// Files in notes, in the real app: a screenshot pasted from the clipboard with real keys, a
// picture over the limit, Undo and a restart, a note exported with its attachments, and files
// dragged from another program's window onto the text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  answerSaveDialog,
  freshProfile,
  keysToApp,
  launch,
  picture,
  PREVIEW,
  previewDrawn,
  putOnClipboard,
  readDatabase,
  screenPoint,
  screenshot,
  storeFolder,
  waitForDatabase,
  waitForWindows,
  windowsNamed,
  xdotool,
  By,
  until,
} from './harness.mjs';

const TIMEOUT = 15000;
const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) => By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);
const editor = By.css('main .cm-editor');
const VIEW = `document.querySelector('main .cm-content').cmTile.root.view`;
const editorText = (driver) => driver.executeScript(`return ${VIEW}.state.sliceDoc()`);

// Long enough that taking a reference out again is not a change that removes half the note,
// which would keep a version of it in the history (and the attachment with it).
const NOTE = `# Screenshots\n\n${'Notes on the build, with room for pictures. '.repeat(12)}\n`;

async function openNoteInSplit(driver, folder, title) {
  await driver.wait(until.elementLocated(folderRow(folder)), TIMEOUT);
  await driver.findElement(By.xpath(`//aside//div[@title="${folder}"]/div[1]`)).click();
  await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT).click();
  await driver.wait(until.elementLocated(editor), TIMEOUT);
  await driver.findElement(By.css('main button[title="Split"]')).click();
  await previewDrawn(driver, TIMEOUT);
}

async function seedAndOpen(driver, title) {
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, 'Work', [{ title, content: NOTE }]);
  await driver.navigate().refresh();
  await openNoteInSplit(driver, 'Work', title);
}

async function pasteScreenshot(driver, shot) {
  await putOnClipboard(shot.file, 'image/png');
  await driver.findElement(By.css('main .cm-content')).click();
  keysToApp('ctrl+End', 'ctrl+v');
}

const references = async (driver, id) => (await editorText(driver)).split(`attachment:${id}`).length - 1;
const rowsFor = (profile, id) => readDatabase(profile, `SELECT hash, type, size FROM attachment WHERE hash = '${id}'`);

// The image the preview shows for an attachment, once it has loaded: its natural and drawn widths.
const shownImage = (driver, id) =>
  driver.executeScript(
    `const image = ${PREVIEW}?.querySelector('img[src="/attachments/${id}"]');
     return image?.complete && image.naturalWidth > 0 ? { natural: image.naturalWidth, drawn: image.getBoundingClientRect().width } : null;`,
  );

test('a pasted screenshot is shown and stored once; a 30 MB picture is refused; Undo and a restart remove it', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-attach-'));
  const profile = freshProfile();
  const shot = picture(folder);
  let app = await launch({ profile });
  try {
    const { driver } = app;
    await seedAndOpen(driver, 'Build');

    await pasteScreenshot(driver, shot);
    await driver.wait(async () => (await references(driver, shot.id)) === 1, TIMEOUT);
    assert.match(await editorText(driver), new RegExp(`!\\[[^\\]]+\\]\\(attachment:${shot.id}\\)$`));
    const shown = await driver.wait(() => shownImage(driver, shot.id), TIMEOUT);
    assert.equal(shown.natural, 320);
    screenshot('attachments-pasted');
    assert.deepEqual(rowsFor(profile, shot.id), [{ hash: shot.id, type: 'image/png', size: readFileSync(shot.file).length }]);

    // The same picture again: a second reference, no second row.
    keysToApp('ctrl+End', 'ctrl+v');
    await driver.wait(async () => (await references(driver, shot.id)) === 2, TIMEOUT);
    assert.deepEqual(readDatabase(profile, 'SELECT count(*) AS n FROM attachment'), [{ n: 1 }]);

    // A click shows it whole over the window; Escape closes it.
    await driver.executeScript(`${PREVIEW}.querySelector('img[src="/attachments/${shot.id}"]').click()`);
    const overlay = await driver.wait(until.elementLocated(By.css('div[role="dialog"][aria-label="Image"]')), TIMEOUT);
    screenshot('attachments-whole');
    keysToApp('Escape');
    await driver.wait(until.stalenessOf(overlay), TIMEOUT);

    // A picture of 30 MB is refused with the message; nothing is stored.
    const big = join(folder, 'huge.png');
    writeFileSync(big, Buffer.concat([readFileSync(shot.file).subarray(0, 8), Buffer.alloc(30 * 1024 * 1024, 7)]));
    const before = await editorText(driver);
    await putOnClipboard(big, 'image/png');
    await driver.findElement(By.css('main .cm-content')).click();
    keysToApp('ctrl+v');
    const message = await driver.wait(until.elementLocated(By.xpath('//*[contains(text(), "larger than 25 MB")]')), TIMEOUT);
    screenshot('attachments-too-large');
    assert.equal(await driver.executeScript('return arguments[0].textContent', message), 'pasted.png is larger than 25 MB and was not attached');
    assert.equal(await message.isDisplayed(), true);
    assert.equal(await editorText(driver), before);
    assert.deepEqual(readDatabase(profile, 'SELECT count(*) AS n FROM attachment'), [{ n: 1 }]);

    // Each paste is one step of Undo.
    await driver.findElement(By.css('main .cm-content')).click();
    keysToApp('ctrl+z');
    await driver.wait(async () => (await references(driver, shot.id)) === 1, TIMEOUT);
    keysToApp('ctrl+z');
    await driver.wait(async () => (await references(driver, shot.id)) === 0, TIMEOUT);
    assert.equal(await editorText(driver), NOTE);
    keysToApp('ctrl+s');
    await driver.wait(async () => readDatabase(profile, "SELECT content FROM note WHERE title = 'Build'")[0].content === NOTE, TIMEOUT);
    // Until the restart the file stays, so Redo would find it.
    assert.equal(rowsFor(profile, shot.id).length, 1);
  } finally {
    await app.quit();
  }

  app = await launch({ profile });
  try {
    await waitForDatabase(app.driver, TIMEOUT);
    const start = Date.now();
    while (rowsFor(profile, shot.id).length && Date.now() - start < TIMEOUT) await sleep(200);
    assert.deepEqual(rowsFor(profile, shot.id), []);
  } finally {
    await app.quit();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a note exported as Markdown with its attachments gets them in a folder beside it, by relative paths', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-attach-export-'));
  const shot = picture(folder);
  const app = await launch();
  try {
    const { driver } = app;
    await seedAndOpen(driver, 'Release');
    await pasteScreenshot(driver, shot);
    await driver.wait(async () => (await references(driver, shot.id)) === 1, TIMEOUT);

    await driver.findElement(By.css('main button[title="Export"]')).click();
    const include = await driver.wait(until.elementLocated(By.xpath('//label[.//span[normalize-space()="Include attachments"]]//input')), TIMEOUT);
    assert.equal(await include.isSelected(), true);
    screenshot('attachments-export-dialog');
    const before = windowsNamed('.*');
    await driver.findElement(By.xpath('//button[.//span[normalize-space()="Markdown"]]')).click();
    const target = join(folder, 'out', 'Release notes.md');
    execFileSync('mkdir', ['-p', join(folder, 'out')]);
    await answerSaveDialog(before, target);
    await driver.wait(async () => existsSync(target), TIMEOUT);
    await sleep(300);

    const written = readFileSync(target, 'utf8');
    const relative = /!\[[^\]]+\]\(([^)]+)\)/.exec(written)?.[1];
    assert.equal(relative, 'Release%20notes_attachments/pasted.png');
    assert.ok(!written.includes('attachment:'));
    const copied = join(folder, 'out', decodeURIComponent(relative));
    assert.ok(existsSync(copied), `${copied} is missing`);
    assert.deepEqual(readFileSync(copied), readFileSync(shot.file));
  } finally {
    await app.quit();
    rmSync(folder, { recursive: true, force: true });
  }
});

// A file manager's drag: a window of its own offering file: addresses, dragged with the mouse
// onto the text pane. Answers once the source has ended.
async function dropFromAnotherProgram(driver, files, shotName) {
  const source = spawn('/usr/bin/python3', [new URL('./fileDragSource.py', import.meta.url).pathname, '1250', '60', ...files], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ended = new Promise((resolve) => source.on('exit', resolve));
  await new Promise((resolve) => source.stdout.once('data', resolve));
  const [window] = await waitForWindows('^Nimbo drag source$', 1);
  const [, left, top] = /Position: (\d+),(\d+)/.exec(xdotool('getwindowgeometry', window));
  const from = [Number(left) + 80, Number(top) + 60];
  const lines = await driver.findElements(By.css('main .cm-line'));
  const to = await screenPoint(driver, lines[lines.length - 1]);
  xdotool('mousemove', '--sync', String(from[0]), String(from[1]));
  xdotool('mousedown', '1');
  for (let step = 1; step <= 20; step++) {
    xdotool('mousemove', String(Math.round(from[0] + ((to[0] - from[0]) * step) / 20)), String(Math.round(from[1] + ((to[1] - from[1]) * step) / 20)));
    await sleep(80);
  }
  for (let wiggle = 0; wiggle < 4; wiggle++) {
    xdotool('mousemove', String(to[0] + (wiggle % 2)), String(to[1]));
    await sleep(150);
  }
  screenshot(shotName);
  xdotool('mouseup', '1');
  await Promise.race([ended, sleep(5000).then(() => source.kill())]);
}

test('a file dropped from another program onto the text is stored and referenced where it fell; one over 25 MB is refused', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-drop-'));
  const profile = freshProfile();
  const shot = picture(folder);
  const notes = join(folder, 'release notes.pdf');
  writeFileSync(notes, '%PDF-1.4 notes');
  const notesId = createHash('sha256').update(readFileSync(notes)).digest('hex');
  const app = await launch({ profile });
  try {
    const { driver } = app;
    await seedAndOpen(driver, 'Dropped');
    await dropFromAnotherProgram(driver, [shot.file, notes], 'attachments-drop-over-text');
    await driver.wait(async () => (await references(driver, shot.id)) === 1 && (await references(driver, notesId)) === 1, TIMEOUT);
    // Dropped on the last line, which is empty: the references are the end of the text.
    assert.equal(await editorText(driver), `${NOTE}![screenshot.png](attachment:${shot.id})\n[release notes.pdf](attachment:${notesId})`);
    await driver.wait(() => shownImage(driver, shot.id), TIMEOUT);
    screenshot('attachments-dropped');
    assert.deepEqual(
      readDatabase(profile, 'SELECT hash, type, name, size FROM attachment ORDER BY name'),
      [
        { hash: notesId, type: 'application/octet-stream', name: 'release notes.pdf', size: 14 },
        { hash: shot.id, type: 'image/png', name: 'screenshot.png', size: readFileSync(shot.file).length },
      ],
    );

    // One step of Undo takes both references out.
    await driver.findElement(By.css('main .cm-content')).click();
    keysToApp('ctrl+z');
    await driver.wait(async () => (await references(driver, shot.id)) === 0 && (await references(driver, notesId)) === 0, TIMEOUT);
    assert.equal(await editorText(driver), NOTE);

    const big = join(folder, 'huge.bin');
    writeFileSync(big, Buffer.alloc(30 * 1024 * 1024, 7));
    await dropFromAnotherProgram(driver, [big], 'attachments-drop-too-large');
    const message = await driver.wait(until.elementLocated(By.xpath('//*[contains(text(), "larger than 25 MB")]')), TIMEOUT);
    screenshot('attachments-drop-refused');
    assert.equal(await driver.executeScript('return arguments[0].textContent', message), 'huge.bin is larger than 25 MB and was not attached');
    assert.equal(await editorText(driver), NOTE);
    assert.deepEqual(readDatabase(profile, 'SELECT count(*) AS n FROM attachment'), [{ n: 2 }]);
  } finally {
    await app.quit();
    rmSync(folder, { recursive: true, force: true });
  }
});
