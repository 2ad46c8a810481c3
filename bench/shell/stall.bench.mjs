// The host's main loop while a note asks for the page script thousands of times: a note of
// 2,000 images pointing at the 1.4 MB script, and the same 2,000 requests made straight from
// the page (which a note's image rule cannot refuse). The main loop's answer time is measured
// from outside with a window-manager ping, beside an idle window for the machine's own share.
// Goal: no stall above 100 ms. Run under a display:
//   xvfb-run -a dbus-run-session -- node bench/shell/stall.bench.mjs
import { spawn, execFileSync } from 'node:child_process';
import { launch, invoke, By, until } from '../../e2e/harness.mjs';

const probeScript = new URL('./main_loop_probe.py', import.meta.url).pathname;
const SECONDS = 25;

function probe(windowId) {
  const child = spawn('/usr/bin/python3', [probeScript, windowId, String(SECONDS)], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => (out += chunk));
  return new Promise((resolve, reject) => child.on('exit', (code) => (code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`probe exited ${code}`)))));
}

function summary(name, { answers, unanswered }) {
  const sorted = [...answers].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
  console.log(`${name}: ${answers.length} pings, median ${at(0.5)} ms, p99 ${at(0.99)} ms, longest ${sorted[sorted.length - 1].toFixed(1)} ms, unanswered (>10 s) ${unanswered}`);
}

async function measure(name, act) {
  const app = await launch({ waitForRoot: false });
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120000 });
    // A loaded machine can take longer than the harness's wait to draw the first screen.
    await driver.wait(async () => driver.executeScript('return document.getElementById("root")?.childElementCount > 0'), 60000);
    const [windowId] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Nimbo$'], { encoding: 'utf8' }).split('\n');
    const script = await driver.executeScript('return document.querySelector("script[src]").getAttribute("src")');
    await driver.wait(async () => (await invoke(driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1', values: [] })).ok, 10000);
    const measured = probe(windowId);
    const progress = await act(driver, script);
    summary(name, await measured);
    if (progress) console.log(`  ${await progress()}`);
  } finally {
    await app.quit();
  }
}

// The same probe on an idle window: what the machine's own load adds.
await measure('idle window, nothing requested', async () => {});

const images = (script) => Array.from({ length: 2000 }, (_, i) => `<img src="${script}?${i}">`).join('\n');

await measure('2,000-image note, opened in split view', async (driver, script) => {
  const db = 'sqlite:app.db';
  const [, folderId] = (await invoke(driver, 'plugin:sql|execute', { db, query: "INSERT INTO folders (name, date_created) VALUES ('Bench', datetime('now'))", values: [] })).value;
  await invoke(driver, 'plugin:sql|execute', { db, query: "INSERT INTO note (title, content, date_created, folder_id) VALUES ('Images', $1, datetime('now'), $2)", values: [`# Images\n\n${images(script)}\n`, folderId] });
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), 10000).click();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]/following-sibling::div/div[span[normalize-space()="Images"]]')), 10000).click();
  await driver.wait(until.elementLocated(By.css('main button[title="Split"]')), 10000).click();
});

await measure('2,000 requests for the page script from the page itself', async (driver, script) => {
  // Started, not awaited: the probe runs for its whole time while they are served.
  await driver.executeScript(`
    window.__benchLoaded = 0;
    for (let i = 0; i < 2000; i++) {
      const image = new Image();
      image.onload = image.onerror = () => window.__benchLoaded++;
      image.src = arguments[0] + '?direct' + i;
    }`, script);
  return async () => `${await driver.executeScript('return window.__benchLoaded')} of 2,000 answered within the probe's ${SECONDS} s`;
});
