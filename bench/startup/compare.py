"""Start-up, memory and size of Nimbo against two baselines, measured side by side in one run:
a bare web view of ours serving the same page from the same asset store, and Chromium's app mode
on the same page served from 127.0.0.1. Runs on a virtual display (scripts/bench starts one).

Usage: compare.py <build dir> [rounds]

All three draw the same workspace: Nimbo from an app.db of 20 folders x 50 notes (the first a
5,000-line note), the baselines from a stand-in for the host's bridge that answers the same rows.
- start-up: spawn -> the panel drawn with its folders (two pixels of it reach their final colour);
- memory: PSS summed over every process of the app (/proc/<pid>/smaps_rollup), 10 s after the
  start, and 10 s after the 5,000-line note is opened by clicking it;
- size: Nimbo's stripped executable (the page inside) against the bare view's (the same page
  inside) and Chromium's installed packages.
BARE_VIEW_FLAGS passes options to the bare view, to try the web view's settings one at a time.
"""

import http.server
import os
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from contextlib import closing
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'e2e/journey'))
import ui  # noqa: E402

BUILD = Path(sys.argv[1]).resolve()
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
HERE = Path(__file__).resolve().parent
STUB = HERE / 'host_stub.js'
DIST = BUILD / 'dist'
SETTLE = 10  # seconds between the drawn workspace (or the opened note) and the memory reading
# Window coordinates (the window sits at 0,0 without a window manager): the right end of the
# "Add Folder" button and the "Recent" row, whose final colours tell that the panel is drawn;
# then the first folder, and its first note (the 5,000-line one) once the folder is open.
ADD_FOLDER, RECENT = (320, 97), (300, 153)
FIRST_FOLDER, FIRST_NOTE = (300, 247), (170, 291)
BARE_FLAGS = os.environ.get('BARE_VIEW_FLAGS', '').split()
FILLER = 'The quick brown fox jumps over the lazy dog; `code` and *emphasis*. '


