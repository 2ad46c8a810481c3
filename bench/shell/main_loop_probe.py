"""Measures how long a GTK window's main loop takes to answer, from outside the process.

Sends the window _NET_WM_PING, which GTK answers from its main loop, every few milliseconds for
the given number of seconds, and prints one JSON line: the answer times in milliseconds.
Usage: main_loop_probe.py <window id> <seconds>
"""
import json
import select
import sys
import time

from Xlib import X, display, protocol

window_id, seconds = int(sys.argv[1]), float(sys.argv[2])
d = display.Display()
root = d.screen().root
# The answer goes to the root window; with no window manager running, this client may listen there.
root.change_attributes(event_mask=X.SubstructureNotifyMask | X.SubstructureRedirectMask)
window = d.create_resource_object('window', window_id)
protocols, ping = d.intern_atom('WM_PROTOCOLS'), d.intern_atom('_NET_WM_PING')

answers, unanswered = [], 0
end = time.monotonic() + seconds
stamp = 1
while time.monotonic() < end:
    stamp += 1
    window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [ping, stamp, window_id, 0, 0])), event_mask=X.NoEventMask)
    d.flush()
    sent = time.monotonic()
    answered = False
    # A stall longer than this counts as unanswered, and the next ping starts.
    while time.monotonic() - sent < 10 and not answered:
        if not d.pending_events():
            select.select([d.fileno()], [], [], 0.05)
        while d.pending_events():
            event = d.next_event()
            if event.type == X.ClientMessage and event.client_type == protocols and event.data[1][1] == stamp:
                answered = True
    if answered:
        answers.append((time.monotonic() - sent) * 1000)
    else:
        unanswered += 1
    time.sleep(0.005)

print(json.dumps({'answers': answers, 'unanswered': unanswered}))
