// 10,000 mixed SQL calls in flight at once through the real app's invoke, then the file compared
// row for row with what the calls must have left. Run under a display: see README.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { launch } from '../../e2e/harness.mjs';

const seeded = 4000;
const app = await launch();
let failed = true;
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const invoke = window.__NIMBO__.invoke;
    const db = 'sqlite:load.db';
    (async () => {
      await invoke('plugin:sql|load', { db });
      await invoke('plugin:sql|execute', { db, query: 'CREATE TABLE items (id INTEGER PRIMARY KEY, body TEXT NOT NULL, n INTEGER NOT NULL)', values: [] });
      await invoke('plugin:sql|execute', { db, values: [${seeded}],
        query: "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $1) INSERT INTO items SELECT x, 'seed ' || x, 0 FROM c" });
      // Each call touches its own row, so the end state does not depend on the order they run in:
      // 4,000 inserts, 3,000 updates, 1,000 deletes and 2,000 selects.
      const calls = [];
      let updated = 0, deleted = 0;
      const start = performance.now();
      for (let i = 0; i < 10000; i++) {
        const kind = i % 10;
        let call;
        if (kind < 4) call = ['execute', 'INSERT INTO items (id, body, n) VALUES ($1, $2, $3)', [100000 + i, 'new ' + i, i]];
        else if (kind < 7) { updated++; call = ['execute', 'UPDATE items SET body = $1, n = $2 WHERE id = $3', ['updated ' + updated, i, updated]]; }
        else if (kind === 7) { deleted++; call = ['execute', 'DELETE FROM items WHERE id = $1', [3000 + deleted]]; }
        else if (kind === 8) call = ['select', 'SELECT count(*) AS n FROM items', []];
        else call = ['select', 'SELECT id, body, n FROM items WHERE id = $1', [1 + (i % ${seeded})]];
        calls.push(invoke('plugin:sql|' + call[0], { db, query: call[1], values: call[2] }).then(() => null, (error) => String(error)));
      }
      const outcomes = await Promise.all(calls);
      const ms = performance.now() - start;
      const failures = outcomes.filter((o) => o !== null);
      return { ms, failures: failures.length, locked: failures.filter((f) => /locked/.test(f)).length, examples: [...new Set(failures)].slice(0, 5) };
    })().then(done, (e) => done({ error: String(e) }));`);
  if (result.error) throw new Error(result.error);

  // The k-th update (counting from 1) wrote row k with the number of its call.
  const updateCalls = [...Array(10000).keys()].filter((i) => i % 10 >= 4 && i % 10 < 7);
  const expected = updateCalls.map((i, k) => ({ id: k + 1, body: `updated ${k + 1}`, n: i }));
  for (let i = 0; i < 10000; i++) if (i % 10 < 4) expected.push({ id: 100000 + i, body: `new ${i}`, n: i });
  const file = join(app.profile.configHome, 'com.app.nimbo', 'load.db');
  const rows = JSON.parse(execFileSync('sqlite3', ['-json', file, 'SELECT id, body, n FROM items ORDER BY id'], { encoding: 'utf8', maxBuffer: 1 << 26 }));
  const mismatches = rows.length === expected.length ? rows.filter((row, i) => JSON.stringify(row) !== JSON.stringify(expected[i])).length : Math.abs(rows.length - expected.length);
  const integrity = execFileSync('sqlite3', [file, 'PRAGMA integrity_check'], { encoding: 'utf8' }).trim();

  console.log('10,000 mixed calls in flight through invoke (4,000 inserts, 3,000 updates, 1,000 deletes, 2,000 selects)');
  console.log(`  all answered in ${(result.ms / 1000).toFixed(2)} s (${(10000 / (result.ms / 1000)).toFixed(0)} calls/s)`);
  console.log(`  failed ${result.failures}, of them "locked" ${result.locked}${result.examples.length ? ': ' + result.examples.join(' | ') : ''}`);
  console.log(`  rows ${rows.length} of ${expected.length} expected, ${mismatches} differing; integrity_check ${integrity}`);
  failed = result.failures > 0 || mismatches > 0 || integrity !== 'ok';
} finally {
  await app.quit();
}
process.exitCode = failed ? 1 : 0;
