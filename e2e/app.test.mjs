import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, freshProfile, waitForWindows, windowsNamed, xdotool } from './harness.mjs';

test('the window opens on the page at 1200 × 700, titled Nimbo, with idle callbacks', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    assert.equal(await driver.getTitle(), 'Nimbo');
    const size = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1200, 700]);
    assert.deepEqual(windowsNamed('^Nimbo$').length, 1);
    assert.match(await driver.getCurrentUrl(), /^nimbo:\/\/localhost\/$/);
    // The editor's background parse yields to keys through them; WebKit has them off by default.
    assert.equal(await driver.executeScript('return typeof requestIdleCallback'), 'function');
  } finally {
    await app.quit();
  }
});

test('a client-side route is answered with the entry document', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const page = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      fetch('/settings').then(async (r) => done([r.status, r.headers.get('content-type'), await r.text()]));`);
    assert.equal(page[0], 200);
    assert.equal(page[1], 'text/html');
    assert.match(page[2], /<div id="root"><\/div>/);
    await driver.get('nimbo://localhost/settings');
    assert.equal(await driver.getTitle(), 'Nimbo');
  } finally {
    await app.quit();
  }
});

test('local storage survives closing and starting the app again', async () => {
  const profile = freshProfile();
  const first = await launch({ profile });
  await first.driver.executeScript('localStorage.setItem("e2e-probe", "kept")');
  await first.quit();

  const second = await launch({ profile });
  try {
    assert.equal(await second.driver.executeScript('return localStorage.getItem("e2e-probe")'), 'kept');
  } finally {
    await second.quit();
  }
});

test('alert opens a native message box, and confirm resolves to the answer', async () => {
  const app = await launch();
  try {
    const { driver } = app;
    const [main] = windowsNamed('^Nimbo$');
    await driver.executeScript('alert("x")');
    answerNewestBox(await waitForWindows('^Nimbo$', 2), main);
    await waitForWindowCount('^Nimbo$', 1);

    const answer = driver.executeAsyncScript('const done = arguments[arguments.length - 1]; confirm("sure?").then(done);');
    answerNewestBox(await waitForWindows('^Nimbo$', 2), main);
    assert.equal(await answer, true);
  } finally {
    await app.quit();
  }
});

// There is no window manager under Xvfb: focus the box directly and press its default button.
function answerNewestBox(windows, main) {
  const box = windows.filter((id) => id !== main).pop();
  xdotool('windowfocus', '--sync', box);
  xdotool('key', '--clearmodifiers', 'Return');
}

async function waitForWindowCount(pattern, count) {
  for (let i = 0; i < 100 && windowsNamed(pattern).length !== count; i++) await new Promise((r) => setTimeout(r, 100));
  assert.equal(windowsNamed(pattern).length, count);
}
