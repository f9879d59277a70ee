"""Start-up: banner, usage screen, the Aborted line, options and exit status."""
import os
import re
import unittest

from m8test import ProgramTest, m8_bytes, mip_chain, run_on_terminal, under_runner

BANNER_1 = "Tessel Heretic II MipMap (M8) Convert Utility 1.10 Gamma"
# A pseudo-terminal and the signals sent to the process started reach the
# program itself only when it is started directly.
NEEDS_DIRECT_START = "needs m8tool started directly on a pseudo-terminal, not through M8TOOL_RUNNER"


class Startup(ProgramTest):
    def test_no_argument_shows_banner_and_usage_as_plain_lines(self):
        for args in ([], ["   "], ["--help"], ["-h"], ["-?"]):
            status, out = self.run_tool(*args)
            self.assertEqual(status, 0, args)
            lines = out.split("\n")
            self.assertTrue(lines[0].startswith(BANNER_1), lines[0])
            self.assertEqual(lines[0][65:], "TESSEL SOFTWARE")
            self.assertEqual(len(lines[1]), 80)
            self.assertEqual(lines[2], "─" * 80)
            self.assertIn("   Usage: (1) M8TOOL [Options] <FileName.M8>", out)
            self.assertIn(" * Means default option / Read M8TOOL.TXT for more infos.", out)
            self.assertNotIn("\x1b", out)
            self.assertTrue(out.endswith("\n"))

    def test_version(self):
        status, out = self.run_tool("--version")
        self.assertEqual((status, out), (0, "m8tool 1.10\n"))

    def test_nothing_matches_aborts_with_status_1_and_no_log(self):
        status, out = self.run_tool("-F1", "-L", "nothing.m8")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith("\nAborted: No file found.\n"), out[-80:])
        self.assertFalse(os.path.exists(self.path("M8TOOL.LOG")))

    def test_band_and_no_band_layout(self):
        self.write("a.m8", b"junk")
        _, banded = self.run_tool("a.m8")
        _, scrolling = self.run_tool("-X", "a.m8")
        self.assertEqual(banded.split("\n")[3:5], ["", "┌─ Reading file directory... Ok (1 file)"])
        self.assertEqual(scrolling.split("\n")[3:6], ["", "", "┌─ Reading file directory... Ok (1 file)"])

    def on_terminal(self, *args, env=None):
        """Runs m8tool on a pseudo-terminal: its exit status and all it wrote."""
        return run_on_terminal(args, self.dir, env)

    @unittest.skipIf(under_runner(), NEEDS_DIRECT_START)
    def test_ansi_colours_and_terminal_given_back(self):
        # NO_COLOR is unset and stdout is a pipe: plain. A pseudo-terminal gives the ANSI form.
        status, text = self.on_terminal()
        self.assertEqual(status, 0)
        self.assertIn("\x1b[97mT\x1b[37messel \x1b[91mHeretic \x1b[93mII ", text)
        self.assertIn("\x1b[2J", text)
        self.assertTrue(text.endswith("\x1b7\x1b[r\x1b8\x1b[0m\x1b[?25h"), repr(text[-60:]))

    @unittest.skipIf(under_runner(), NEEDS_DIRECT_START)
    def test_no_color_gives_plain_lines_on_a_terminal_too(self):
        self.write("a.m8", m8_bytes(mip_chain(4, 4)))
        status, text = self.on_terminal("-F1", "a.m8", env={"NO_COLOR": "1"})
        self.assertEqual(status, 0, text)
        self.assertIn("Tessel Heretic II ", text)
        self.assertIn("├─── Closing Files.......... Ok\r\n", text)
        self.assertNotIn("\x1b", text)


class Signals(ProgramTest):
    @unittest.skipIf(under_runner(), NEEDS_DIRECT_START)
    def test_sigint_restores_the_terminal_removes_the_temporary_file_and_exits_130(self):
        import glob
        import signal
        import time
        w = h = 8192
        self.write("big.m8", m8_bytes([(w, h, bytes(range(256)) * (w * h // 256))]))
        for attempt in range(5):
            caught = []

            def interrupt(proc, _terminal):
                deadline = time.time() + 30
                while proc.poll() is None and time.time() < deadline:
                    if glob.glob(os.path.join(self.dir, ".m8tool-*.tmp")):
                        proc.send_signal(signal.SIGSTOP)
                        caught.append(bool(glob.glob(os.path.join(self.dir, ".m8tool-*.tmp"))))
                        proc.send_signal(signal.SIGINT)
                        proc.send_signal(signal.SIGCONT)
                        break
                    time.sleep(0.0005)

            status, text = run_on_terminal(["-F1", "-P2", "big.m8"], self.dir, meanwhile=interrupt)
            if not any(caught):
                for leftover in os.listdir(self.dir):
                    if leftover != "big.m8":
                        os.remove(self.path(leftover))
                continue
            self.assertEqual(status, 130)
            # The terminal given back, the count's row cleared, then a line of its own for the stop.
            self.assertRegex(text, r"\x1b7\x1b\[r\x1b8\x1b\[0m\x1b\[\?25h\x1b7\x1b\[\d+;1H\x1b\[K\x1b8"
                                   r"Stopped: 0 of 1 files done\.\r\r\n\Z")
            self.assertEqual(sorted(os.listdir(self.dir)), ["big.m8"])  # nothing partial left
            return
        self.skipTest("the conversion always finished before it could be interrupted")


if __name__ == "__main__":
    unittest.main()
