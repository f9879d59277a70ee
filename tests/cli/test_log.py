"""The log tells what the console tells: every error block a run shows on the
console is in M8TOOL.LOG with its message, one-at-a-time and on several
workers alike."""
import os
import unittest

from m8test import ProgramTest, m8_bytes, mip_chain, pattern, windows_program
from test_malformed import bmp_bytes, pcx_bytes

PICTURE = pcx_bytes(8, 8, pattern(8, 8))
M8 = m8_bytes(mip_chain(8, 8))


def error_blocks(out):
    """The message lines of each error block of a report: the framed lines
    that follow a line ending in "Error" (or "Error (...)")."""
    blocks, lines, i = [], out.split("\n"), 0
    while i < len(lines):
        line = lines[i].rstrip()
        i += 1
        if not (line.endswith("Error") or (line.endswith(")") and " Error (" in line)):
            continue
        message = []
        while i < len(lines) and lines[i].startswith("│"):
            text = lines[i][1:].strip()
            i += 1
            if text:
                message.append(text)
            elif message:
                break  # the frame's closing line
        if message:
            blocks.append(message)
    return blocks


def log_messages(data):
    """The messages of M8TOOL.LOG, without their time stamps."""
    return [line[22:] for line in data.decode("utf-8", "surrogateescape").split("\r\n") if line]


class EveryErrorIsLogged(ProgramTest):
    def check(self, args, *expected, env=None):
        """Runs the program with -L and checks that each error block shown
        is in the log, line for line; `expected` are messages the run must show."""
        status, out = self.run_tool("-L", *args, env=env)
        self.assertEqual(status, 1, out)
        blocks = error_blocks(out)
        shown = [line for block in blocks for line in block]
        for message in expected:
            self.assertIn(message, shown, out)
        log = log_messages(self.read("M8TOOL.LOG"))
        for block in blocks:
            # The block's first line after "Error: ", the others after three blanks.
            at = next((k for k, m in enumerate(log) if m == "   Error: " + block[0]), None)
            self.assertIsNotNone(at, f"{block[0]!r} is not in the log:\n" + "\n".join(log))
            self.assertEqual(log[at + 1:at + len(block)], ["   " + line for line in block[1:]], log)
        return out, log

    def test_refusals_and_failures_of_one_run(self):
        self.write("a.pcx", PICTURE)
        self.write("a.bmp", bmp_bytes(8, 8, pattern(8, 8)))  # a second input for a.m8
        self.write("odd.pcx", pcx_bytes(6, 3, pattern(6, 3)))
        self.write("junk.pcx", b"neither PCX, BMP nor TGA")
        self.write("cut.pcx", PICTURE[:200])
        for jobs in ("-J1", "-J4"):
            with self.subTest(jobs=jobs):
                for made in ("a.m8", "M8TOOL.LOG"):
                    if made in self.files():
                        os.remove(self.path(made))
                out, log = self.check(
                    [jobs, "a.pcx", "a.bmp", "odd.pcx", "junk.pcx", "cut.pcx"],
                    "Another file of this run was written as " + "a.m8" + ".",
                    "File Size is not multiple of 2 (16, 32, 64, 128 or 256).",
                    "File is not a valid PCX v5/BMP or TGA (8 bpp).")
                # The refused file's block follows its own tag line.
                tag = log.index("BMP=a.bmp")
                self.assertEqual(log[tag + 1], "   Error: Another file of this run was written as "
                                 + "a.m8" + ".", log)
                self.assertEqual(len(error_blocks(out)), 4, out)

    def test_an_unknown_m8_and_a_name_too_long(self):
        self.write("junk.m8", b"not a MipMap")
        self.write("long.pcx", PICTURE)
        self.check(["-F1", "junk.m8"], "File is not a valid Heretic II MipMap File (8 bpp).")
        self.check(["-N" + "textures/" * 4, "long.pcx"],
                   "Name of MipMap is too long (should not exceed 32 chars).")

    def test_an_output_folder_that_cannot_be_made(self):
        self.write("a.m8", M8)
        self.write("file.txt", b"not a folder")
        out, log = self.check(["-F1", "-Ofile.txt/out", "a.m8"])
        self.assertEqual(len(error_blocks(out)), 1, out)
        self.assertIn("Could not make folder", error_blocks(out)[0][0], out)

    @unittest.skipIf(windows_program(), "Windows always has a desktop to open the window on")
    def test_a_screen_preview_without_a_display(self):
        self.write("a.m8", M8)
        self.check(["-F4", "a.m8"], "No display for the screen preview.",
                   env={"DISPLAY": "", "WAYLAND_DISPLAY": "", "SDL_VIDEODRIVER": "dummy-none"})


if __name__ == "__main__":
    unittest.main()
