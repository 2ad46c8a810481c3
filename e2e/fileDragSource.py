# A window offering files as a file manager does when they are dragged out of it: a
# text/uri-list of their file: addresses, and nothing else. Placed at X Y (no window manager
# runs under Xvfb); prints "ready" once it is shown and ends when the drag does.
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y, *paths = sys.argv[1:]
window = Gtk.Window(title='Nimbo drag source')
window.set_default_size(160, 120)
window.move(int(x), int(y))
source = Gtk.EventBox()
source.add(Gtk.Label(label='\n'.join(paths)))
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new('text/uri-list', 0, 0)], Gdk.DragAction.COPY)
source.connect('drag-data-get', lambda _widget, _context, data, _info, _time: data.set_uris([GLib.filename_to_uri(path, None) for path in paths]))
source.connect('drag-end', lambda *_: GLib.timeout_add(300, Gtk.main_quit))
window.add(source)
window.connect('destroy', Gtk.main_quit)
window.show_all()
GLib.idle_add(lambda: print('ready', flush=True))
Gtk.main()
