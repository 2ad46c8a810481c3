// Two machines (two profiles of the real app, side by side) syncing through a git remote with
// Settings → Sync, text typed with real keys: whatever either typed ends up on both, and the
// remote stays sound. Remotes: a bare repository on disk, and `git daemon` on the loopback.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { invoke, launch, freePort, freshProfile, readDatabase, screenshot, select, sqlite3, storeFolder, waitForDatabase, windowsNamed, xdotool, By, until } from './harness.mjs';

const TIMEOUT = 15000;
const NOTES = 'SELECT f.name AS folder, n.title, hex(sha3(CAST(n.content AS BLOB))) AS bytes, n.uuid, n.date_created, n.deleted_at FROM note n JOIN folders f ON f.id = n.folder_id ORDER BY n.uuid';

const folderRow = (name) => By.xpath(`//aside//div[@title="${name}"]`);
const noteRow = (folder, title) => By.xpath(`//aside//div[@title="${folder}"]/following-sibling::div/div[span[normalize-space()="${title}"]]`);

// A bare repository in a folder of its own; `url` is what the app is given.
function bareRemote() {
  const folder = mkdtempSync(join(tmpdir(), 'nimbo-remote-'));
  const gitDir = join(folder, 'notes.git');
  execFileSync('git', ['init', '--quiet', '--bare', '--initial-branch=main', gitDir]);
  return { url: gitDir, gitDir, close: async () => rmSync(folder, { recursive: true, force: true }) };
}

