#!/usr/bin/env python3
"""Takes the README's screenshots with the fixture NWS's data.

Runs, each on its own: a virtual X screen of exactly the window's size (Xvfb, whose screen is
kept in a file in XWD form), the fixture NWS on a free port, and the program four times, and
drives it with the keyboard, as a user without a mouse would (keys go through the X server's
XTEST extension, libXtst, which Xvfb has):

1. A fresh profile whose current location is Austin, TX (78701): once the program has logged
   that it is ready and the screen has settled, main-window.png. Shift+Tab from the banner
   walks back through the forecast cards to the first; the pointer then rests on that card
   until its tool tip shows (forecast-tooltip.png). Where a control is, the program itself
   shows: the control with the keyboard focus is framed in amber, and the script looks for the
   frame. The window's menu (the menu key) opens the alert page (alert-page.png), and Tab to
   its "Next alert" link and Enter show the second alert (alert-page-next.png). Enter on the
   banner opens the options dialog; the arrow keys show each page (options-location.png,
   options-dialog.png for the Alerts page, options-sounds.png, options-update.png,
   options-about.png).
2. An empty profile, as at the first start: Enter on the banner opens the dialog on its
   Location page, and Escape, without a location chosen, shows the page's notice
   (first-run-close.png).
3. Austin again, with an observation of a wind from the east (a copy of the fixture's
   documents with the station's wind turned to 90 degrees): the gauges (gauges-east-wind.png).
4. Austin again with no weather service to answer (every host is a closed port): the main
   window offline (main-window-offline.png).

Usage: tools/screenshot/take_screenshot.py [build folder] [output folder]
       (defaults: build, docs). Needs Xvfb (package xvfb) and a built tree.
Python 3 standard library only.
"""
import ctypes
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

WIDTH, HEIGHT = 800, 650  # the main window's size: it fills the screen
PARKED = (WIDTH - 1, 440)  # the window's right edge: no widget there

INI = """[General]
ALL_LOCATIONS=78701, TXC453, KATT, Austin Camp Mabry, EWX, Austin/San Antonio, "Austin, TX"
CURRENT_LOCATION="Austin, TX"
PLAY_SOUNDS=false
SOUND_ALERT=true
"""


def read_xwd(data):
    """(width, height, rows of RGB bytes) of a 24/32-bit true-colour XWD image."""
    header_size, _version, _format, depth, width, height = struct.unpack(">6I", data[:24])
    fields = struct.unpack(">25I", data[:100])
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if depth < 24 or bits_per_pixel != 32:
        raise ValueError("unexpected XWD format: depth %d, %d bits" % (depth, bits_per_pixel))
    pixels = data[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
        row = bytearray()
        for x in range(width):
            b0, b1, b2, b3 = line[4 * x:4 * x + 4]
            # 0x00RRGGBB in the server's byte order
            row += bytes((b2, b1, b0)) if byte_order == 0 else bytes((b1, b2, b3))
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


# The keyboard focus frame's colour, rgb(255, 190, 40), in the frame's solid middle (its
# antialiased rim blends with what lies behind it). The forecast's sun is a yellower one.
def is_focus_colour(r, g, b):
    return r >= 243 and 176 <= g <= 204 and 10 <= b <= 70


def focus_box(previous, current):
    """The box (left, top, right, bottom) of the focus frame that appeared between two screens:
    pixels of the focus colour in the current screen that changed. None when none did."""
    _, _, before = read_xwd(previous)
    width, height, after = read_xwd(current)
    box = None
    for y in range(height):
        row, old = after[y], before[y]
        if row == old:
            continue
        for x in range(width):
            i = 3 * x
            if row[i:i + 3] != old[i:i + 3] and is_focus_colour(row[i], row[i + 1], row[i + 2]):
                if box is None:
                    box = [x, y, x, y]
                else:
                    box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    return tuple(box) if box else None


def centre(box):
    return ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)


