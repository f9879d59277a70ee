"""The screen preview (-F4): in a window on a virtual X server, on the
terminal's alternate screen, and with nowhere to show it.

Needs the environment variable M8TOOL (the built program). The window tests
need Xvfb, xdotool and ImageMagick's import; they are skipped without them.
"""
import ctypes
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

M8TOOL = os.environ.get("M8TOOL", "m8tool")

# A generous bound on how long a step may take before the test gives up on
# it (a hung program must fail the test, not the whole run).
PATIENCE = 30.0


# --- M8 files -------------------------------------------------------------

def palette(seed=0):
    """256 distinct colours; entry 255 is (255, 128, 3) in every palette."""
    entries = [((n * 37 + seed) % 256, (255 - n + seed) % 256, (n * 91 + 17) % 256)
               for n in range(256)]
    entries[255] = (255, 128, 3)
    return bytes(b for e in entries for b in e)


def pattern(width, height, seed=0):
    """Pixels that differ from their neighbours and are never index 0."""
    return bytes((x * 7 + y * 13 + seed) % 255 + 1 for y in range(height) for x in range(width))


def m8_file(levels, pal):
    """An M8 file: the 1040-byte header, then the (width, height, pixels) levels."""
    widths, heights, offsets = [0] * 16, [0] * 16, [0] * 16
    at = 1040
    for i, (w, h, px) in enumerate(levels):
        widths[i], heights[i], offsets[i] = w, h, at
        at += len(px)
    head = struct.pack("<i32s16i16i16i32s768sIII", 2, b"pattern", *widths, *heights, *offsets,
                       b"", pal, 0, 0, 0)
    assert len(head) == 1040
    return head + b"".join(px for _, _, px in levels)


def m32_file(width, height, rgba):
    """An M32 file of one level: the 968-byte header, then the RGBA pixels."""
    widths, heights, offsets = [0] * 16, [0] * 16, [0] * 16
    widths[0], heights[0], offsets[0] = width, height, 968
    head = struct.pack("<i128s128s128s128s16I16I16I3i2fi128s5f2i80s", 4, b"pattern", b"", b"", b"",
                       *widths, *heights, *offsets, 0, 0, 0, 1.0, 1.0, 0, b"", 0, 0, 0, 0, 0, 0, 0, b"")
    assert len(head) == 968
    return head + rgba


def rgba_pattern(width, height):
    """Colours that differ from their neighbours, with every kind of alpha."""
    return bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 9 + y) % 256, (y * 5 + 40) % 256, (x * y + 7) % 256,
                           (0, 255, 128, 37)[(x + 2 * y) % 4]))


