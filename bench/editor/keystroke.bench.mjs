// The cost of one keystroke inside the page, at 50,000 lines near the top, in the middle and at
// the end: the new editor state (the Markdown parse) apart from the view's update (its drawing
// and our update listener). Unlike typing.bench.mjs it leaves out time spent waiting for a busy
// page, so it tells where a keystroke's own work goes even on a loaded machine.
// Run: NIMBO_BINARY=… xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/editor/keystroke.bench.mjs
import { loadavg } from 'node:os';
import { launch, storeFolder, waitForDatabase, By, until } from '../../e2e/harness.mjs';
import { longNote as note } from '../longNote.mjs';
const lines = Number(process.env.LINES ?? 50000);
console.log(`load average at start: ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
const app = await launch();
const { driver } = app;
await driver.manage().setTimeouts({ script: 600000 });
try {
  await waitForDatabase(driver, 20000);
  await storeFolder(driver, 'F', [{ title: 'n', content: note(lines) }]);
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.xpath('//aside//div[@title="F"]')), 20000).findElement(By.css('div')).click();
  await driver.wait(until.elementLocated(By.xpath(`//aside//span[normalize-space()="n"]`)), 20000).click();
  await driver.wait(until.elementLocated(By.css('main .cm-content')), 20000);
  for (const where of [0.02, 0.5, 1]) {
    const r = await driver.executeAsyncScript(`
      const [where, done] = arguments;
      const view = document.querySelector('main .cm-content').cmTile.root.view;
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      (async () => {
        const doc = view.state.doc;
        const line = doc.line(Math.max(1, Math.floor(doc.lines * where)));
        view.focus();
        view.dispatch({ selection: { anchor: line.from }, scrollIntoView: true });
        // The background parse reaches the new place first.
        await sleep(8000);
        const stateTimes = [];
        const times = [];
        for (let i = 0; i < 40; i++) {
          await sleep(100);
          const at = view.state.selection.main.head;
          const t0 = performance.now();
          const tr = view.state.update({ changes: { from: at, insert: 'x' }, selection: { anchor: at + 1 }, userEvent: 'input.type' });
          void tr.state;
          stateTimes.push(performance.now() - t0);
          const t = performance.now();
          view.dispatch(tr);
          times.push(performance.now() - t);
        }
        stateTimes.sort((a, b) => a - b);
        times.sort((a, b) => a - b);
        done('state ' + [stateTimes[20], stateTimes[38]].map((t) => t.toFixed(1)).join(' / ') + '; view update ' + [times[20], times[38]].map((t) => t.toFixed(1)).join(' / '));
      })();`, where);
    console.log(`${lines} lines, at ${where * 100}%, p50 / p95 of 40 keystrokes, one every 100 ms: ${r} ms`);
  }
} finally { await app.quit(); }