def make_database(path):
    """The app's own schema (made by its migrations on a first start), filled like the stub."""
    with closing(sqlite3.connect(path)) as db:
        for f in range(20):
            db.execute("INSERT INTO folders (name, date_created) VALUES (?, datetime('now'))", (f'Folder {f + 1:02}',))
        for id in range(1, 1001):
            if id == 1:
                title, content = 'Long note', '\n'.join(['# Long note'] + [f'Line {i + 1}: {FILLER}' for i in range(4999)])
            else:
                title, content = f'Note {id}', f'# Note {id}\n\n{FILLER * 30}'
            db.execute("INSERT INTO note (title, content, date_created, folder_id) VALUES (?, ?, datetime('now'), ?)",
                       (title, content, (id - 1) // 50 + 1))
        db.commit()


def descendants(root):
    children = {}
    for stat in Path('/proc').glob('[0-9]*/stat'):
        try:
            fields = stat.read_text().rsplit(')', 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
        except (OSError, IndexError):
            pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_mb(root):
    total = 0
    for pid in descendants(root):
        try:
            for line in Path(f'/proc/{pid}/smaps_rollup').read_text().splitlines():
                if line.startswith('Pss:'):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


class PageServer(http.server.ThreadingHTTPServer):
    """dist/ from 127.0.0.1, with the stand-in bridge loaded first and the entry document for
    any unknown path, as the app's asset store answers."""

    def __init__(self):
        index = (DIST / 'index.html').read_text()
        self.index = index.replace('<head>', '<head><script src="/__host_stub.js"></script>', 1).encode()
        super().__init__(('127.0.0.1', 0), self.Handler)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(DIST), **kwargs)

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split('?', 1)[0]
            if path == '/__host_stub.js':
                return self.reply(STUB.read_bytes(), 'text/javascript')
            if path != '/' and (DIST / path.lstrip('/')).is_file():
                return super().do_GET()
            return self.reply(self.server.index, 'text/html')

        def reply(self, body, content_type):
            self.send_response(200)
            self.send_header('Content-Type', content_type)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)


class App:
    def __init__(self, name, command, profile_setup=None):
        self.name, self.command, self.profile_setup = name, command, profile_setup
        self.startup, self.idle, self.note = [], [], []

    def run_once(self, shot=None):
        home = Path(tempfile.mkdtemp(prefix=f'bench-{self.name}-'))
        env = {**os.environ, 'HOME': str(home), 'XDG_CONFIG_HOME': str(home / 'config'),
               'XDG_DATA_HOME': str(home / 'data'), 'XDG_CACHE_HOME': str(home / 'cache')}
        if self.profile_setup:
            self.profile_setup(home)
        before = {p: ui.pixel(*p) for p in (ADD_FOLDER, RECENT)}
        start = time.monotonic()
        process = subprocess.Popen(self.command(home), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            ui.wait_for(f'{self.name} drawn', lambda: all(ui.pixel(*p) == TARGET[p] for p in TARGET), timeout=90)
            self.startup.append((time.monotonic() - start) * 1000)
            time.sleep(SETTLE)
            self.idle.append(pss_mb(process.pid))
            ui.xdotool('mousemove', '--sync', *FIRST_FOLDER)
            ui.xdotool('click', 1)
            time.sleep(1)
            ui.xdotool('mousemove', '--sync', *FIRST_NOTE)
            ui.xdotool('click', 1)
            time.sleep(SETTLE)
            self.note.append(pss_mb(process.pid))
            if shot:
                ui.screenshot(shot)
        finally:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            shutil.rmtree(home, ignore_errors=True)
        ui.wait_for('the display cleared', lambda: all(ui.pixel(*p) == before[p] for p in before), timeout=30)


def nimbo_profile(home):
    shutil.copytree(PREPARED / 'config', home / 'config')


def prepare_nimbo():
    """A first start makes app.db through the app's own migrations; the bench then fills it."""
    global PREPARED
    PREPARED = Path(tempfile.mkdtemp(prefix='bench-nimbo-prepared-'))
    env = {**os.environ, 'HOME': str(PREPARED), 'XDG_CONFIG_HOME': str(PREPARED / 'config'),
           'XDG_DATA_HOME': str(PREPARED / 'data'), 'XDG_CACHE_HOME': str(PREPARED / 'cache')}
    process = subprocess.Popen([str(BUILD / 'nimbo')], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    database = PREPARED / 'config/com.app.nimbo/app.db'

    def migrated():
        try:
            with closing(sqlite3.connect(f'file:{database}?mode=ro', uri=True)) as db:
                return db.execute("SELECT count(*) FROM _schema_migrations WHERE success").fetchone()[0] >= 3
        except sqlite3.Error:
            return False

    ui.wait_for('app.db migrated', migrated, timeout=90)
    ui.close_window(ui.window())
    process.wait(timeout=60)
    make_database(database)


def calibrate():
    """The final colours of the two pixels, from one start of the app left to settle."""
    global TARGET
    probe = subprocess.Popen([str(BUILD / 'nimbo')], env={**os.environ, 'XDG_CONFIG_HOME': str(PREPARED / 'config'),
                             'XDG_DATA_HOME': str(PREPARED / 'data'), 'XDG_CACHE_HOME': str(PREPARED / 'cache')},
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(20)
    TARGET = {p: ui.pixel(*p) for p in (ADD_FOLDER, RECENT)}
    os.killpg(probe.pid, signal.SIGKILL)
    probe.wait()
    ui.wait_for('the display cleared', lambda: ui.pixel(*ADD_FOLDER) == (0, 0, 0), timeout=30)


def stripped_size(path):
    with tempfile.NamedTemporaryFile() as copy:
        subprocess.run(['strip', '-o', copy.name, str(path)], check=True)
        return Path(copy.name).stat().st_size / 1e6


def chromium_size():
    out = subprocess.run(['dpkg-query', '-W', '-f', '${Installed-Size}\n', 'chromium', 'chromium-common'],
                         capture_output=True, text=True, check=True).stdout
    return sum(int(kb) for kb in out.split()) / 1e3


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def main():
    results = Path(__file__).resolve().parents[1] / 'results'
    results.mkdir(exist_ok=True)
    prepare_nimbo()
    server = PageServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f'http://127.0.0.1:{server.server_address[1]}/'
    chromium_flags = ['--no-first-run', '--disable-background-networking', '--disable-component-update',
                      '--disable-sync', '--window-position=0,0', '--window-size=1200,700']
    if os.geteuid() == 0:
        # As root Chromium runs only unsandboxed; --test-type keeps the warning bar about it
        # from pushing the page down.
        chromium_flags += ['--no-sandbox', '--test-type']
    apps = [
        App('nimbo', lambda home: [str(BUILD / 'nimbo')], nimbo_profile),
        App('bare view', lambda home: [str(BUILD / 'bench/nimbo-bench-bare-view'), f'--script={STUB}', *BARE_FLAGS]),
        App('chromium', lambda home: ['chromium', f'--user-data-dir={home / "chromium"}', *chromium_flags, f'--app={url}']),
    ]

    calibrate()

    for round in range(ROUNDS):
        order = apps[round % 3:] + apps[:round % 3]
        for app in order:
            app.run_once(results / f'startup-{app.name.replace(" ", "-")}.png' if round == 0 else None)
            print(f'round {round + 1}: {app.name}: start {app.startup[-1]:.0f} ms, '
                  f'idle {app.idle[-1]:.0f} MB, note open {app.note[-1]:.0f} MB', flush=True)

    nimbo, bare, chromium = apps
    sizes = {'nimbo': stripped_size(BUILD / 'nimbo'),
             'bare view': stripped_size(BUILD / 'bench/nimbo-bench-bare-view'),
             'chromium': chromium_size()}
    median = statistics.median
    print(f'\n{ROUNDS} rounds, medians; load average {os.getloadavg()[0]:.1f}')
    print('| figure | Nimbo | bare view | Chromium | × bare view | × Chromium |')
    print('|---|---|---|---|---|---|')
    for label, unit, values in [
        ('start-up, spawn → workspace drawn (1,000 notes)', 'ms', [median(a.startup) for a in apps]),
        ('memory (PSS), 10 s after start', 'MB', [median(a.idle) for a in apps]),
        ('memory (PSS), 5,000-line note open', 'MB', [median(a.note) for a in apps]),
        ('size on disk', 'MB', [sizes[a.name] for a in apps]),
    ]:
        n, b, c = values
        shown = '.2f' if unit == 'MB' and label.startswith('size') else '.0f'
        print(f'| {label} | {n:{shown}} {unit} | {b:{shown}} {unit} | {c:{shown}} {unit} | {n / b:.3g} | {n / c:.3g} |')
    server.shutdown()


if __name__ == '__main__':
    main()
