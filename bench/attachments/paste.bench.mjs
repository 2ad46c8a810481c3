// Pasting a 5 MB PNG screenshot into a note in split view, in the real app: from the paste event
// to the image drawn in the preview, and the memory the paste adds to the app's processes (PSS
// summed over the host, web and network processes, sampled every 50 ms; its peak and what stays
// 3 s after). Then the transfer alone: a POST of 5 MB and of 25 MB to the page's own origin, and
// reading each back with a GET, as the preview's <img> does.
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/attachments/paste.bench.mjs
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { launch, PREVIEW, previewDrawn, storeFolder, waitForDatabase, By, until } from '../../e2e/harness.mjs';

const TIMEOUT = 60_000;
const PASTES = 5;
const MiB = 1024 * 1024;

// Noise does not compress: an 8-bit RGB PNG of 1,290 × 1,290 pixels is about 5 MB.
function screenshotOf(folder, index) {
  const file = join(folder, `shot-${index}.png`);
  execFileSync('convert', ['-size', '1290x1290', 'xc:', '-seed', String(index + 1), '+noise', 'Random', '-depth', '8', file]);
  return file;
}

// Every process of this app: those that inherited its profile's configuration folder.
function appProcesses(configHome) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_CONFIG_HOME=${configHome}`);
      } catch {
        return false;
      }
    });
}

function pssMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      kib += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    } catch {
      // gone
    }
  }
  return kib / 1024;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((value) => value.toFixed(2)).join(' ');

// Page side: the time from the next paste event until an attached image is drawn in the preview,
// kept in a promise that the bench then waits for.
const TIME_NEXT_PASTE = `
  const count = () => ${PREVIEW}?.querySelectorAll('img[src^="/attachments/"]').length ?? 0;
  const before = count();
  window.__pasteShown = new Promise((resolve) => document.addEventListener('paste', () => {
    const start = performance.now();
    const check = () => {
      const images = ${PREVIEW}?.querySelectorAll('img[src^="/attachments/"]') ?? [];
      const last = images[images.length - 1];
      if (images.length > before && last.complete && last.naturalWidth > 0)
        requestAnimationFrame(() => resolve(performance.now() - start));
      else setTimeout(check, 5);
    };
    check();
  }, { capture: true, once: true }));`;

const PASTE_SHOWN = 'const done = arguments[arguments.length - 1]; window.__pasteShown.then(done);';

const GET_BYTES = `
  const [id, done] = [arguments[0], arguments[arguments.length - 1]];
  const start = performance.now();
  fetch('/attachments/' + id).then((response) => response.arrayBuffer()).then((body) => done({ ms: performance.now() - start, size: body.byteLength }));`;

const POST_BYTES = `
  const [size, done] = [arguments[0], arguments[arguments.length - 1]];
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  const start = performance.now();
  fetch('/attachments/noise.bin', { method: 'POST', body: bytes })
    .then((response) => response.json())
    .then((answer) => done({ ms: performance.now() - start, answer }), (error) => done({ error: String(error) }));`;

const folder = mkdtempSync(join(tmpdir(), 'nimbo-bench-attach-'));
const app = await launch();
try {
  const { driver, profile } = app;
  await driver.manage().setTimeouts({ script: TIMEOUT });
  await waitForDatabase(driver, TIMEOUT);
  await storeFolder(driver, 'Bench', [{ title: 'Screens', content: '# Screens\n\n' }]);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="Bench"]')), TIMEOUT);
  await driver.findElement(By.xpath('//aside//div[@title="Bench"]/div[1]')).click();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[span[normalize-space()="Screens"]]')), TIMEOUT).click();
  await driver.wait(until.elementLocated(By.css('main .cm-editor')), TIMEOUT);
  await driver.findElement(By.css('main button[title="Split"]')).click();
  await previewDrawn(driver, TIMEOUT);
  const [window] = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Nimbo$'], { encoding: 'utf8' }).split('\n');

  const times = [];
  const added = [];
  const peaks = [];
  let fileMiB = 0;
  for (let i = 0; i < PASTES; i++) {
    const file = screenshotOf(folder, i);
    fileMiB = statSync(file).size / MiB;
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', file], { stdio: 'ignore', detached: true });
    xclip.unref();
    await sleep(500);
    await driver.findElement(By.css('main .cm-content')).click();
    await sleep(2000);
    const pids = appProcesses(profile.configHome);
    const before = pssMiB(pids);
    let peak = before;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, pssMiB(pids));
        await sleep(50);
      }
    })();
    await driver.executeScript(TIME_NEXT_PASTE);
    execFileSync('xdotool', ['windowfocus', '--sync', window]);
    execFileSync('xdotool', ['key', 'ctrl+End', 'Return', 'ctrl+v']);
    times.push(await driver.executeAsyncScript(PASTE_SHOWN));
    await sleep(3000);
    sampling = false;
    await sampler;
    added.push(pssMiB(pids) - before);
    peaks.push(peak - before);
    console.log(`paste ${i + 1}: ${fileMiB.toFixed(2)} MB file, shown in ${times.at(-1).toFixed(0)} ms, peak +${(peak - before).toFixed(1)} MiB, after 3 s +${added.at(-1).toFixed(1)} MiB (load ${load()})`);
  }
  console.log(
    `paste of a ${fileMiB.toFixed(1)} MB PNG → drawn in the preview, median of ${PASTES}: ${median(times).toFixed(0)} ms (goal ≤ 500 ms); ` +
      `memory added: peak median ${median(peaks).toFixed(1)} MiB = ${(median(peaks) / fileMiB).toFixed(2)}× the file, ` +
      `3 s after ${median(added).toFixed(1)} MiB = ${(median(added) / fileMiB).toFixed(2)}× (goal ≤ 3×); load ${load()}`,
  );

  for (const size of [5 * MiB, 25 * MiB]) {
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await driver.executeAsyncScript(POST_BYTES, size));
    const failed = runs.find((run) => run.error || !run.answer.id);
    if (failed) throw new Error(`POST of ${size} bytes failed: ${JSON.stringify(failed)}`);
    const ms = median(runs.map((run) => run.ms));
    console.log(`POST of ${size / MiB} MB to the page origin, stored in app.db: median ${ms.toFixed(0)} ms (${(size / MiB / (ms / 1000)).toFixed(0)} MB/s); load ${load()}`);
    const reads = [];
    for (const run of runs) reads.push(await driver.executeAsyncScript(GET_BYTES, run.answer.id));
    if (reads.some((read) => read.size !== size)) throw new Error(`GET of ${size} bytes answered ${JSON.stringify(reads)}`);
    const readMs = median(reads.map((read) => read.ms));
    console.log(`GET of the ${size / MiB} MB back from app.db: median ${readMs.toFixed(0)} ms (${(size / MiB / (readMs / 1000)).toFixed(0)} MB/s)`);
  }
} finally {
  await app.quit();
  rmSync(folder, { recursive: true, force: true });
}