class Pointer:
    """Moves the pointer and presses keys on one X display, through XTEST."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for function in (self.x11.XFlush, self.x11.XCloseDisplay):
            function.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display %s" % display)

    def move(self, point):
        self.xtst.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        self.x11.XFlush(self.display)

    def click(self, point):
        self.move(point)
        time.sleep(0.3)
        for pressed in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, 1, pressed, 0)
            self.x11.XFlush(self.display)
            time.sleep(0.1)

    def key(self, name, shift=False):
        """Presses and releases the key of that X keysym name ("Tab", "Return", "Menu"...)."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        shift_code = self.x11.XKeysymToKeycode(self.display,
                                               self.x11.XStringToKeysym(b"Shift_L"))
        if shift:
            self.xtst.XTestFakeKeyEvent(self.display, shift_code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        if shift:
            self.xtst.XTestFakeKeyEvent(self.display, shift_code, 0, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.4)

    def park(self):
        """Out of the way of everything, so that nothing shows a hover look: on the window's
        right edge, where it has no widget."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, *PARKED, 0)
        self.x11.XFlush(self.display)

    def activate(self):
        """Makes the window under the parked pointer the active one, which takes the keys: a
        click where it has no widget (there is no window manager to do it)."""
        self.click(PARKED)
        self.park()

    def close(self):
        self.x11.XCloseDisplay(self.display)


def settled_screen(screen_file, keep_blink=False):
    """The screen once two reads a second apart agree."""
    previous = None
    for _ in range(30):
        time.sleep(1.0)
        with open(screen_file, "rb") as f:
            current = f.read()
        if current == previous:
            break
        previous = current
    if keep_blink:
        # A new alert blinks (600 ms on, 600 ms off): of a few more frames, keep one that
        # shows what the settled frame lacks, if any.
        for _ in range(8):
            time.sleep(0.25)
            with open(screen_file, "rb") as f:
                frame = f.read()
            if frame != current:
                current = frame
                break
    return current


def save_screen(data, output, crop=None):
    """The screen, or the part (left, top, right, bottom) of it, as a PNG."""
    width, height, rows = read_xwd(data)
    if crop is not None:
        left, top, right, bottom = crop
        rows = [row[3 * left:3 * right] for row in rows[top:bottom]]
        width, height = right - left, bottom - top
    os.makedirs(os.path.dirname(output), exist_ok=True)
    write_png(output, width, height, rows)
    print("wrote %s (%dx%d)" % (output, width, height))


def wait_for_line(stream, needle, timeout):
    deadline = time.time() + timeout
    seen = []
    while time.time() < deadline:
        line = stream.readline()
        if not line:
            time.sleep(0.05)
            continue
        seen.append(line)
        if needle in line:
            return line
    raise RuntimeError("gave up waiting for %r; saw:\n%s" % (needle, "".join(seen[-20:])))


def drain(stream):
    """Reads a child's output away in the background, so that a full pipe never stops it."""
    threading.Thread(target=lambda: [None for _ in stream], daemon=True).start()


def start_program(program, display, host, work, profile, ini):
    config = os.path.join(work, profile)
    os.makedirs(os.path.join(config, "Ombrix"))
    if ini is not None:
        with open(os.path.join(config, "Ombrix", "Ombrix.ini"), "w") as out:
            out.write(ini)
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config)
    for service in ("NWS", "FORECAST", "ALERTS", "RADAR", "HOME"):
        env["OMBRIX_%s_HOST" % service] = host
    env.pop("WAYLAND_DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "xcb"
    return subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def read_screen(screen_file):
    with open(screen_file, "rb") as f:
        return f.read()


def press_for_focus(pointer, screen_file, key, shift=False):
    """Presses a key that moves the keyboard focus; the box of the focus frame it brings."""
    before = read_screen(screen_file)
    pointer.key(key, shift)
    time.sleep(0.4)
    return focus_box(before, read_screen(screen_file))


def focus_first_forecast_card(pointer, screen_file):
    """From the banner, Shift+Tab walks back from the last forecast card; the cards lie in one
    row, each left of (or, as the strip scrolls, where) the one after it. Tab from the control
    before them lands on the first card; its box."""
    row = None
    for _ in range(40):
        box = press_for_focus(pointer, screen_file, "Tab", shift=True)
        if box is None:
            continue
        if row is not None and (abs(box[1] - row[1]) > 4 or box[0] > row[0]):
            break
        row = box
    box = press_for_focus(pointer, screen_file, "Tab")
    if box is None:
        raise RuntimeError("no focus frame on the first forecast card")
    return box


def follow_next_alert_link(pointer, screen_file):
    """Tab goes round the alert page; its links stand in a row under the text, "Next alert"
    the last but one, before "Back to Current Conditions". Tab to it and press Enter."""
    boxes = []
    for _ in range(30):
        box = press_for_focus(pointer, screen_file, "Tab")
        if box is None:
            continue
        if boxes and any(abs(box[0] - b[0]) <= 2 and abs(box[1] - b[1]) <= 2 for b in boxes):
            break
        boxes.append(box)
    rows = {}
    for box in boxes:
        key = next((y for y in rows if abs(y - centre(box)[1]) <= 4), centre(box)[1])
        rows.setdefault(key, []).append(box)
    links = max((r for r in rows.values() if len(r) >= 2), key=lambda r: centre(r[0])[1],
                default=None)
    if links is None:
        raise RuntimeError("no row of links on the alert page: %r" % boxes)
    target = sorted(links)[-2]
    for _ in range(30):
        box = press_for_focus(pointer, screen_file, "Tab")
        if box is not None and abs(box[0] - target[0]) <= 2 and abs(box[1] - target[1]) <= 2:
            pointer.key("Return")
            return
    raise RuntimeError("Tab did not come back to the Next link")


def east_wind_root(work):
    """A copy of the fixture's documents whose Austin station reports a wind from the east."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                          "fixtures", "nws")
    root = os.path.join(work, "east-wind-nws")
    shutil.copytree(source, root)
    observation = os.path.join(root, "xml", "current_obs", "KATT.xml")
    with open(observation, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<wind_dir>[^<]*</wind_dir>", "<wind_dir>East</wind_dir>", text)
    text = re.sub(r"<wind_degrees>[^<]*</wind_degrees>", "<wind_degrees>90</wind_degrees>", text)
    with open(observation, "w", encoding="utf-8") as f:
        f.write(text)
    return root


def closed_port():
    """A port of 127.0.0.1 that nothing listens on: connections to it are refused."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_fixture(fixture, processes, root=None):
    command = [fixture, "--port", "0"] + (["--root", root] if root else [])
    nws = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    processes.append(nws)
    host = wait_for_line(nws.stdout, "listening on", 20).split()[-1]
    drain(nws.stdout)
    return host


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    folder = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "docs")
    program = os.path.join(build, "app", "Ombrix")
    fixture = os.path.join(build, "tests", "tools", "fixture_nws")
    for path in (program, fixture):
        if not os.access(path, os.X_OK):
            sys.exit("%s is missing: build the project first (./test.sh)" % path)

    work = tempfile.mkdtemp(prefix="ombrix-shot-")
    processes = []
    try:
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
             "-fbdir", work, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        processes.append(server)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            display = ":" + pipe.readline().strip()

        host = start_fixture(fixture, processes)
        screen_file = os.path.join(work, "Xvfb_screen0")

        def shot(name, crop=None, **kwargs):
            save_screen(settled_screen(screen_file, **kwargs), os.path.join(folder, name), crop)

        def run(profile, ini, service_host, ready, steps):
            app = start_program(program, display, service_host, work, profile, ini)
            processes.append(app)
            wait_for_line(app.stdout, ready, 60)
            drain(app.stdout)
            pointer = Pointer(display)
            try:
                pointer.park()
                settled_screen(screen_file)
                pointer.activate()
                steps(pointer)
            finally:
                pointer.close()
            stop(app)
            processes.remove(app)

        def austin(pointer):
            shot("main-window.png", keep_blink=True)
            # The keyboard starts on the banner.
            card = focus_first_forecast_card(pointer, screen_file)
            # Qt shows a tool tip once the pointer has rested on the widget for a moment, in
            # the active window: a click on the card (which does nothing else) makes it so.
            pointer.click(centre(card))
            pointer.move((centre(card)[0] + 2, centre(card)[1]))
            time.sleep(1.5)
            shot("forecast-tooltip.png")
            pointer.park()
            time.sleep(1.0)
            pointer.key("Menu")
            pointer.key("a")  # "Weather alerts"
            shot("alert-page.png")
            follow_next_alert_link(pointer, screen_file)
            shot("alert-page-next.png")
            before = read_screen(screen_file)
            pointer.key("Menu")
            pointer.key("o")  # "Options..."
            time.sleep(2.0)
            # The dialog opens with the keyboard on its page list. Without a window manager
            # the keys go to the window under the pointer once the dialog has made a change
            # of its own: the pointer rests in the dialog, below the list.
            pages = focus_box(before, read_screen(screen_file))
            if pages is None:
                raise RuntimeError("the options dialog shows no focus on its page list")
            pointer.move((centre(pages)[0], pages[3] + 8))
            shot("options-location.png")
            for name in ("options-dialog.png", "options-sounds.png", "options-update.png",
                         "options-about.png"):
                pointer.key("Down")
                shot(name)
            pointer.key("Escape")

        def first_run(pointer):
            pointer.key("Return")  # on the banner
            time.sleep(2.0)
            pointer.key("Escape")  # refused once without a location, which the page says
            shot("first-run-close.png")

        def gauges(pointer):
            shot("gauges-east-wind.png", crop=(0, 40, 170, 540))

        def offline(pointer):
            shot("main-window-offline.png")

        run("config", INI, host, "Alert Update> completed", austin)
        run("first-run", None, host, "Ombrix init complete.", first_run)
        east_host = start_fixture(fixture, processes, east_wind_root(work))
        run("east-wind", INI, east_host, "Alert Update> completed", gauges)
        run("offline", INI, "127.0.0.1:%d" % closed_port(), "Ombrix init complete.", offline)
    finally:
        for process in reversed(processes):
            stop(process)
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
