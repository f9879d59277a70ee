"""The Windows build under Wine: folders cut at "\\" and "C:", names beyond
the ANSI code page, hidden and system files, Ctrl-C, the preview window, and
the console window a double-click or a drop opens."""
import glob
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from m8test import M8TOOL, RUNNER, ProgramTest, gray_palette, m8_bytes, mip_chain, pattern, under_wine

UNDER_WINE = under_wine()


def wine(*args, cwd):
    return subprocess.run([*RUNNER, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


@unittest.skipUnless(UNDER_WINE, "needs the Windows m8tool.exe run with M8TOOL_RUNNER=wine")
class WindowsPaths(ProgramTest):
    def test_backslashes_separate_folders(self):
        self.write("sub/wall.m8", m8_bytes(mip_chain(16, 16)))
        self.write("sub/deeper/brick.m8", m8_bytes(mip_chain(8, 8)))
        status, out = self.run_tool("-F1", "sub\\*.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Cheking WALL.M8.......... Ok (8 bpp)", out)
        self.assertIn("├─── Output filename........ WALL.BMP", out)
        self.assertEqual(sorted(os.listdir(self.path("sub"))), sorted(["deeper", "wall.bmp", "wall.m8"]))

        status, out = self.run_tool("-F2", "sub/deeper\\b*.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("├─── Output filename........ BRICK.TGA", out)
        self.assertEqual(sorted(os.listdir(self.path("sub/deeper"))), sorted(["brick.m8", "brick.tga"]))
        self.assertEqual(sorted(os.listdir(self.dir)), ["sub"])

    def test_a_drive_without_a_folder_is_that_drive_s_current_folder(self):
        # "C:NAME" names a file in the current folder of drive C (its root
        # here), not in the current folder, which is on drive Z.
        prefix = os.environ.get("WINEPREFIX")
        if not prefix:
            self.skipTest("WINEPREFIX is not set")
        drive_c = os.path.join(prefix, "drive_c")
        stem = f"m8tool-test-{os.getpid()}-{random.randrange(1 << 30)}"
        source = os.path.join(drive_c, stem + ".m8")
        with open(source, "wb") as f:
            f.write(m8_bytes(mip_chain(8, 8)))
        self.addCleanup(lambda: [os.remove(p) for p in glob.glob(os.path.join(drive_c, stem + ".*"))])
        status, out = self.run_tool("-F1", f"C:{stem}*.m8")
        self.assertEqual(status, 0, out)
        self.assertIn(f"├─── Output filename........ {stem.upper()}.BMP", out)
        self.assertTrue(os.path.exists(os.path.join(drive_c, stem + ".bmp")), out)
        self.assertEqual(os.listdir(self.dir), [])

    def test_names_beyond_the_ansi_code_page(self):
        name = "\u65e5\u672c \u00e9t\u00e9 \U0001f600"
        self.write(name + ".m8", m8_bytes(mip_chain(8, 8)))
        status, out = self.run_tool("-F1", name + ".m8")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Cheking \u65e5\u672c \u00e9T\u00e9 \U0001f600.M8", out)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([name + ".bmp", name + ".m8"]))

        status, out = self.run_tool("-F1", "*t\u00e9 ?.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("Ok (1 file)", out)

    def test_hidden_and_system_files_are_left_out(self):
        for name in ("a.m8", "hidden.m8", "system.m8"):
            self.write(name, m8_bytes(mip_chain(8, 8)))
        self.assertEqual(wine("attrib", "+h", "hidden.m8", cwd=self.dir).returncode, 0)
        self.assertEqual(wine("attrib", "+s", "system.m8", cwd=self.dir).returncode, 0)
        status, out = self.run_tool("-F1", "*.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("┌─ Reading file directory... Ok (1 file)", out)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["a.bmp", "a.m8", "hidden.m8", "system.m8"]))

    def test_names_windows_keeps_for_itself_are_refused_by_name(self):
        # Such names come from shares and other systems (here: Wine's view of
        # Linux files); opened by name they would reach a device or another file.
        for name in ("aux.m8", "Com1.m8", "x.m8.", "blank.m8 ", "wall.m8", "sub/nul/a.m8", "sub/dots./b.m8",
                     "sub/ok.m8"):
            self.write(name, m8_bytes(mip_chain(8, 8)))
        status, out = self.run_tool("-F1", "-L", "*")
        self.assertEqual(status, 1, out)
        for name, says in (("aux.m8", '"aux.m8" is a device\'s name on Windows'),
                           ("Com1.m8", '"Com1.m8" is a device\'s name on Windows'),
                           ("x.m8.", '"x.m8." ends in a dot, which Windows drops'),
                           ("blank.m8 ", '"blank.m8 " ends in a blank, which Windows drops')):
            self.assertIn("├─ Reading folder........... Error\n│\n│ File " + name + " is refused: " + says + ".\n", out)
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn('   Refused file aux.m8 ("aux.m8" is a device\'s name on Windows)', log)
        self.assertIn("├─ Cheking WALL.M8.......... Ok (8 bpp)", out)

        status, out = self.run_tool("-F1", "-S", "sub/*.m8")
        self.assertEqual(status, 1, out)
        self.assertIn('│ Folder sub/nul is refused: "nul" is a device\'s name on Windows.\n', out)
        self.assertIn('│ Folder sub/dots. is refused: "dots." ends in a dot, which Windows drops.\n', out)
        self.assertIn("├─ Cheking OK.M8............ Ok (8 bpp)", out)
        self.assertEqual(sorted(os.listdir(self.path("sub/nul"))), ["a.m8"])

    def test_an_output_folder_windows_keeps_for_itself_is_refused(self):
        self.write("wall.m8", m8_bytes(mip_chain(8, 8)))
        for folder, says in (("con", '"con" is a device\'s name on Windows'),
                             ("out\\LPT1.x\\y", '"LPT1.x" is a device\'s name on Windows'),
                             ("C:out.", '"out." ends in a dot, which Windows drops')):
            status, out = self.run_tool("-F1", "-O" + folder, "wall.m8")
            self.assertEqual(status, 1, out)
            self.assertIn("Aborted: The output folder " + folder + " is refused: " + says + ".", out)
        self.assertEqual(os.listdir(self.dir), ["wall.m8"])
        status, out = self.run_tool("-F1", "-Oconsole", "wall.m8")
        self.assertEqual(status, 0, out)

    def test_a_read_only_file_is_listed(self):
        self.write("ro.m8", m8_bytes(mip_chain(8, 8)))
        self.assertEqual(wine("attrib", "+r", "ro.m8", cwd=self.dir).returncode, 0)
        status, out = self.run_tool("-F1", "*.M8")
        self.assertEqual(status, 0, out)
        self.assertIn("Ok (1 file)", out)
        self.assertIn("ro.bmp", os.listdir(self.dir))


@unittest.skipUnless(UNDER_WINE, "needs the Windows m8tool.exe run with M8TOOL_RUNNER=wine")
class WindowsCtrlC(ProgramTest):
    def test_ctrl_c_removes_the_temporary_file_and_exits_130(self):
        # Wine turns SIGINT into the console's Ctrl-C event.
        w = h = 8192
        self.write("big.m8", m8_bytes([(w, h, bytes(range(256)) * (w * h // 256))]))
        temps = os.path.join(self.dir, ".m8tool-*.tmp")
        for attempt in range(5):
            proc = subprocess.Popen([*RUNNER, M8TOOL, "-F1", "-P2", "big.m8"], cwd=self.dir,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            caught = False
            deadline = time.time() + 60
            while proc.poll() is None and time.time() < deadline:
                if glob.glob(temps):
                    # Held while the output is being written, so that the
                    # signal comes in mid-conversion for certain.
                    proc.send_signal(signal.SIGSTOP)
                    if glob.glob(temps):
                        proc.send_signal(signal.SIGINT)
                        proc.send_signal(signal.SIGCONT)
                        caught = True
                        break
                    proc.send_signal(signal.SIGCONT)
                time.sleep(0.0005)
            out, _ = proc.communicate(timeout=60)
            if caught:
                break
            for leftover in os.listdir(self.dir):
                if leftover != "big.m8":
                    os.remove(self.path(leftover))
        else:
            self.skipTest("the conversion always finished before it could be interrupted")
        # Not caught (the conversion ran on to its end) is a failure.
        self.assertEqual(proc.returncode, 130, out[-300:])
        self.assertTrue(out.endswith(b"\n"), out[-40:])
        # The report ends with a line of its own: stopped, and how many files were done.
        self.assertTrue(out.endswith(b"\nStopped: 0 of 1 files done.\n"), out[-80:])
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.m8"])  # nothing partial left


PROMPT = "Press any key to close this window."
# m8tool_console_host.exe (tests/windows/console_host.cpp), built beside m8tool.exe.
CONSOLE_HOST = os.path.join(os.path.dirname(M8TOOL), "m8tool_console_host.exe")


def windows_path(path):
    """A Linux path as the Windows program sees it (Wine's drive Z is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def console_text(screen):
    """A console's text as one line, without escape sequences: Wine's console
    without a window keeps them as text, and cuts lines at its width."""
    return re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|[78])", "", "".join(screen.splitlines())).rstrip()


@unittest.skipUnless(UNDER_WINE and os.path.exists(CONSOLE_HOST),
                     "needs m8tool.exe under Wine and m8tool_console_host.exe beside it")
class WindowsConsoleWindow(ProgramTest):
    """Started by a double-click or with files dropped on it, m8tool is alone
    on a console that closes when it ends: it waits for a key there, and
    nowhere else."""

    def host(self, *command, after=None, after_seconds=None, pipes=False, key_first=False):
        wait = ["--after", after] if after else ["--after-seconds", str(after_seconds or 0)]
        wait += (["--pipes"] if pipes else []) + (["--key-first"] if key_first else [])
        proc = subprocess.run([*RUNNER, CONSOLE_HOST, *wait, "--timeout", "90", "--", *command], cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=180)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        head, _, screen = out.partition("screen:\n")
        fields = dict(line.split(": ", 1) for line in head.splitlines())
        return fields["exit"], fields["waited"], console_text(screen)

    def test_files_dropped_on_it_leave_the_report_until_a_key_is_pressed(self):
        self.write("brick.m8", m8_bytes(mip_chain(32, 32)))
        status, waited, screen = self.host(windows_path(M8TOOL), "-F5", windows_path(self.path("brick.m8")),
                                           after=self.path("brick.png"))
        self.assertEqual((status, waited), ("0", "yes"), screen)
        self.assertIn("BRICK.PNG", screen)
        self.assertIn("Finished.", screen)
        self.assertTrue(screen.endswith(PROMPT), screen)  # below the whole report

    def test_a_key_pressed_during_the_run_does_not_close_the_window(self):
        # The first file's output is there while the second, a large one of
        # noise (a second or more of PNG compression), is still being
        # converted: the key comes long before the question.
        self.write("a.m8", m8_bytes(mip_chain(8, 8)))
        w = h = 8192
        noise = random.Random(1).randbytes(65536)
        self.write("b.m8", m8_bytes([(w, h, noise * (w * h // len(noise)))]))
        status, waited, screen = self.host(windows_path(M8TOOL), "-F5", windows_path(self.path("a.m8")),
                                           windows_path(self.path("b.m8")), after=self.path("a.png"),
                                           key_first=True)
        self.assertEqual((status, waited), ("0", "yes"), screen)
        self.assertIn("B.PNG", screen)

    def test_a_double_click_leaves_the_usage_screen_until_a_key_is_pressed(self):
        status, waited, screen = self.host(windows_path(M8TOOL), after_seconds=5)
        self.assertEqual((status, waited), ("0", "yes"), screen)
        self.assertIn("Usage", screen)
        self.assertIn(PROMPT, screen)

    def test_a_refused_run_waits_too(self):
        # Nothing to convert: the reason stays on screen.
        status, waited, screen = self.host(windows_path(M8TOOL), windows_path(self.path("none.m8")),
                                           after_seconds=5)
        self.assertEqual((status, waited), ("1", "yes"), screen)
        self.assertIn("No file found", screen)

    def test_from_cmd_it_never_waits(self):
        # cmd.exe shares the console: the window is the user's, and stays.
        self.write("brick.m8", m8_bytes(mip_chain(16, 16)))
        status, waited, screen = self.host("cmd", "/c", windows_path(M8TOOL), "-F1", "brick.m8",
                                           after=self.path("brick.bmp"))
        self.assertEqual((status, waited), ("0", "no"), screen)
        self.assertNotIn(PROMPT, screen)
        self.assertTrue(os.path.exists(self.path("brick.bmp")))

    def test_on_a_console_of_its_own_with_pipes_it_never_waits(self):
        # As a program that runs it on a new console and reads its output does.
        self.write("brick.m8", m8_bytes(mip_chain(16, 16)))
        status, waited, out = self.host(windows_path(M8TOOL), "-F1", "brick.m8", pipes=True)
        self.assertEqual((status, waited), ("0", "no"), out)
        self.assertIn("Finished.", out)
        self.assertNotIn(PROMPT, out)

    def test_in_pipes_it_never_waits(self):
        self.write("brick.m8", m8_bytes(mip_chain(16, 16)))
        for args in (("-F1", "brick.m8"), (), ("--help",)):
            status, out = self.run_tool(*args)
            self.assertNotIn(PROMPT, out, args)
        # Standard input alone a console's would not do either: here it is a
        # pipe that stays open, so a wait would never end.
        proc = subprocess.Popen([*RUNNER, M8TOOL, "-F1", "brick.m8"], cwd=self.dir, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, _ = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 0)
        self.assertNotIn(PROMPT.encode(), out)

    def test_slash_question_mark_is_help(self):
        _, helped = self.run_tool("--help")
        status, out = self.run_tool("/?")
        self.assertEqual(status, 0, out)
        self.assertEqual(out, helped)
        self.assertIn(" More:    -Mx = MipMap Kind", out)


def register_rgb(value):
    """A palette byte as the 6-bit screen shows it, back on the 8-bit scale."""
    return ((value // 4) * 255 + 31) // 63


@unittest.skipUnless(UNDER_WINE, "needs the Windows m8tool.exe run with M8TOOL_RUNNER=wine")
class WindowsPreview(ProgramTest):
    def setUp(self):
        super().setUp()
        self.write("brick.m8", m8_bytes(mip_chain(64, 64)))

    def env_without_display(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "NO_COLOR"):
            env.pop(name, None)
        return env

    def test_without_a_display_no_window_is_waited_for(self):
        proc = subprocess.run([*RUNNER, M8TOOL, "-F4", "brick.m8"], cwd=self.dir, env=self.env_without_display(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        out = proc.stdout.decode("utf-8", "replace")
        self.assertIn("├─── Output filename........ Error", out)
        self.assertIn("│ No display for the screen preview.", out)
        self.assertIn("└─ Finished.", out)

    @unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool") and shutil.which("import"),
                         "needs Xvfb, xdotool and ImageMagick's import")
    def test_window_shows_the_screen_scaled_until_a_key_is_pressed(self):
        from PIL import Image
        import io
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1300x1100x24",
                                 "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        env = self.env_without_display()
        env["DISPLAY"] = ":" + number.decode().strip()
        # Wine draws a session's windows on the display its first program
        # found: this one gets a session (and prefix) of its own.
        prefix = tempfile.mkdtemp(prefix="m8tool-wine-")
        self.addCleanup(shutil.rmtree, prefix, True)
        env["WINEPREFIX"] = prefix
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        subprocess.run([*RUNNER, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        proc = subprocess.Popen([*RUNNER, M8TOOL, "-F4", "brick.m8"], cwd=self.dir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = None
        deadline = time.time() + 60
        while window is None and time.time() < deadline and proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--name", "^brick\\.m8$"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
            window = found[0].decode() if found else None
            time.sleep(0.2)
        self.assertIsNotNone(window, "no window titled brick.m8")
        time.sleep(1)  # drawn
        shot = subprocess.run(["import", "-window", window, "png:-"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=True).stdout
        picture = Image.open(io.BytesIO(shot)).convert("RGB")
        # 320 x 200 enlarged by the largest whole factor that fits 1300 x 1100 with the frame.
        self.assertEqual(picture.size, (1280, 800))
        palette = gray_palette()
        pixels = pattern(64, 64)

        def screen_colour(index):
            return tuple(register_rgb(palette[3 * index + k]) for k in range(3))

        self.assertEqual(picture.getpixel((0, 0)), screen_colour(0))
        # Level pixel (x, y) is at screen column 128 + 1 + x, row 68 + 1 + y, a 4 x 4 block each.
        for x, y in ((0, 0), (63, 0), (0, 63), (63, 63), (17, 42)):
            expected = screen_colour(pixels[y * 64 + x])
            for dx, dy in ((0, 0), (3, 3)):
                at = (4 * (129 + x) + dx, 4 * (69 + y) + dy)
                self.assertEqual(picture.getpixel(at), expected, (x, y, at))
        self.assertEqual(picture.getpixel((4 * 128 + 3, 4 * 69)), screen_colour(0))
        self.assertIsNone(proc.poll(), "the window waits for a key")

        subprocess.run(["xdotool", "key", "--window", window, "space"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        out, _ = proc.communicate(timeout=60)
        out = out.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, out)
        self.assertIn("├─── Output filename........ *** Screen ***\n├─── Closing Files.......... Ok\n", out)

        # A level of 256 x 256 is shown on a screen of 640 x 400, twice its size in the window.
        wall = pattern(256, 256)
        self.write("wall.m8", m8_bytes([(256, 256, wall)]))
        proc = subprocess.Popen([*RUNNER, M8TOOL, "-F4", "wall.m8"], cwd=self.dir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        window = None
        deadline = time.time() + 60
        while window is None and time.time() < deadline and proc.poll() is None:
            found = subprocess.run(["xdotool", "search", "--name", "^wall\\.m8$"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
            window = found[0].decode() if found else None
            time.sleep(0.2)
        self.assertIsNotNone(window, "no window titled wall.m8")
        time.sleep(1)  # drawn
        shot = subprocess.run(["import", "-window", window, "png:-"], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=True).stdout
        picture = Image.open(io.BytesIO(shot)).convert("RGB")
        self.assertEqual(picture.size, (1280, 800))
        # Level pixel (x, y) at screen column 192 + 1 + x, row 72 + 1 + y, a 2 x 2 block each.
        for x, y in ((0, 0), (255, 0), (0, 255), (255, 255), (17, 42)):
            expected = screen_colour(wall[y * 256 + x])
            for dx, dy in ((0, 0), (1, 1)):
                at = (2 * (193 + x) + dx, 2 * (73 + y) + dy)
                self.assertEqual(picture.getpixel(at), expected, (x, y, at))
        self.assertEqual(picture.getpixel((2 * 192 + 1, 2 * 73)), screen_colour(0))
        subprocess.run(["xdotool", "key", "--window", window, "space"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, out.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
