// Command bridge in the real web view: the round trip of a trivial command, and 10,000 inserts
// through the full invoke path. Run under a display: see scripts/bench.
import { launch } from '../../e2e/harness.mjs';

const app = await launch();
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const invoke = window.__NIMBO__.invoke;
    (async () => {
      // The page's clock is coarse (about 1 ms), so time blocks of 20 calls: 50 blocks, 1,000 calls.
      const times = [];
      for (let block = 0; block < 50; block++) {
        const start = performance.now();
        for (let i = 0; i < 20; i++) await invoke('nope').catch(() => {});
        times.push((performance.now() - start) / 20);
      }
      times.sort((a, b) => a - b);

      await invoke('plugin:sql|load', { db: 'sqlite:bench.db' });
      await invoke('plugin:sql|execute', { db: 'sqlite:bench.db', query: 'CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, body TEXT NOT NULL)', values: [] });
      const insertStart = performance.now();
      for (let i = 0; i < 10000; i++) {
        await invoke('plugin:sql|execute', { db: 'sqlite:bench.db', query: 'INSERT INTO t (body) VALUES ($1)', values: ['row ' + i] });
      }
      const insertMs = performance.now() - insertStart;
      const [{ n }] = await invoke('plugin:sql|select', { db: 'sqlite:bench.db', query: 'SELECT count(*) AS n FROM t', values: [] });
      return { median: times[25], p95: times[47], insertMs, rows: n };
    })().then(done, (e) => done({ error: String(e) }));`);
  if (result.error) throw new Error(result.error);
  console.log('invoke round trip (1,000 sequential, trivial command)');
  console.log(`  median ${result.median.toFixed(3)} ms   p95 ${result.p95.toFixed(3)} ms   (per call, over blocks of 20)`);
  console.log('10,000 sequential inserts through invoke');
  console.log(`  total ${(result.insertMs / 1000).toFixed(2)} s   per insert ${(result.insertMs / 10000).toFixed(3)} ms   rows ${result.rows}`);
} finally {
  await app.quit();
}
