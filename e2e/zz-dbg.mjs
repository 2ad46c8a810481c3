import { launch, freshProfile, invoke } from './harness.mjs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
const profile = freshProfile();
let app = await launch({ profile });
await app.driver.wait(async () => (await invoke(app.driver, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1 FROM note', values: [] })).ok, 20000);
await app.quit();
execFileSync('sqlite3', [join(profile.configHome, 'com.app.nimbo', 'app.db')], { input: `BEGIN;
WITH RECURSIVE f(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM f WHERE i < 20) INSERT INTO folders (name, date_created) SELECT printf('Folder %03d', i), datetime('2024-01-01', printf('+%d seconds', i)) FROM f;
WITH RECURSIVE n(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM n WHERE j < 50) INSERT INTO note (title, content, date_created, folder_id) SELECT printf('Note %02d', j), substr(replace(hex(zeroblob(2048)), '0', 'lorem ipsum '), 1, 2048), datetime('2024-01-02', printf('+%d seconds', j)), folders.id FROM folders, n; COMMIT;` });
app = await launch({ profile });
const d = app.driver;
try {
  await d.wait(async () => (await invoke(d, 'plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1', values: [] })).ok, 20000);
  const r = await d.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const inv = window.__NIMBO__.invoke;
    (async () => {
      const out = {};
      let t = performance.now();
      for (let i = 0; i < 20; i++) await inv('plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT 1', values: [] });
      out.tiny = (performance.now() - t) / 20;
      t = performance.now();
      await inv('plugin:sql|load', { db: 'sqlite:app.db' });
      out.load = performance.now() - t;
      t = performance.now();
      for (let i = 1; i <= 20; i++) await inv('plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT id, title, content, folder_id FROM note WHERE folder_id = $1 ORDER BY date_created ASC', values: [i] });
      out.notes50 = (performance.now() - t) / 20;
      t = performance.now();
      const s = JSON.stringify(await inv('plugin:sql|select', { db: 'sqlite:app.db', query: 'SELECT id, title, content, folder_id FROM note WHERE folder_id = $1', values: [1] }));
      out.parse = performance.now() - t; out.len = s.length;
      t = performance.now(); JSON.parse(s); out.jsonParseOnly = performance.now() - t;
      done(out);
    })().catch((e) => done(String(e)));`);
  console.log(r);
} finally { await app.quit(); }
