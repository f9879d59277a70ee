"""A batch's outcome at a glance: the files that were not converted, listed after "Finished", and
the count of files done on a terminal's last row."""
import os
import re
import unittest

from m8test import ProgramTest, m8_bytes, mip_chain, run_on_terminal, under_runner

NEEDS_DIRECT_START = "needs m8tool started directly on a pseudo-terminal, not through M8TOOL_RUNNER"
NOT_VALID = "File is not a valid Heretic II MipMap File (8 bpp)."


class Screen:
    """A small terminal of 80 x 25 cells: the escapes the program uses (cursor moves, scrolling
    region, save and restore, index and reverse index, erasing), and the lines that scrolled off
    the top of the scrolling region, in order."""

    def __init__(self, rows=25, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[" "] * cols for _ in range(rows)]
        self.gone = []  # the lines scrolled out of the region's top
        self.row, self.col = 0, 0
        self.top, self.bottom = 0, rows - 1
        self.saved = (0, 0)

    def line(self, r):
        return "".join(self.cells[r]).rstrip()

    def scroll_up(self):
        self.gone.append(self.line(self.top))
        del self.cells[self.top]
        self.cells.insert(self.bottom, [" "] * self.cols)

    def scroll_down(self):
        del self.cells[self.bottom]
        self.cells.insert(self.top, [" "] * self.cols)

    def down(self):
        if self.row == self.bottom:
            self.scroll_up()
        elif self.row < self.rows - 1:
            self.row += 1

    def feed(self, text):
        csi = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])")
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                m = csi.match(text, i)
                if m:
                    self.control(m.group(1), m.group(2))
                    i = m.end()
                    continue
                code = text[i + 1:i + 2]
                if code == "7":
                    self.saved = (self.row, self.col)
                elif code == "8":
                    self.row, self.col = self.saved
                elif code == "D":
                    self.down()
                elif code == "M":
                    if self.row == self.top:
                        self.scroll_down()
                    elif self.row > 0:
                        self.row -= 1
                i += 2
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.down()
            elif self.col < self.cols:
                self.cells[self.row][self.col] = ch
                self.col += 1
            i += 1

    def control(self, params, code):
        if params.startswith("?"):
            return
        numbers = [int(p) if p else 0 for p in params.split(";")] if params else []
        n = numbers[0] if numbers and numbers[0] > 0 else 1
        if code == "A":
            self.row = max(0, self.row - n)
        elif code == "B":
            self.row = min(self.rows - 1, self.row + n)
        elif code == "G":
            self.col = n - 1
        elif code == "H":
            self.row = (numbers[0] if numbers else 1) - 1
            self.col = (numbers[1] if len(numbers) > 1 else 1) - 1
        elif code == "J":
            self.cells = [[" "] * self.cols for _ in range(self.rows)]
        elif code == "K":
            for c in range(self.col, self.cols):
                self.cells[self.row][c] = " "
        elif code == "r":
            self.top = (numbers[0] if numbers else 1) - 1
            self.bottom = (numbers[1] if len(numbers) > 1 else self.rows) - 1
            self.row, self.col = 0, 0

    def transcript(self, keep_rows):
        """The banner's kept rows, then every line in the order it was shown."""
        return [self.line(r) for r in range(keep_rows)] + self.gone + \
            [self.line(r) for r in range(keep_rows, self.rows)]


def report_lines(lines):
    """The report from its first line to its last, the figures of time and speed masked."""
    start = next(i for i, l in enumerate(lines) if l.startswith("┌─ Reading file directory"))
    out = [re.sub(r"\d+", "#", l) if l.startswith(("Work finished", "Input Speed")) else l
           for l in lines[start:]]
    while out and not out[-1].strip():
        out.pop()
    return [l.rstrip() for l in out]


