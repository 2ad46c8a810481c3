// Starts the real automation build through WebKitWebDriver, one app per call, each with its
// own configuration and data folders unless a test hands the same ones again (a restart).
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { WebDriver, By, until } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export { By, until };

export const binary = process.env.NIMBO_BINARY ?? 'build/nimbo-automation';
export const artifacts = new URL('./artifacts/', import.meta.url).pathname;
mkdirSync(artifacts, { recursive: true });

// Profiles outlive a single launch (a restart reuses one), so they go when the process ends.
const profiles = [];
process.on('exit', () => profiles.forEach((root) => rmSync(root, { recursive: true, force: true })));

export function freshProfile() {
  const root = mkdtempSync(join(tmpdir(), 'nimbo-e2e-'));
  profiles.push(root);
  return { root, configHome: join(root, 'config'), dataHome: join(root, 'data'), cacheHome: join(root, 'cache') };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForDriver(url) {
  for (let i = 0; i < 100; i++) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error(`WebKitWebDriver did not start at ${url}`);
}

// Launches the app; resolves to { driver, profile, quit() } once the page's root has content.
export async function launch({ profile = freshProfile(), env = {}, waitForRoot = true } = {}) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: {
      ...process.env,
      XDG_CONFIG_HOME: profile.configHome,
      XDG_DATA_HOME: profile.dataHome,
      XDG_CACHE_HOME: profile.cacheHome,
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  driverProcess.stderr.on('data', (chunk) => (stderr += chunk));
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url);
  const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), {
    'webkitgtk:browserOptions': { binary, args: [] },
  });
  if (waitForRoot) {
    await driver.wait(async () => driver.executeScript('return document.getElementById("root")?.childElementCount > 0'), 20000);
  }
  return {
    driver,
    profile,
    stderr: () => stderr,
    async quit() {
      try {
        await driver.quit();
      } finally {
        driverProcess.kill();
      }
    },
  };
}

// Calls the page's host bridge and returns { ok, value }.
export async function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__NIMBO__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (value) => done({ ok: false, value }));`,
    name,
    args,
  );
}

// Statements through the page's SQL bridge, as the page sends them; a refusal fails the test.
async function sql(driver, command, query, values = []) {
  const answer = await invoke(driver, `plugin:sql|${command}`, { db: 'sqlite:app.db', query, values });
  assert.ok(answer.ok, `${query}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

export const select = (driver, query, values) => sql(driver, 'select', query, values);

