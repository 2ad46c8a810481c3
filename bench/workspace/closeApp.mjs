// Ends an app launched by the harness and frees its files: the driver's quit can leave the app
// running (its window already gone), and a bench that goes on to read or refill app.db needs it
// closed, with its write-ahead log folded into the file.
import { execFileSync } from 'node:child_process';
import { readdirSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

function holders(folder) {
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) return false;
    try {
      return readdirSync(`/proc/${pid}/fd`).some((fd) => readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith(folder));
    } catch {
      return false;
    }
  });
}

export async function closeApp(app) {
  await app.quit().catch((error) => {
    if (error.name !== 'NoSuchWindowError') throw error;
  });
  const folder = join(app.profile.configHome, 'com.app.nimbo');
  for (let i = 0; holders(folder).length; i++) {
    if (i === 50) for (const pid of holders(folder)) process.kill(Number(pid), 'SIGTERM');
    if (i > 150) throw new Error(`${folder} is still held by ${holders(folder)}`);
    await sleep(100);
  }
  execFileSync('sqlite3', [join(folder, 'app.db'), 'PRAGMA wal_checkpoint(TRUNCATE);']);
}
