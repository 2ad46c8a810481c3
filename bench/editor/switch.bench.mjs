// Switching notes by a click in the panel: from the click until the opened note is ready for
// keys (its text shown and the editor focused), with the wait for keys typed before the click
// included, and that wait alone: the round trip that asks the host how many keys it handed the
// page (nothing is in flight here, so nothing more is waited for).
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/switch.bench.mjs
import { loadavg } from 'node:os';
import { launch, storeFolder, waitForDatabase, By, until } from '../../e2e/harness.mjs';

const SWITCHES = 30;

const SWITCH = `
  const [title, firstLine, done] = arguments;
  const row = (name) => [...document.querySelectorAll('aside span')].find((span) => span.textContent.trim() === name);
  const ready = () =>
    document.querySelector('main h1')?.textContent === title &&
    document.querySelector('main .cm-line')?.textContent === firstLine &&
    document.activeElement?.classList.contains('cm-content');
  (async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const start = performance.now();
    row(title).click();
    await new Promise((resolve) => {
      const check = () => (ready() ? resolve() : requestAnimationFrame(check));
      check();
    });
    return performance.now() - start;
  })().then(done, (error) => done({ error: String(error) }));`;

const ASK_HOST = `
  const done = arguments[0];
  (async () => {
    const times = [];
    for (let i = 0; i < 50; i++) {
      const start = performance.now();
      await window.__NIMBO__.invoke('typed_keys');
      times.push(performance.now() - start);
    }
    return times;
  })().then(done, (error) => done({ error: String(error) }));`;

async function run(driver, script, ...args) {
  const result = await driver.executeAsyncScript(script, ...args);
  if (result?.error) throw new Error(result.error);
  return result;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = await launch();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 120000 });
  await waitForDatabase(driver, 20000);
  await storeFolder(driver, 'Bench', [
    { title: 'First', content: 'first line\nof the first note' },
    { title: 'Second', content: 'second line\nof the second note' },
  ]);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), 20000).findElement(By.css('div')).click();
  await driver.wait(until.elementLocated(By.xpath('//aside//span[normalize-space()="Second"]')), 20000);
  const switches = [];
  for (let i = 0; i < SWITCHES; i++) {
    const [title, line] = i % 2 ? ['First', 'first line'] : ['Second', 'second line'];
    switches.push(await run(driver, SWITCH, title, line));
  }
  const asks = await run(driver, ASK_HOST);
  console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
  console.log(
    `switching notes, click → opened note ready for keys, ${SWITCHES} times: median ${median(switches).toFixed(1)} ms, max ${Math.max(...switches).toFixed(1)} ms`,
  );
  console.log(`of which asking the host for its key counts: median ${median(asks).toFixed(2)} ms, max ${Math.max(...asks).toFixed(2)} ms (50 asks)`);
} finally {
  await app.quit();
}
