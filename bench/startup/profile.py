"""Where a start of Nimbo goes: phase by phase, from the spawn to the first folder row on screen,
over the same workspace of 1,000 notes as compare.py. Runs on a virtual display.

Usage: profile.py <build dir> [rounds]

The host prints its stamps when NIMBO_STARTUP_TRACE is set (host/src/shell/startup_trace.hpp),
and once the first folder row shows, the page's navigation and resource timings; strace gives
the moment each process is executed. Every figure is milliseconds since the app's execve, the
median over the rounds.
"""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import compare  # noqa: E402 (same folder; reads the build dir from argv as this script does)

ROUNDS = int(compare.sys.argv[2]) if len(compare.sys.argv) > 2 else 5
EXECVE = re.compile(r'^\d+\s+(\d+\.\d+) execve\("([^"]+)"')


def run_once():
    home = Path(tempfile.mkdtemp(prefix='profile-nimbo-'))
    compare.nimbo_profile(home)
    trace = home / 'execve.trace'
    env = {**os.environ, 'HOME': str(home), 'XDG_CONFIG_HOME': str(home / 'config'), 'XDG_DATA_HOME': str(home / 'data'),
           'XDG_CACHE_HOME': str(home / 'cache'), 'NIMBO_STARTUP_TRACE': '1'}
    # Both clocks read together: the host stamps CLOCK_MONOTONIC, strace and the page the wall clock.
    wall_minus_monotonic = time.time() - time.monotonic()
    process = subprocess.Popen(['strace', '-f', '-ttt', '--seccomp-bpf', '-e', 'trace=execve', '-o', str(trace),
                                str(compare.BUILD / 'nimbo')],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, start_new_session=True)
    host, page = {}, None
    try:
        deadline = time.monotonic() + 90
        for line in process.stderr:
            if line.startswith('nimbo-startup '):
                phase, stamp = line[len('nimbo-startup '):].rsplit(' ', 1)
                host[phase] = (int(stamp) / 1e6 + wall_minus_monotonic) * 1000
            elif line.startswith('nimbo-startup-page '):
                page = json.loads(line[len('nimbo-startup-page '):])
                break
            if time.monotonic() > deadline:
                break
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    if not page or 'error' in page:
        raise RuntimeError(f'no page timings: {page}')
    executed = {}
    for line in trace.read_text().splitlines():
        found = EXECVE.match(line)
        if found:
            executed.setdefault(Path(found[2]).name, float(found[1]) * 1000)
    shutil.rmtree(home, ignore_errors=True)

    spawn = executed['nimbo']
    origin = page['origin']

    def served(pattern):
        found = [phase for phase in host if re.fullmatch(f'(asked|answered) {pattern}', phase)]
        return {phase.split(' ')[0]: host[phase] - spawn for phase in found}

    entry, catalogue = served(r'/assets/index-[^/]+\.js'), served(r'/locales/en/translation\.json')
    return {
        'shell started (dynamic loader, set-up, configuration read)': host['shell started'] - spawn,
        'window being built (GTK up, instance claimed, app.db opened)': host['window building'] - spawn,
        'web context and view made': host['web view made'] - spawn,
        'window shown': host['window shown'] - spawn,
        'content filters compiled, page requested': host['page requested'] - spawn,
        'network process executed': executed['WebKitNetworkProcess'] - spawn,
        'web process executed': executed['WebKitWebProcess'] - spawn,
        'document committed': host['page committed'] - spawn,
        'entry script asked for': entry['asked'],
        'entry script answered': entry['answered'],
        'catalogue asked for': catalogue['asked'],
        'catalogue answered': catalogue['answered'],
        'modules run (DOMContentLoaded)': origin + page['navigation']['domContentLoadedEventStart'] - spawn,
        'first command received': host['first command'] - spawn,
        'first folder row drawn': origin + page['drawn'] - spawn,
    }


def main():
    compare.prepare_nimbo()
    rounds = []
    for round in range(ROUNDS):
        rounds.append(run_once())
        print(f'round {round + 1}: drawn at {rounds[-1]["first folder row drawn"]:.0f} ms', flush=True)
    print(f'\n{ROUNDS} rounds, medians (ms since the execve); load average {os.getloadavg()[0]:.1f}')
    print('| reached | ms |\n|---|---|')
    for phase in sorted(rounds[0], key=lambda phase: statistics.median(r[phase] for r in rounds)):
        print(f'| {phase} | {statistics.median(r[phase] for r in rounds):.0f} |')


if __name__ == '__main__':
    main()