class FailureList(ProgramTest):
    def setUp(self):
        super().setUp()
        self.write("good.m8", m8_bytes(mip_chain(8, 8)))
        self.write("bad.m8", b"junk")
        self.write("worse.m8", b"\x07\x00\x00\x00")

    def test_every_file_and_specification_that_gave_nothing_is_listed_with_its_reason(self):
        self.write("broken.pak", b"not an archive at all")
        status, out = self.run_tool("-L", "-Oout", "good.m8", "bad.m8", "nothing*.m8", "worse.m8",
                                    "bad.m8", "broken.pak/*.m8")
        self.assertEqual(status, 1, out)
        summary = out[out.index("└─ Finished.\n"):]
        lines = summary.split("\n")
        self.assertEqual(lines[:3], ["└─ Finished.", "", "Not converted: 5"])
        # The listing's first (as typed), then the files in list order; bad.m8 was listed twice.
        self.assertEqual(lines[3], "  nothing*.m8: No file matches.")
        self.assertTrue(lines[4].startswith("  broken.pak: Could not read the archive: "), lines[4])
        self.assertEqual(lines[5:8], [f"  bad.m8: {NOT_VALID}", f"  worse.m8: {NOT_VALID}",
                                      f"  bad.m8: {NOT_VALID}"])
        self.assertEqual(lines[8], "")
        self.assertTrue(lines[9].startswith("Work finished in "), lines[9])
        log = self.read("M8TOOL.LOG").decode()
        logged = [l[22:] for l in log.split("\r\n") if l][-6:]
        self.assertEqual(logged[0], "Not converted: 5")
        self.assertEqual(logged[1], "   nothing*.m8: No file matches.")
        self.assertEqual(logged[3:], [f"   bad.m8: {NOT_VALID}", f"   worse.m8: {NOT_VALID}",
                                      f"   bad.m8: {NOT_VALID}"])

    def test_a_run_where_all_converted_ends_as_before(self):
        for level in ("-I0", "-I1", "-I2"):
            with self.subTest(level=level):
                status, out = self.run_tool(level, "-F1", "good.m8")
                self.assertEqual(status, 0, out)
                self.assertIn("└─ Finished.\n\nWork finished in ", out)
                self.assertNotIn("Not converted", out)

    def test_the_reason_of_a_failed_conversion_is_its_first_line(self):
        # Ratio 1:5 of a file of four: the error's first line, without its "Error: ".
        status, out = self.run_tool("-R5", "good.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("Not converted: 1\n  good.m8: The Picture Ratio 1:5 you asked for is not available "
                      "in file.\n\nWork", out)


@unittest.skipIf(under_runner(), NEEDS_DIRECT_START)
class ProgressCount(ProgramTest):
    def setUp(self):
        super().setUp()
        self.names = [f"t{i:02}.m8" for i in range(30)]
        for name in self.names:
            self.write(name, m8_bytes(mip_chain(16, 16)))
        self.write("bad.m8", b"junk")

    def test_count_on_the_last_row_never_disturbs_the_report(self):
        for options in ([], ["-X"], ["-J1"], ["-X", "-I0"]):
            with self.subTest(options=options):
                for f in os.listdir(self.dir):
                    if f.endswith(".pcx"):
                        os.remove(self.path(f))
                status, text = run_on_terminal([*options, "-L", "*.m8"], self.dir)
                self.assertEqual(status, 1)
                counts = [(int(a), int(b)) for a, b in
                          re.findall(r"\x1b7\x1b\[25;1H\x1b\[96m(\d+) of (\d+) files done\x1b\[K\x1b8", text)]
                self.assertEqual(counts, [(n, 31) for n in range(32)])
                screen = Screen()
                screen.feed(text)
                self.assertEqual(screen.line(24), "")  # erased at the end
                for f in os.listdir(self.dir):
                    if f.endswith(".pcx"):
                        os.remove(self.path(f))
                _, plain = self.run_tool(*options, "*.m8")
                self.assertNotIn("files done", plain)
                self.assertEqual(report_lines(screen.transcript(0 if "-X" in options else 3)),
                                 report_lines(plain.split("\n")))
                self.assertNotIn("files done", self.read("M8TOOL.LOG").decode())


if __name__ == "__main__":
    unittest.main()