def composed_m32_screen(width, height, rgba):
    """The 320 x 200 screen of an M32 level: black around it, each pixel's
    colour laid over black by its alpha, in full 8-bit colour, placed as
    the M8 screen places its level."""
    top = round((200 - height) / 2)
    left = round((320 - width) / 2)
    screen = [(0, 0, 0)] * (320 * 200)
    for r in range(height):
        for c in range(width):
            p = rgba[4 * (r * width + c):4 * (r * width + c) + 4]
            screen[(top + 1 + r) * 320 + left + 1 + c] = tuple((p[k] * p[3] + 127) // 255 for k in range(3))
    return screen


# --- The screen as it must look ----------------------------------------------

def register_rgb(value):
    """A palette byte as the screen shows it: 6 bits, spread back over 0 to 255."""
    return round((value // 4) * 255 / 63)


def composed_screen(width, height, pixels, pal, k=1):
    """The 320 x 200 screen (k * 320 x k * 200 with k) as (r, g, b) tuples,
    row by row.

    Index 0 everywhere the level is not; the level centred with halves going
    to the even neighbour (Python's round), its first pixel one column right
    of and one row below the margins.
    """
    columns, rows = 320 * k, 200 * k
    colours = [tuple(register_rgb(pal[3 * n + c]) for c in range(3)) for n in range(256)]
    top = round((rows - height) / 2)
    left = round((columns - width) / 2)
    index = bytearray(columns * rows)
    for r in range(height):
        start = (top + 1 + r) * columns + left + 1
        index[start:start + width] = pixels[r * width:(r + 1) * width]
    return [colours[i] for i in index]


def scaled_rows(screen, scale, columns=320, rows=200):
    """The screen enlarged `scale` times, as raw RGB rows."""
    out = []
    for y in range(rows):
        row = b"".join(bytes(c) * scale for c in screen[y * columns:(y + 1) * columns])
        out.extend([row] * scale)
    return out


# --- Running the program -------------------------------------------------------

LEAK_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")


def program_env(**extra):
    """The environment without a desktop, plus `extra`.

    A build with the leak checker learns of the memory that the desktop's
    message-bus library keeps to the end (it is not the program's).
    """
    # Nor the program's own settings (M8TOOL_...) of whoever runs the tests.
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "NO_COLOR")
           and not (k.startswith("M8TOOL_") and k not in ("M8TOOL_RUNNER", "M8TOOL_FIXTURES", "M8TOOL_PNG", "M8TOOL_NATIVE"))}
    lsan = env.get("LSAN_OPTIONS", "")
    env["LSAN_OPTIONS"] = (lsan + ":" if lsan else "") + "suppressions=" + LEAK_SUPPRESSIONS
    env.update(extra)
    return env


class InDirectory(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="m8tool-preview-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)


class PtyRun:
    """m8tool on a pseudo-terminal of the given size."""

    def __init__(self, args, cwd, rows, columns, env):
        self.output = b""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.chdir(cwd)
                os.execve(M8TOOL, [M8TOOL, *args], env)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None

    def read_until(self, done):
        """Reads until done(output) holds; False when the program ended or stalled first."""
        deadline = time.monotonic() + PATIENCE
        while not done(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # the program has ended and closed the terminal
                return False
            if not chunk:
                return False
            self.output += chunk
        return True

    def send(self, data):
        os.write(self.fd, data)

    def finish(self):
        self.read_until(lambda _: False)
        deadline = time.monotonic() + PATIENCE
        while self.status is None and time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
            else:
                time.sleep(0.05)
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        return self.status

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass


def plain(terminal_bytes):
    """Terminal output without its control sequences."""
    text = terminal_bytes.decode("utf-8", "replace").replace("\r", "")
    return re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|[78])", "", text)


def play_frame(frame):
    """The cells a half-block frame paints: {(row, column): (fg, bg)}, from 1."""
    cells = {}
    row = col = 1
    fg = bg = None
    text = frame.decode("utf-8")
    for m in re.finditer(r"\x1b\[([0-9;?]*)([A-Za-z])|(▀)|([\s\S])", text):
        args, op, block, other = m.groups()
        if block:
            cells[(row, col)] = (fg, bg)
            col += 1
        elif op == "H":
            row, col = (int(v) for v in args.split(";")) if args else (1, 1)
        elif op == "m":
            n = [int(v) for v in args.split(";")] if args else [0]
            k = 0
            while k < len(n):
                if n[k] == 0:
                    fg = bg = None
                elif n[k] == 49:
                    bg = None
                elif n[k] in (38, 48) and n[k + 1] == 2:
                    colour = tuple(n[k + 2:k + 5])
                    if n[k] == 38:
                        fg = colour
                    else:
                        bg = colour
                    k += 4
                k += 1
        elif other is not None:
            raise AssertionError(f"unexpected text in the frame: {other!r}")
    return cells


class TerminalPreview(InDirectory):
    """No display but a terminal: the picture on the alternate screen."""

    def setUp(self):
        super().setUp()
        self.pixels = pattern(64, 64)
        self.pal = palette()
        self.write("pattern.m8", m8_file([(64, 64, self.pixels)], self.pal))

    def run_preview(self, rows, columns, *options, env=None):
        """Runs the preview on a terminal of rows x columns, presses a key once
        the picture is up; gives the exit status, the output, and how much of
        it came before the key."""
        run = PtyRun(["-F4", *options, "pattern.m8"], self.dir, rows, columns,
                     program_env(TERM="xterm-256color", **(env or {})))
        self.addCleanup(run.kill)

        def frame_complete(out):
            at = out.find(b"\x1b[?1049h")
            return at >= 0 and out.endswith(b"\x1b[0m") and out.count("▀".encode(), at) > 0

        self.assertTrue(run.read_until(frame_complete), "no picture on the alternate screen:\n"
                        + run.output.decode("utf-8", "replace"))
        before = len(run.output)
        run.send(b"x")
        status = run.finish()
        return status, run.output, before

    def test_full_size_picture_then_back_to_the_main_screen(self):
        status, out, shown = self.run_preview(100, 320)
        self.assertEqual(status, 0, out.decode("utf-8", "replace"))
        enter = out.index(b"\x1b[?1049h")
        leave = out.index(b"\x1b[?1049l")
        self.assertLess(enter, shown)
        self.assertGreaterEqual(leave, shown, "left the alternate screen before the key")
        self.assertEqual(out.count(b"\x1b[?1049h"), 1)
        self.assertEqual(out.count(b"\x1b[?1049l"), 1)

        # The caption is on the main screen, its line ended, before the picture.
        self.assertTrue(plain(out[:enter]).endswith("Output filename........ *** Screen ***\n"),
                        plain(out[:enter])[-200:])
        # The picture: a terminal of 320 x 100 cells shows every pixel of the screen.
        cells = play_frame(out[enter:leave])
        screen = composed_screen(64, 64, self.pixels, self.pal)
        self.assertEqual(len(cells), 320 * 100)
        for (row, col), (fg, bg) in cells.items():
            upper = screen[(2 * row - 2) * 320 + col - 1]
            lower = screen[(2 * row - 1) * 320 + col - 1]
            if (fg, bg) != (upper, lower):
                self.fail(f"cell {row},{col} shows {fg}/{bg}, the screen has {upper}/{lower}")

        # Back on the main screen the batch carries on and finishes.
        after = out[leave:]
        self.assertIn("Finished", plain(after))
        self.assertNotIn(b"\x1b[2J", after, "the main screen was cleared")
        self.assertNotIn(b"\x1b[H", after, "the cursor was sent home")

    def test_small_terminal_gets_the_picture_scaled_down(self):
        status, out, _ = self.run_preview(24, 80)
        self.assertEqual(status, 0, out.decode("utf-8", "replace"))
        enter = out.index(b"\x1b[?1049h")
        leave = out.index(b"\x1b[?1049l")
        cells = play_frame(out[enter:leave])
        self.assertTrue(cells)
        self.assertTrue(all(1 <= r <= 24 and 1 <= c <= 80 for r, c in cells), sorted(cells)[-1])
        # 320 x 200 in 80 x 48 pixels: 76 x 48, 24 rows of 76 cells.
        self.assertEqual(len(cells), 76 * 24)
        # The centre of the screen is the level's: a colour of its palette, not index 0.
        background = composed_screen(64, 64, self.pixels, self.pal)[0]
        self.assertNotEqual(cells[(12, 40)][0], background)
        self.assertEqual(cells[(1, 3)][0], background)
        self.assertIn("Finished", plain(out[leave:]))

    def test_unreachable_display_falls_back_to_the_terminal(self):
        status, out, shown = self.run_preview(24, 80, env={"DISPLAY": ":32000"})
        self.assertEqual(status, 0, out.decode("utf-8", "replace"))
        self.assertLess(out.index(b"\x1b[?1049h"), shown)
        self.assertGreaterEqual(out.index(b"\x1b[?1049l"), shown)
        self.assertIn("Finished", plain(out))

    def test_a_level_of_256_x_256_is_scaled_down_to_the_terminal(self):
        pixels = pattern(256, 256, 4)
        self.write("pattern.m8", m8_file([(256, 256, pixels)], self.pal))
        status, out, _ = self.run_preview(24, 80)
        self.assertEqual(status, 0, out.decode("utf-8", "replace"))
        enter = out.index(b"\x1b[?1049h")
        leave = out.index(b"\x1b[?1049l")
        cells = play_frame(out[enter:leave])
        # The 640 x 400 screen in 80 x 48 pixels: 76 x 48, 24 rows of 76 cells.
        self.assertEqual(len(cells), 76 * 24)
        screen = composed_screen(256, 256, pixels, self.pal, k=2)
        self.assertNotEqual(cells[(12, 40)][0], screen[0])  # the level, not the margin
        self.assertEqual(cells[(1, 3)][0], screen[0])
        self.assertIn("Output filename........ *** Screen ***", plain(out[:enter]))

    def test_scrolling_band_is_set_afterwards_even_with_whole_screen_scrolling(self):
        for options in ([], ["-X"]):
            with self.subTest(options=options):
                status, out, _ = self.run_preview(30, 100, *options)
                self.assertEqual(status, 0, out.decode("utf-8", "replace"))
                after = out[out.index(b"\x1b[?1049l"):]
                self.assertIn(b"\x1b[4;29r", after)


class NoDisplay(InDirectory):
    """Neither a display nor a terminal: an error, and the batch goes on."""

    def run_tool(self, *args):
        proc = subprocess.run([M8TOOL, *args], cwd=self.dir, env=program_env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=PATIENCE)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def test_each_file_says_there_is_no_display(self):
        self.write("one.m8", m8_file([(64, 64, pattern(64, 64))], palette()))
        self.write("two.m8", m8_file([(32, 16, pattern(32, 16))], palette(5)))
        status, out = self.run_tool("-F4", "*.m8")
        self.assertEqual(status, 1, out)  # nothing was shown: a failure
        self.assertEqual(out.count("Output filename........ Error\n"
                                   "│ \n"
                                   "│ No display for the screen preview.\n"
                                   "│ \n"), 2, out)
        self.assertNotIn("*** Screen ***", out)
        self.assertIn("Finished", out)

    def test_a_level_larger_than_the_screen_says_why_it_is_not_shown(self):
        # No longer refused for its size: shown on a larger screen where there is one.
        self.write("big.m8", m8_file([(320, 200, bytes(320 * 200))], palette()))
        self.write("wide.m8", m8_file([(256, 256, bytes(256 * 256))], palette()))
        status, out = self.run_tool("-F4", "*.m8")
        self.assertEqual(status, 1, out)  # nothing shown: a failure
        self.assertEqual(out.count("Output filename........ Error\n"
                                   "│ \n"
                                   "│ No display for the screen preview.\n"
                                   "│ \n"), 2, out)
        self.assertIn("Not converted: 2\n  big.m8: No display for the screen preview.\n", out)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(display, window):
    """Asks a window to close, as a window manager's close button does."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError("cannot open the display " + display)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool") and shutil.which("import"),
                     "needs Xvfb, xdotool and ImageMagick's import")
class WindowPreview(InDirectory):
    """A display: the screen in a window of its own, scaled up."""

    WIDTH, HEIGHT = 1280, 1024

    @classmethod
    def setUpClass(cls):
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{cls.WIDTH}x{cls.HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        ready, _, _ = select.select([read_end], [], [], PATIENCE)
        while ready and not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            cls.xvfb.kill()
            cls.xvfb.wait()
            raise unittest.SkipTest("Xvfb did not start")
        cls.display = ":" + number.decode().strip()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait()

    def x(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(list(args), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=PATIENCE, check=False)

    def start(self, *args):
        proc = subprocess.Popen([M8TOOL, *args], cwd=self.dir,
                                env=program_env(DISPLAY=self.display),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

        def stop():
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
        self.addCleanup(stop)
        return proc

    def wait_for_window(self, proc, not_titled=()):
        """The visible window of the program (a Popen or a PtyRun), once it is
        up: one whose title names none of `not_titled`."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            if isinstance(proc, subprocess.Popen) and proc.poll() is not None:
                out, err = proc.communicate()
                self.fail("the program ended without a window:\n" + out.decode("utf-8", "replace")
                          + err.decode("utf-8", "replace"))
            found = self.x("xdotool", "search", "--onlyvisible", "--pid", str(proc.pid))
            for window in (int(w) for w in found.stdout.split()):
                title = self.title(window).lower()
                if title and not any(name in title for name in not_titled):
                    return window
            time.sleep(0.1)
        self.fail("no window appeared")

    def geometry(self, window):
        text = self.x("xdotool", "getwindowgeometry", "--shell", str(window)).stdout.decode()
        values = dict(line.split("=", 1) for line in text.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def title(self, window):
        return self.x("xdotool", "getwindowname", str(window)).stdout.decode().strip()

    def screenshot(self):
        shot = self.x("import", "-window", "root", "-depth", "8", "rgb:-").stdout
        self.assertEqual(len(shot), self.WIDTH * self.HEIGHT * 3)
        return shot

    def assert_shows(self, window, screen, columns=320, rows=200, scale=4):
        """The window shows the screen, each pixel a square of a whole scale
        (for 320 x 200 on 1280 x 1024, the largest whole factor is 4)."""
        x, y, width, height = self.geometry(window)
        self.assertEqual((width, height), (columns * scale, rows * scale))
        self.assertTrue(0 <= x and x + width <= self.WIDTH and 0 <= y and y + height <= self.HEIGHT)
        want = scaled_rows(screen, scale, columns, rows)
        deadline = time.monotonic() + PATIENCE
        while True:
            shot = self.screenshot()
            stride = self.WIDTH * 3
            got = [shot[(y + r) * stride + x * 3:(y + r) * stride + (x + width) * 3]
                   for r in range(height)]
            bad = next((r for r in range(height) if got[r] != want[r]), None)
            if bad is None:
                return
            if time.monotonic() > deadline:  # drawing may lag the window's appearance
                col = next(c for c in range(width)
                           if got[bad][3 * c:3 * c + 3] != want[bad][3 * c:3 * c + 3])
                seen = tuple(got[bad][3 * col:3 * col + 3])
                wanted = tuple(want[bad][3 * col:3 * col + 3])
                self.fail(f"window pixel ({col},{bad}) is {seen}, "
                          f"screen pixel ({col // scale},{bad // scale}) is {wanted}")
            time.sleep(0.2)

    def assert_still_waiting(self, proc, window):
        """The program still waits after the window has had a moment to take
        anything that was on its way to it."""
        for _ in range(5):
            self.assertTrue(self.title(window), "the window is gone")
            time.sleep(0.1)
            self.assertIsNone(proc.poll(), "the preview did not wait for a key")

    def press_key(self, window):
        self.x("xdotool", "windowfocus", "--sync", str(window), "key", "space")

    def finished(self, proc):
        out, err = proc.communicate(timeout=PATIENCE)
        text = out.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, text + err.decode("utf-8", "replace"))
        self.assertIn("Finished", text)
        return text

    def test_window_shows_the_level_until_a_key_is_pressed(self):
        pixels = pattern(64, 64)
        pal = palette()
        self.write("pattern.m8", m8_file([(64, 64, pixels), (32, 32, pattern(32, 32, 3))], pal))
        proc = self.start("-F4", "pattern.m8")
        window = self.wait_for_window(proc)
        self.assertIn("pattern.m8", self.title(window).lower())
        self.assert_shows(window, composed_screen(64, 64, pixels, pal))
        self.assertIsNone(proc.poll(), "the program did not wait for a key")
        self.press_key(window)
        out = self.finished(proc)
        self.assertIn("Output filename........ *** Screen ***\n", out)

    def test_every_file_of_the_batch_in_turn_with_its_own_palette(self):
        # -P2 changes nothing: the stored indices with the file's own palette.
        files = {
            "first.m8": (319, 199, pattern(319, 199, 1), palette(0)),
            "second.m8": (10, 197, pattern(10, 197, 2), palette(99)),
        }
        for name, (w, h, px, pal) in files.items():
            self.write(name, m8_file([(w, h, px)], pal))
        proc = self.start("-F4", "-P2", "*.m8")
        seen = []
        for _ in files:
            window = self.wait_for_window(proc, not_titled=seen)
            name = self.title(window).lower()
            match = [n for n in files if n in name]
            self.assertEqual(len(match), 1, name)
            w, h, px, pal = files[match[0]]
            self.assert_shows(window, composed_screen(w, h, px, pal))
            seen.append(match[0])
            self.press_key(window)
        self.assertEqual(sorted(seen), sorted(files))
        out = self.finished(proc)
        self.assertEqual(out.count("*** Screen ***"), 2)

    def test_closing_the_window_counts_as_a_key(self):
        # The next file's window waits for a key of its own: the closing of
        # the one before is not taken for it.
        files = {"a.m8": (64, 64, pattern(64, 64), palette()),
                 "b.m8": (32, 32, pattern(32, 32, 4), palette(1))}
        for name, (w, h, px, pal) in files.items():
            self.write(name, m8_file([(w, h, px)], pal))
        proc = self.start("-F4", "*.m8")
        first = self.wait_for_window(proc)
        first_name = self.title(first).lower()
        close_window(self.display, first)
        window = self.wait_for_window(proc, not_titled=[first_name])
        name = next(n for n in files if n in self.title(window).lower())
        w, h, px, pal = files[name]
        self.assert_shows(window, composed_screen(w, h, px, pal))
        self.assert_still_waiting(proc, window)
        close_window(self.display, window)
        out = self.finished(proc)
        self.assertEqual(out.count("*** Screen ***"), 2)

    def test_terminal_is_left_alone_while_the_window_shows(self):
        pixels = pattern(64, 64)
        pal = palette()
        self.write("pattern.m8", m8_file([(64, 64, pixels)], pal))
        run = PtyRun(["-F4", "pattern.m8"], self.dir, 25, 80,
                     program_env(TERM="xterm-256color", DISPLAY=self.display))
        self.addCleanup(run.kill)
        self.assertTrue(run.read_until(lambda out: b"Screen" in out and out.endswith(b"\n")),
                        run.output.decode("utf-8", "replace"))
        window = self.wait_for_window(run)
        self.assert_shows(window, composed_screen(64, 64, pixels, pal))
        shown = len(run.output)
        self.press_key(window)
        self.assertEqual(run.finish(), 0, run.output.decode("utf-8", "replace"))
        self.assertNotIn(b"\x1b[?1049h", run.output)
        self.assertTrue(plain(run.output[:shown]).endswith("*** Screen ***\n"))
        self.assertIn("Finished", plain(run.output[shown:]))

    def test_level_at_the_ratio_asked_for(self):
        pal = palette(7)
        small = pattern(32, 16, 9)
        self.write("pattern.m8", m8_file([(64, 32, pattern(64, 32)), (32, 16, small)], pal))
        proc = self.start("-F4", "-R2", "pattern.m8")
        window = self.wait_for_window(proc)
        self.assert_shows(window, composed_screen(32, 16, small, pal))
        self.press_key(window)
        self.finished(proc)

    def test_a_level_of_256_x_256_on_a_screen_of_640_x_400(self):
        pixels = pattern(256, 256, 5)
        pal = palette(3)
        self.write("wall.m8", m8_file([(256, 256, pixels), (128, 128, pattern(128, 128))], pal))
        proc = self.start("-F4", "wall.m8")
        window = self.wait_for_window(proc)
        # The smallest k * 320 x k * 200 screen the level fits is 640 x 400, the margins of the
        # 320 x 200 rule on it, twice its size on 1280 x 1024 (the largest whole factor).
        self.assert_shows(window, composed_screen(256, 256, pixels, pal, k=2), 640, 400, 2)
        self.assertIsNone(proc.poll(), "the program did not wait for a key")
        self.press_key(window)
        out = self.finished(proc)
        self.assertIn("Output filename........ *** Screen ***\n", out)

    def test_a_screen_larger_than_the_desktop_is_reduced_to_fit(self):
        # 1300 columns: the screen of 5 x 320 = 1600 by 1000, reduced to 1280 x 800.
        pixels = pattern(1300, 16, 2)
        pal = palette(1)
        self.write("long.m8", m8_file([(1300, 16, pixels)], pal))
        proc = self.start("-F4", "long.m8")
        window = self.wait_for_window(proc)
        x, y, width, height = self.geometry(window)
        self.assertEqual((width, height), (1280, 800))
        screen = composed_screen(1300, 16, pixels, pal, k=5)
        shot = self.screenshot()
        # Each window pixel the mean of the 1.25 x 1.25 screen pixels under it: 5 window pixels
        # are 4 screen pixels, so pixel 5i + j takes screen pixels of whole blocks.
        def mean(wx, wy):
            x0, x1 = wx * 1600 // 1280, max(wx * 1600 // 1280 + 1, (wx + 1) * 1600 // 1280)
            y0, y1 = wy * 1000 // 800, max(wy * 1000 // 800 + 1, (wy + 1) * 1000 // 800)
            cells = [screen[sy * 1600 + sx] for sy in range(y0, y1) for sx in range(x0, x1)]
            n = len(cells)
            return tuple((sum(c[i] for c in cells) + n // 2) // n for i in range(3))
        deadline = time.monotonic() + PATIENCE
        samples = [(wx, wy) for wy in range(396, 405) for wx in range(0, 1280, 7)]
        while True:
            shot = self.screenshot()
            bad = [(wx, wy) for wx, wy in samples
                   if tuple(shot[((y + wy) * self.WIDTH + x + wx) * 3:((y + wy) * self.WIDTH + x + wx) * 3 + 3])
                   != mean(wx, wy)]
            if not bad or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(bad, [])
        self.press_key(window)
        self.finished(proc)

    def test_sdl_is_loaded_only_for_a_window_and_without_it_the_terminal_shows_the_level(self):
        with open(M8TOOL, "rb") as f:
            if f.read(4) != b"\x7fELF":
                self.skipTest("not an ELF program")
        needed = subprocess.run(["readelf", "-d", M8TOOL], stdout=subprocess.PIPE, check=True).stdout
        self.assertIn(b"(NEEDED)", needed)
        self.assertNotIn(b"libSDL2", needed)  # not loaded at start: a run without a window never loads it
        # A library of that name without SDL's functions stands for a system without SDL2.
        cc = shutil.which("cc") or shutil.which("gcc")
        if cc is None:
            self.skipTest("no C compiler to make a stand-in library")
        fake = os.path.join(self.dir, "lib")
        os.mkdir(fake)
        with open(os.path.join(fake, "empty.c"), "w") as f:
            f.write("int m8tool_stand_in;\n")
        subprocess.run([cc, "-shared", "-fPIC", "-o", os.path.join(fake, "libSDL2-2.0.so.0"),
                        os.path.join(fake, "empty.c")], check=True)
        pixels = pattern(64, 64)
        self.write("pattern.m8", m8_file([(64, 64, pixels)], palette()))
        run = PtyRun(["-F4", "pattern.m8"], self.dir, 24, 80,
                     program_env(TERM="xterm-256color", DISPLAY=self.display, LD_LIBRARY_PATH=fake))
        self.addCleanup(run.kill)
        self.assertTrue(run.read_until(lambda out: b"\x1b[?1049h" in out and out.endswith(b"\x1b[0m")),
                        run.output.decode("utf-8", "replace"))
        found = self.x("xdotool", "search", "--onlyvisible", "--pid", str(run.pid))
        self.assertEqual(found.stdout.split(), [])  # no window
        run.send(b"x")
        self.assertEqual(run.finish(), 0, run.output.decode("utf-8", "replace"))
        self.assertIn("*** Screen ***", plain(run.output))

    def test_m32_level_in_true_colour_over_black(self):
        rgba = rgba_pattern(61, 47)
        self.write("skin.m32", m32_file(61, 47, rgba))
        proc = self.start("-F4", "skin.m32")
        window = self.wait_for_window(proc)
        self.assertIn("skin.m32", self.title(window).lower())
        self.assert_shows(window, composed_m32_screen(61, 47, rgba))
        self.assertIsNone(proc.poll(), "the program did not wait for a key")
        self.press_key(window)
        out = self.finished(proc)
        self.assertIn("Output filename........ *** Screen ***\n", out)


if __name__ == "__main__":
    unittest.main()