// The page opens app.db after its first draw; the bridge refuses statements until then.
export async function waitForDatabase(driver, timeout) {
  await driver.wait(async () => (await invoke(driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1', values: [] })).ok, timeout);
}

// Stores a folder and its notes ({ title, content }) through the bridge; resolves to the folder's id.
export async function storeFolder(driver, name, notes = []) {
  const [, folderId] = await sql(driver, 'execute', "INSERT INTO folders (name, date_created) VALUES ($1, datetime('now'))", [name]);
  for (const { title, content } of notes) {
    await sql(driver, 'execute', "INSERT INTO note (title, content, date_created, folder_id) VALUES ($1, $2, datetime('now'), $3)", [title, content, folderId]);
  }
  return folderId;
}

// The preview draws a note in a shadow root, which lookups from the document (CSS, XPath, link
// text) do not enter. Page-side expressions for its shadow host and for the note's root inside.
export const PREVIEW_HOST = "document.querySelector('main .nimbo-preview')";
export const PREVIEW = `${PREVIEW_HOST}?.shadowRoot?.querySelector('.nimbo-note')`;

// The preview is drawn once its text is parsed, a moment after it is shown.
export const previewDrawn = (driver, timeout = 20000) =>
  driver.wait(until.elementLocated(By.css('main .nimbo-preview[aria-busy="false"]')), timeout);

// Waits for an element of the preview that matches `selector` and, if `text` is given, whose
// text with its spaces collapsed is `text`; resolves to the element.
export async function inPreview(driver, selector, text = null, timeout = 20000) {
  let found = null;
  await driver.wait(
    async () => {
      found = await driver.executeScript(
        `const [selector, text] = arguments;
         const root = ${PREVIEW};
         if (!root) return null;
         return [...root.querySelectorAll(selector)].find((element) => text === null || element.textContent.replace(/\\s+/g, ' ').trim() === text) ?? null;`,
        selector,
        text,
      );
      return found !== null;
    },
    timeout,
    `${selector}${text === null ? '' : ` "${text}"`} in the preview`,
  );
  return found;
}

// Loopback listeners, one per kind of load, that count the connections they are offered. The
// page is given https addresses: a connection at all means something was sent.
export async function loopbackListeners(kinds) {
  const hits = Object.fromEntries(kinds.map((kind) => [kind, 0]));
  const servers = await Promise.all(
    kinds.map(
      (kind) =>
        new Promise((resolve) => {
          const server = createServer((socket) => {
            hits[kind]++;
            socket.destroy();
          });
          server.listen(0, '127.0.0.1', () => resolve([kind, server]));
        }),
    ),
  );
  const url = Object.fromEntries(servers.map(([kind, server]) => [kind, `https://127.0.0.1:${server.address().port}/${kind}`]));
  return {
    url,
    hits,
    reached: () => kinds.filter((kind) => hits[kind] > 0),
    close: () => servers.forEach(([, server]) => server.close()),
  };
}

export const databaseFile = (profile) => join(profile.configHome, 'com.app.nimbo', 'app.db');

// The sqlite3 CLI on a profile's app.db, for the file on disk as the app left it. Returns what
// the CLI prints, byte for byte; `options` go before the file (e.g. ['-json']).
export function sqlite3(profile, script, options = []) {
  return execFileSync('sqlite3', [...options, databaseFile(profile), script], { encoding: 'utf8' });
}

// The rows a query reads from a profile's app.db on disk.
export function readDatabase(profile, query) {
  const out = sqlite3(profile, query, ['-json']);
  return out.trim() ? JSON.parse(out) : [];
}

// Taken from the display, as a user sees it: without a GPU the web view draws without
// compositing, and then it gives WebDriver no snapshot.
export function screenshot(name) {
  execFileSync('import', ['-window', 'root', join(artifacts, `${name}.png`)]);
}

// Native windows, found and answered with xdotool. A search fails with an X error when a window
// goes while it is listed (a closed or killed app): it is asked again, since an empty answer
// then would pass another app's window for a new one.
export function windowsNamed(pattern) {
  for (let tries = 0; ; tries++) {
    const search = spawnSync('xdotool', ['search', '--onlyvisible', '--name', pattern], { encoding: 'utf8' });
    // Nothing found is exit 1 without a word.
    if (search.status === 0 || (search.status === 1 && !search.stderr.trim())) return search.stdout.split('\n').filter(Boolean);
    if (tries === 20) throw new Error(`xdotool search failed: ${search.stderr}`);
  }
}

// Waits for a visible window that was not in `before` (a list of ids) and returns its id.
export async function waitForNewWindow(before, timeout = 10000) {
  const start = Date.now();
  while (Date.now() - start < timeout) {
    // GTK maps a 1 × 1 helper window beside each real one; skip those.
    const fresh = windowsNamed('.*').filter((id) => !before.includes(id) && !/Geometry: 1x1\b/.test(xdotool('getwindowgeometry', id)));
    if (fresh.length) return fresh[fresh.length - 1];
    await sleep(100);
  }
  throw new Error('no new window appeared');
}

export async function waitForWindows(pattern, count, timeout = 10000) {
  const start = Date.now();
  while (Date.now() - start < timeout) {
    const found = windowsNamed(pattern);
    if (found.length >= count) return found;
    await sleep(100);
  }
  throw new Error(`expected ${count} windows named ${pattern}, found ${windowsNamed(pattern).length}`);
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}

// Waits until nothing matches the selector. Asked in the page: the driver's element search can
// fail with a stale element when a match is removed while it is being listed.
export function waitUntilGone(driver, selector, timeout = 15000) {
  return driver.wait(() => driver.executeScript('return document.querySelector(arguments[0]) === null', selector), timeout, `${selector} stayed`);
}

// Opens a folder in the panel unless it is open already: the panel remembers open folders
// across reloads and restarts.
export async function expandFolder(driver, name, timeout = 15000) {
  const toggle = await driver.wait(until.elementLocated(By.xpath(`//aside//div[@title="${name}"]/div[1]`)), timeout);
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
}

// The centre of an element in the screen's coordinates, for xdotool.
export async function screenPoint(driver, element) {
  const [window] = windowsNamed('^Nimbo$');
  const [, left, top] = /Position: (\d+),(\d+)/.exec(xdotool('getwindowgeometry', window));
  const [x, y] = await driver.executeScript('const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]', element);
  return [Number(left) + Math.round(x), Number(top) + Math.round(y)];
}

// A drag as the X server delivers it: press, moves past the drag threshold to the target, then
// small moves over it until the page shows it takes the drop (a ring), a screenshot, and release.
export async function dragWithMouse(driver, from, to, target, shotName) {
  xdotool('mousemove', '--sync', String(from[0]), String(from[1]));
  xdotool('mousedown', '1');
  for (let step = 1; step <= 20; step++) {
    const x = Math.round(from[0] + ((to[0] - from[0]) * step) / 20);
    const y = Math.round(from[1] + ((to[1] - from[1]) * step) / 20);
    xdotool('mousemove', String(x), String(y));
    await sleep(100);
  }
  const accepting = () => driver.executeScript('return arguments[0].classList.contains("ring-2")', target);
  for (let wiggle = 0; wiggle < 20 && !(await accepting()); wiggle++) {
    xdotool('mousemove', String(to[0] + (wiggle % 2)), String(to[1]));
    await sleep(150);
  }
  screenshot(shotName);
  xdotool('mouseup', '1');
}

// The GTK save dialog opens with its file-name entry focused; typing a full path there
// chooses it. While a path is typed GTK may show a completion popup, which takes the first
// Return. Replacing an existing file asks first: accept with the "Replace" button.
export async function answerSaveDialog(before, path, { replace = false } = {}) {
  const dialog = await waitForNewWindow(before);
  xdotool('windowfocus', '--sync', dialog);
  if (path === null) {
    xdotool('key', 'Escape');
    return;
  }
  // The dialog suggests a name; the typed path replaces all of it.
  xdotool('key', 'ctrl+a');
  xdotool('type', '--delay', '5', path);
  for (let attempt = 0; attempt < 3 && windowsNamed('.*').includes(dialog); attempt++) {
    xdotool('windowfocus', '--sync', dialog);
    xdotool('key', 'Return');
    await new Promise((resolve) => setTimeout(resolve, 700));
    const question = windowsNamed('.*').find((id) => !before.includes(id) && id !== dialog && isDialogSized(id));
    if (question && replace) {
      xdotool('windowfocus', '--sync', question);
      xdotool('key', 'alt+r');
      return;
    }
  }
}

// The GTK folder dialog, which opens on the home folder: the path of a folder typed in its
// location field (Ctrl+L), with Return, chooses that folder. Escape when `path` is null.
export async function answerFolderDialog(before, path) {
  const dialog = await waitForNewWindow(before);
  xdotool('windowfocus', '--sync', dialog);
  if (path === null) {
    xdotool('key', 'Escape');
    return;
  }
  xdotool('key', 'ctrl+l');
  xdotool('type', '--delay', '5', path.replace(/\/$/, ''));
  for (let attempt = 0; attempt < 4 && windowsNamed('.*').includes(dialog); attempt++) {
    xdotool('windowfocus', '--sync', dialog);
    xdotool('key', 'Return');
    await new Promise((resolve) => setTimeout(resolve, 700));
  }
}

function isDialogSized(id) {
  const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', id)) ?? [];
  return Number(width) > 100 && Number(height) > 100;
}

// What a window manager sends when the user clicks the close button. There is none under Xvfb.
export function askToClose(windowId) {
  execFileSync('/usr/bin/python3', [
    '-c',
    `import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object('window', int(sys.argv[1]))
event = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),
    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
w.send_event(event, event_mask=X.NoEventMask)
d.flush()`,
    windowId,
  ]);
}

// Real keys into the app's window.
export function keysToApp(...keys) {
  const [window] = windowsNamed('^Nimbo$');
  xdotool('windowfocus', '--sync', window);
  xdotool('key', '--delay', '60', ...keys);
}

// A 320×200 PNG in `folder`, and the id the app gives its bytes.
export function picture(folder) {
  const file = join(folder, 'screenshot.png');
  execFileSync('convert', ['-size', '320x200', 'gradient:#3060c0-#c06030', file]);
  return { file, id: createHash('sha256').update(readFileSync(file)).digest('hex') };
}

// xclip serves the clipboard from a process of its own until another owner takes it.
export function putOnClipboard(file, type) {
  const server = spawn('xclip', ['-selection', 'clipboard', '-t', type, '-i', file], { stdio: 'ignore', detached: true });
  server.unref();
  return sleep(300);
}
