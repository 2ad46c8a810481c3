"""Drives the shipped app as a user does: finds what is on screen by its accessible name (AT-SPI),
clicks it and types with xdotool, and takes screenshots of the display."""

import ctypes
import subprocess
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

TIMEOUT = 60  # seconds; generous, since CI shares two cores with everything else


def wait_for(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.2)


def xdotool(*args):
    return subprocess.run(['xdotool', *map(str, args)], check=True, capture_output=True, text=True).stdout


def screenshot(path):
    subprocess.run(['import', '-window', 'root', str(path)], check=True)


def _application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def _showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def elements(app_name='nimbo'):
    """Every element of the app on screen, as (role, name, node), in document order. Inside the
    page, what is not shown (a closed menu, a hidden tab) is left out; GTK's own containers
    around the page do not report that state, so they are always walked."""
    found = []

    def walk(node, in_page):
        try:
            role = node.get_role_name()
            found.append((role, node.get_name() or '', node))
            in_page = in_page or role == 'document web'
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None and (not in_page or _showing(child)):
                    walk(child, in_page)
        except gi.repository.GLib.Error:
            pass  # the page redrew under us; the caller looks again

    app = _application(app_name)
    if app is not None:
        walk(app, False)
    return found


def find_all(name, role=None):
    return [node for r, n, node in elements() if n == name and (role is None or r == role)]


def find(name, role=None, timeout=TIMEOUT):
    return wait_for(f'{role or "element"} "{name}"', lambda: next(iter(find_all(name, role)), None), timeout)


def centre(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


def on_top(node):
    """Whether a click at the element's centre reaches it, not something drawn over it (a toast, a
    dialog's backdrop). Outside the page, GTK's own widgets are taken as reachable."""
    page = node
    while page is not None and page.get_role_name() != 'document web':
        page = page.get_parent()
    if page is None:
        return True
    x, y = centre(node)
    hit = page.get_accessible_at_point(x, y, Atspi.CoordType.SCREEN)
    if hit is not None and hit.get_role_name() == 'label' and _inside(node, hit):
        return True  # a styled switch: its label is what the user sees and clicks
    return hit is not None and _inside(hit, node)


def _inside(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        if node.get_role_name() == 'document web':
            return False
        node = node.get_parent()
    return False


def click(node):
    wait_for(f'{node.get_role_name()} "{node.get_name()}" to be uncovered', lambda: on_top(node))
    x, y = centre(node)
    xdotool('mousemove', '--sync', x, y)
    xdotool('click', 1)


def click_named(name, role=None):
    click(find(name, role))


def type_text(text):
    xdotool('type', '--delay', 40, text)


def key(*keys):
    xdotool('key', '--delay', 60, *keys)


def window(title='Nimbo'):
    return wait_for(f'window "{title}"', lambda: _search(f'^{title}$'))[0]


def _search(pattern):
    out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', pattern], capture_output=True, text=True).stdout
    return out.split()


def new_window(before):
    return wait_for('a new window', lambda: next((w for w in _search('.*') if w not in before and _sized(w)), None))


def windows():
    return _search('.*')


def _sized(window_id):
    geometry = xdotool('getwindowgeometry', window_id)
    return 'Geometry: 1x1' not in geometry


def _x11():
    x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                              ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def close_window(window_id):
    """Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
    x11 = _x11()

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                    ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [('message', ClientMessage), ('pad', ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window_id)
    event.message.message_type = x11.XInternAtom(display, b'WM_PROTOCOLS', False)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(display, b'WM_DELETE_WINDOW', False)
    x11.XSendEvent(display, int(window_id), False, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def find_starting(prefix, role=None):
    """The first element whose accessible name starts with `prefix` (a label with a detail after it)."""
    return wait_for(f'element named "{prefix}…"', lambda: next(
        (node for r, n, node in elements() if n.startswith(prefix) and (role is None or r == role)), None))


def find_text(line):
    """The first element whose own text begins with the line `line` (a row that has no name)."""
    return wait_for(f'text "{line}"', lambda: next(
        (node for _, _, node in elements() if text_of(node).split('\n', 1)[0] == line), None))


def text_of(node):
    try:
        text = node.get_text_iface()
        return text.get_text(0, text.get_character_count()) if text else ''
    except gi.repository.GLib.Error:
        return ''


def is_checked(node):
    return node.get_state_set().contains(Atspi.StateType.CHECKED)


def is_editable(node):
    return node.get_state_set().contains(Atspi.StateType.EDITABLE)


def pixel(x, y):
    """The colour of one pixel of the display, as (r, g, b); cheap enough to poll often."""
    x11 = _x11()
    display = x11.XOpenDisplay(None)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    value = x11.XGetPixel(image, 0, 0)
    x11.XDestroyImage(image)
    x11.XCloseDisplay(display)
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