// The same, served by `git daemon` on the loopback only, pushes allowed.
async function daemonRemote() {
  const remote = bareRemote();
  const port = await freePort();
  const base = join(remote.gitDir, '..');
  const daemon = spawn('git', ['daemon', '--export-all', '--enable=receive-pack', '--reuseaddr', `--base-path=${base}`, '--listen=127.0.0.1', `--port=${port}`, base], {
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => daemon.once('exit', resolve));
  for (let tries = 0; ; tries++) {
    const listening = await new Promise((resolve) => {
      const socket = connect(port, '127.0.0.1', () => resolve(socket.end() && true)).on('error', () => resolve(false));
    });
    if (listening) break;
    if (tries > 100 || daemon.exitCode !== null) throw new Error(`git daemon did not listen on ${port}`);
    await sleep(50);
  }
  return {
    url: `git://127.0.0.1:${port}/notes.git`,
    gitDir: remote.gitDir,
    async close() {
      daemon.kill();
      await exited;
      await remote.close();
    },
  };
}

function fsckClean(gitDir) {
  try {
    execFileSync('git', ['--git-dir', gitDir, 'fsck', '--strict', '--no-progress'], { stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8' });
  } catch (error) {
    throw new Error(`git fsck found faults in ${gitDir}:\n${error.stdout}${error.stderr}`);
  }
}

// One machine: a profile of the app, its window (found when it opened, so keys go to it while
// another machine's window is open too), and every text typed on it.
class Machine {
  constructor(name, profile = freshProfile()) {
    this.name = name;
    this.profile = profile;
    this.typed = [];
  }

  async start() {
    const before = windowsNamed('^Nimbo$');
    this.app = await launch({ profile: this.profile });
    this.driver = this.app.driver;
    await waitForDatabase(this.driver, TIMEOUT);
    // The rows sync with Sync now, one step at a time: a sync at start or after a save would run
    // beside their checks (a restarted machine's repository checked while its sync writes it).
    await this.driver.executeScript('localStorage.setItem("syncAutomatically", "false")');
    await this.driver.wait(async () => (this.window = windowsNamed('^Nimbo$').find((id) => !before.includes(id))), TIMEOUT, `${this.name}: no window`);
  }

  async stop() {
    await this.app?.quit();
    this.app = null;
  }

  // SIGKILL to the app itself, as a power cut would stop it.
  async kill() {
    const pid = Number(xdotool('getwindowpid', this.window));
    process.kill(pid, 'SIGKILL');
    await this.app.quit().catch(() => {});
    this.app = null;
    // The X server may give the next app the same window id once this one's is gone.
    for (let tries = 0; windowsNamed('^Nimbo$').includes(this.window); tries++) {
      assert.ok(tries < 100, `${this.name}: the killed window stayed`);
      await sleep(100);
    }
  }

  focus() {
    xdotool('windowraise', this.window);
    xdotool('windowfocus', '--sync', this.window);
  }

  // Folders of notes ({ title: content }) through the bridge; the page then reads them.
  async seed(folders) {
    for (const [folder, notes] of Object.entries(folders)) {
      await storeFolder(this.driver, folder, Object.entries(notes).map(([title, content]) => ({ title, content })));
    }
    await this.home();
  }

  async home() {
    await this.driver.get('nimbo://localhost/');
    await this.driver.wait(until.elementLocated(By.css('aside')), TIMEOUT);
  }

  // Clicks Sync now in Settings → Sync, the remote typed first with real keys unless it is the
  // one already set; resolves to the status line, or throws the error the page shows.
  async sync(remote) {
    const { driver } = this;
    await driver.get('nimbo://localhost/settings').catch((error) => {
      throw new Error(`${this.name}: the settings did not open (${error.name} ${error.message}); the driver said: ${this.app.stderr().slice(-2000)}`);
    });
    await driver.wait(until.elementLocated(By.xpath('//*[@role="tab" and normalize-space()="Sync"]')), TIMEOUT).click();
    const field = await driver.wait(until.elementLocated(By.css('input[placeholder="git@host:me/notes.git"]')), TIMEOUT);
    if ((await field.getAttribute('value')) !== remote.url) {
      await field.click();
      this.focus();
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '5', remote.url);
      await driver.wait(async () => (await field.getAttribute('value')) === remote.url, TIMEOUT, `${this.name}: the remote was not typed`);
    }
    await driver.findElement(By.xpath('//button[normalize-space()="Sync now"]')).click();
    let line = null;
    await driver.wait(
      async () => {
        const [alert] = await driver.findElements(By.css('[role="alert"]'));
        if (alert) throw new Error(`${this.name}: ${await alert.getText()}`);
        const [status] = await driver.findElements(By.css('[role="status"]'));
        line = status ? await status.getText() : '';
        return / notes changed here\./.test(line);
      },
      60000,
    ).catch((error) => {
      screenshot(`sync-${this.name}-unfinished`);
      throw new Error(`${this.name}: the sync did not finish (${error.message}); the status said "${line}"`);
    });
    return line;
  }

  async openNote(folder, title) {
    const { driver } = this;
    await this.home();
    const toggle = await driver.wait(until.elementLocated(By.xpath(`//aside//div[@title="${folder}"]/div[1]`)), TIMEOUT);
    if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
    await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT).click();
    await driver.wait(until.elementLocated(By.xpath(`//main//h1[normalize-space()="${title}"]`)), TIMEOUT);
    return driver.wait(until.elementLocated(By.css('main .cm-content')), TIMEOUT);
  }

  // Types `text` with real keys after the caret moves with `keys` (e.g. 'ctrl+End'), and waits
  // until the save has it in app.db.
  async type(folder, title, keys, text) {
    const editor = await this.openNote(folder, title);
    await editor.click();
    await this.driver.wait(() => this.driver.executeScript('return !!document.activeElement?.closest(".cm-content")'), TIMEOUT, `${this.name}: the text has no focus`);
    this.focus();
    for (const key of keys) xdotool('key', key);
    xdotool('type', '--delay', '20', text);
    this.typed.push(text);
    await this.driver.wait(async () => this.content(title).includes(text), TIMEOUT).catch((error) => {
      screenshot(`sync-${this.name}-unsaved`);
      throw new Error(`${this.name}: "${text}" was never saved (${error.message}); window ${this.window} of ${windowsNamed('^Nimbo$')}`);
    });
  }

  async trash(folder, title) {
    const { driver } = this;
    await this.home();
    const toggle = await driver.wait(until.elementLocated(By.xpath(`//aside//div[@title="${folder}"]/div[1]`)), TIMEOUT);
    if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
    const row = await driver.wait(until.elementLocated(noteRow(folder, title)), TIMEOUT);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', row);
    await driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('button[aria-label="Note options"]')).click();
    await driver.wait(until.elementLocated(By.xpath('//*[@role="menuitem" and normalize-space()="Delete Note"]')), TIMEOUT).click();
    await driver.wait(until.elementLocated(By.xpath('//*[@role="dialog"]//button[normalize-space()="Delete"]')), TIMEOUT).click();
    await driver.wait(async () => this.note(title).deleted_at !== null, TIMEOUT, `${this.name}: ${title} never went to the Trash`);
  }

  note(title) {
    const [row] = readDatabase(this.profile, `SELECT content, deleted_at, changed_elsewhere FROM note WHERE title = '${title}'`);
    assert.ok(row, `${this.name} has no note "${title}"`);
    return row;
  }

  content(title) {
    return this.note(title).content;
  }

  // Every note's text and every version's, as the app reads them.
  async texts() {
    const rows = await select(this.driver, 'SELECT content AS text FROM note UNION ALL SELECT decompress_text(content) FROM note_version');
    return rows.map((row) => row.text);
  }

  async versions(title) {
    const rows = await select(this.driver, 'SELECT decompress_text(v.content) AS text FROM note_version v JOIN note n ON n.id = v.note_id WHERE n.title = $1 ORDER BY v.id', [title]);
    return rows.map((row) => row.text);
  }
}

// After every row: each machine holds every text typed on any machine (in a note or its
// history), the machines agree on every note, and the remote is sound.
async function assertConsistent(remote, machines) {
  const typed = machines.flatMap((machine) => machine.typed);
  for (const machine of machines) {
    const texts = await machine.texts();
    for (const text of typed) assert.ok(texts.some((kept) => kept.includes(text)), `${machine.name} lost "${text}"`);
    assert.deepEqual(readDatabase(machine.profile, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
  }
  const [first, ...others] = machines;
  for (const other of others) assert.deepEqual(readDatabase(other.profile, NOTES), readDatabase(first.profile, NOTES), `${other.name} and ${first.name} differ`);
  fsckClean(remote.gitDir);
}

test('notes made on one machine reach another through a bare repository, byte for byte', async () => {
  const remote = bareRemote();
  const a = new Machine('A');
  const b = new Machine('B');
  try {
    await a.start();
    await a.stop();
    sqlite3(
      a.profile,
      `INSERT INTO folders (name, date_created) VALUES ('Work', '2026-01-01 00:00:00');
       INSERT INTO note (title, content, date_created, folder_id) VALUES
         ('Plan', 'one' || char(13, 10) || 'two ✓', '2026-01-02 00:00:00', 1), ('Bytes', CAST(X'6F6BFF' AS TEXT), '2026-01-02 00:00:01', 1);`,
    );
    await a.start();
    assert.match(await a.sync(remote), /^Last synced at /);
    await a.stop();

    await b.start();
    assert.match(await b.sync(remote), /^Last synced at .* 2 notes changed here\.$/);
    await screenshot('sync-settings');
    await b.home();
    await b.driver.wait(until.elementLocated(folderRow('Work')), TIMEOUT);
    await b.stop();
    assert.deepEqual(readDatabase(b.profile, NOTES), readDatabase(a.profile, NOTES));
    fsckClean(remote.gitDir);
  } finally {
    await a.stop();
    await b.stop();
    await remote.close();
  }
});

// Each row starts from notes A made and both machines synced, then each machine does its part
// and they sync A, B, A; `check` looks at what each then holds.
const ROWS = [
  {
    name: 'notes A made reach B, shown in its panel',
    notes: { Fresh: 'made on A\n' },
    check: async ({ b, folder }) => {
      await b.home();
      await b.driver.wait(until.elementLocated(folderRow(folder)), TIMEOUT);
      assert.equal(b.content('Fresh'), 'made on A\n');
    },
  },
  {
    name: 'both edit different notes',
    notes: { Left: 'left\n', Right: 'right\n' },
    a: (a, folder) => a.type(folder, 'Left', ['ctrl+End'], 'left typed on A'),
    b: (b, folder) => b.type(folder, 'Right', ['ctrl+End'], 'right typed on B'),
    check: async ({ a }) => {
      assert.equal(a.content('Left'), 'left\nleft typed on A');
      assert.equal(a.content('Right'), 'right\nright typed on B');
    },
  },
  {
    name: 'both edit the same note on different lines: merged on both',
    notes: { Shared: 'first line\nmiddle\nlast line' },
    a: (a, folder) => a.type(folder, 'Shared', ['ctrl+Home', 'End'], ' and A'),
    b: (b, folder) => b.type(folder, 'Shared', ['ctrl+End'], ' and B'),
    check: async ({ a, b }) => {
      for (const machine of [a, b]) {
        assert.equal(machine.content('Shared'), 'first line and A\nmiddle\nlast line and B');
        assert.equal(machine.note('Shared').changed_elsewhere, 0);
      }
    },
  },
  {
    name: 'both edit the same line: B, which merged, keeps its text and A’s in its history, marked',
    notes: { Clash: 'the line\n' },
    a: (a, folder) => a.type(folder, 'Clash', ['ctrl+Home', 'End'], ' as A has it'),
    b: (b, folder) => b.type(folder, 'Clash', ['ctrl+Home', 'End'], ' as B has it'),
    syncLines: { b: / 1 notes were also changed on another machine/ },
    check: async ({ a, b }) => {
      assert.equal(b.content('Clash'), 'the line as B has it\n');
      assert.equal(b.note('Clash').changed_elsewhere, 1);
      assert.equal((await b.versions('Clash')).at(-1), 'the line as A has it\n');
      // A takes the merged result, its own text kept as the version it replaced.
      assert.equal(a.content('Clash'), 'the line as B has it\n');
      assert.ok((await a.versions('Clash')).includes('the line as A has it\n'));
    },
  },
  {
    name: 'A trashes a note that B edits: the edited text is kept on both',
    notes: { Doomed: 'to be trashed\n' },
    a: (a, folder) => a.trash(folder, 'Doomed'),
    b: (b, folder) => b.type(folder, 'Doomed', ['ctrl+End'], 'edited on B'),
    check: async ({ a, b }) => {
      for (const machine of [a, b]) assert.equal(machine.content('Doomed'), 'to be trashed\nedited on B');
      // Trash is one of the note's fields: A changed it, B changed the text, so both changes hold.
      for (const machine of [a, b]) assert.notEqual(machine.note('Doomed').deleted_at, null, `${machine.name}: not in the Trash`);
    },
  },
];

// Every row over git daemon; over a bare repository on disk, which libgit2 reads and writes
// itself, the rows where its own fetch and push matter most.
const REMOTES = [
  { kind: 'git daemon', open: daemonRemote, rows: () => true },
  { kind: 'a bare repository', open: bareRemote, rows: (name) => /same line|SIGKILL/.test(name) },
];

for (const { kind, open, rows } of REMOTES) {
  describe(`two machines syncing through ${kind}`, () => {
    let remote;
    const a = new Machine('A');
    const b = new Machine('B');
    before(async () => {
      remote = await open();
      await a.start();
      await b.start();
    });
    after(async () => {
      await a.stop();
      await b.stop();
      await remote?.close();
    });

    ROWS.forEach((row, i) => {
      if (!rows(row.name)) return;
      test(row.name, async () => {
        const folder = `Row ${i + 1}`;
        await a.seed({ [folder]: row.notes });
        await a.sync(remote);
        await b.sync(remote);
        await row.a?.(a, folder);
        await row.b?.(b, folder);
        assert.match(await a.sync(remote), /^Last synced at /);
        const line = await b.sync(remote);
        if (row.syncLines?.b) assert.match(line, row.syncLines.b);
        await a.sync(remote);
        await row.check({ a, b, folder });
        await assertConsistent(remote, [a, b]);
      });
    });

    const rowTest = (name, body) => rows(name) && test(name, body);

    rowTest('a first sync of a machine with notes of its own keeps both sets on both', async () => {
      const c = new Machine('C');
      try {
        await a.seed({ Mine: { 'From A': 'kept from A\n' } });
        await a.sync(remote);
        await c.start();
        // One folder of the same name on both sides becomes one folder holding both notes.
        await c.seed({ Mine: { 'From C': 'kept from C\n' }, Elsewhere: { 'Only C': 'only on C\n' } });
        const ownNotes = readDatabase(c.profile, NOTES);
        await c.sync(remote);
        await a.sync(remote);
        await b.sync(remote);
        for (const machine of [a, b, c]) {
          assert.equal(machine.content('From A'), 'kept from A\n');
          assert.equal(machine.content('From C'), 'kept from C\n');
          assert.equal(machine.content('Only C'), 'only on C\n');
          assert.equal(readDatabase(machine.profile, "SELECT count(*) AS n FROM folders WHERE name = 'Mine'")[0].n, 1);
        }
        const notes = readDatabase(c.profile, NOTES);
        for (const own of ownNotes) assert.ok(notes.some((note) => note.uuid === own.uuid && note.bytes === own.bytes), `C lost ${own.title}`);
        await c.sync(remote);
        // Histories stay on their machine, so what A and B typed earlier is checked on them.
        assert.deepEqual(readDatabase(c.profile, NOTES), readDatabase(a.profile, NOTES));
        await assertConsistent(remote, [a, b]);
      } finally {
        await c.stop();
      }
    });

    rowTest('A killed with SIGKILL during its syncs, restarted and synced again: both consistent', async (t) => {
      const execute = async (query) => {
        const answer = await invoke(a.driver, 'plugin:sql|execute', { db: 'sqlite:app.db', query, values: [] });
        assert.ok(answer.ok, JSON.stringify(answer.value));
      };
      await a.seed({ Cut: { Cut: 'cut\n', 'Typed on B': '' }, Bulk: {} });
      await execute(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
                     INSERT INTO note (title, content, date_created, folder_id)
                     SELECT 'Bulk ' || i, 'bulk ' || i || ' ' || hex(randomblob(500)), datetime('now'), (SELECT id FROM folders WHERE name = 'Bulk') FROM n`);
      await a.sync(remote);
      await b.sync(remote);
      await b.type('Cut', 'Typed on B', ['ctrl+End'], 'typed on B while A was cut');
      const cutWhileSyncing = [];
      for (const delay of [0, 300, 1000]) {
        await a.type('Cut', 'Cut', ['ctrl+End'], ` cut after ${delay} ms`);
        // Every bulk note changed too, so that the sync has 2,000 files to commit and send.
        await execute(`UPDATE note SET content = content || ' ${delay}' WHERE folder_id = (SELECT id FROM folders WHERE name = 'Bulk')`);
        await a.driver.get('nimbo://localhost/settings');
        await a.driver.wait(until.elementLocated(By.xpath('//*[@role="tab" and normalize-space()="Sync"]')), TIMEOUT).click();
        await a.driver.wait(until.elementLocated(By.xpath('//button[normalize-space()="Sync now"]')), TIMEOUT).click();
        await sleep(delay);
        cutWhileSyncing.push(await a.driver.executeScript('return document.body.textContent.includes("Syncing…")'));
        await a.kill();
        await a.start();
        fsckClean(join(a.profile.configHome, 'com.app.nimbo', 'sync.git'));
      }
      t.diagnostic(`cut while the page showed "Syncing…": ${cutWhileSyncing.join(', ')}`);
      assert.ok(cutWhileSyncing.includes(true), 'no kill came during a sync');
      await a.sync(remote);
      await b.sync(remote);
      await a.sync(remote);
      assert.equal(readDatabase(b.profile, "SELECT count(*) AS n FROM note WHERE title LIKE 'Bulk %' AND content LIKE '% 0 300 1000'")[0].n, 2000);
      assert.equal(b.content('Cut'), 'cut\n cut after 0 ms cut after 300 ms cut after 1000 ms');
      await assertConsistent(remote, [a, b]);
    });
  });
}
