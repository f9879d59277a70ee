"""Batches: many files (no limit to their number), awkward names and symbolic links."""
import os
import shutil
import unittest

from m8test import FIXTURES, ProgramTest, m8_bytes, mip_chain, parse_m8, pattern, windows_program
from test_malformed import bmp_bytes, pcx_bytes, sections, tga_bytes, wal_bytes

SMALL = m8_bytes(mip_chain(2, 2))  # two ratios: the smallest M8 there is


def directory_line(out):
    return next(line for line in out.split("\n") if line.startswith("┌─ Reading file directory"))


def log_messages(data):
    """The messages of M8TOOL.LOG, without their time stamps."""
    return [line[22:] for line in data.decode("utf-8", "surrogateescape").split("\r\n")[1:-1]]


class MixedKinds(ProgramTest):
    """M8 files and pictures named together (dropped together on the program,
    say): the last name decides the direction, and the files of the other
    kind say so."""

    NOTE = "│\n│ This file is a {0}, but the run makes {1}:\n" \
           "│ the last file name given ({2}) decides the direction.\n" \
           "│ Convert MipMaps and pictures in separate runs.\n│\n"

    def setUp(self):
        super().setUp()
        self.write("wall.m8", m8_bytes(mip_chain(8, 8)))
        self.write("sub/door.bmp", bmp_bytes(8, 8, pattern(8, 8)))
        self.write("junk.bmp", b"hello world")

    def test_a_picture_last_makes_the_m8_files_refused_with_the_reason(self):
        status, out = self.run_tool("-L", "wall.m8", "junk.bmp", os.path.join("sub", "door.bmp"))
        self.assertEqual(status, 1, out)
        self.assertIn("├─ Cheking WALL.M8.......... Error\n│\n"
                      "│ File is not a valid PCX v5/BMP or TGA (8 bpp).\n"
                      "│ TGA must be of Type 1.\n"
                      "│ WAL files must have .WAL extension.\n"
                      + self.NOTE.format("MipMap", "MipMaps from pictures", "door.bmp"), out)
        # A file of neither kind is refused as before, without the note.
        self.assertIn("├─ Cheking JUNK.BMP......... Error\n│\n"
                      "│ File is not a valid PCX v5/BMP or TGA (8 bpp).\n"
                      "│ TGA must be of Type 1.\n"
                      "│ WAL files must have .WAL extension.\n│\n├─ ", out)
        self.assertIn("door.m8", os.listdir(self.path("sub")))
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(" - Unknow=wall.m8 / Error\r\n", log)

    def test_an_m8_file_last_makes_the_pictures_refused_with_the_reason(self):
        status, out = self.run_tool("-F1", os.path.join("sub", "door.bmp"), "junk.bmp", "wall.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("├─ Cheking DOOR.BMP......... Error\n│\n"
                      "│ File is not a valid Heretic II MipMap File (8 bpp).\n"
                      + self.NOTE.format("picture", "pictures from MipMaps", "wall.m8"), out)
        self.assertIn("├─ Cheking JUNK.BMP......... Error\n│\n"
                      "│ File is not a valid Heretic II MipMap File (8 bpp).\n│\n├─ ", out)
        self.assertIn("wall.bmp", self.files())


class NoLimit(ProgramTest):
    """However many names match or are given, every one is converted."""

    def make(self, count, data=SMALL):
        names = [f"t{i:05d}.m8" for i in range(count)]
        for name in names:
            self.write(name, data)
        return names

    def outputs(self):
        return [f for f in self.files() if f.endswith(".pcx")]

    def test_a_thousand_and_one_and_one_more(self):
        for count in (1001, 1002):
            with self.subTest(count=count):
                for f in self.files():
                    os.remove(self.path(f))
                self.make(count)
                status, out = self.run_tool("-I0", "-L", "*.m8")
                self.assertEqual(status, 0, out[-400:])
                self.assertEqual(directory_line(out), f"┌─ Reading file directory... Ok ({count} files)")
                self.assertEqual(out.count("├─ Cheking "), count)
                self.assertEqual(len(self.outputs()), count)
                self.assertNotIn("Overflow", out)
                self.assertIn(f"   {count} file(s) found", log_messages(self.read("M8TOOL.LOG")))

    def test_five_thousand_files_by_wildcard(self):
        self.make(5000)
        status, out = self.run_tool("-I0", "*.M8")  # the wildcard ignores letter case
        self.assertEqual(directory_line(out), "┌─ Reading file directory... Ok (5000 files)")
        self.assertEqual(len(self.outputs()), 5000)
        self.assertEqual(out.count("... ■■■ Ok\n"), 5000)
        self.assertEqual(status, 0)
        self.assertEqual([f for f in self.files() if f.startswith(".")], [])

    @unittest.skipIf(windows_program(), "5000 names do not fit in the 32767 characters of a Windows command line")
    def test_names_from_the_shell(self):
        for count in (1100, 5000):
            with self.subTest(count=count):
                for f in self.files():
                    os.remove(self.path(f))
                names = self.make(count)
                status, out = self.run_tool("-I0", *names)
                self.assertEqual(directory_line(out), f"┌─ Reading file directory... Ok ({count} files)")
                # The names are taken in the order given, every one of them.
                self.assertEqual(self.outputs(), [n[:-2] + "pcx" for n in names])
                checked = [line.split(" ")[2].rstrip(".").lower() for line in out.split("\n")
                           if line.startswith("├─ Cheking ")]
                self.assertEqual(checked, names)
                self.assertEqual(status, 0)


NO_SUCH_NAMES_ON_WINDOWS = "Windows file names hold no control characters and no bytes that are not UTF-8"


class AwkwardNames(ProgramTest):
    def test_blanks(self):
        self.write("old brick.m8", m8_bytes(mip_chain(4, 4)))
        self.write(" lead.m8", m8_bytes(mip_chain(4, 4, 1)))
        self.write("sub dir/two  blanks.m8", m8_bytes(mip_chain(4, 4, 2)))
        status, out = self.run_tool("-F1", "-L", "*.m8", "sub dir/two  blanks.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Cheking OLD BRICK.M8..... Ok (8 bpp)\n", out)
        self.assertIn("├─ Cheking  LEAD.M8......... Ok (8 bpp)\n", out)
        self.assertIn("├─── Output filename........ OLD BRICK.BMP\n", out)
        self.assertIn("├─── Output filename........ TWO  BLANKS.BMP\n", out)
        self.assertIn("old brick.bmp", self.files())
        self.assertIn(" lead.bmp", self.files())
        self.assertIn("two  blanks.bmp", os.listdir(self.path("sub dir")))
        self.assertIn("MipMap8=old brick.m8", log_messages(self.read("M8TOOL.LOG")))

    def test_blanks_in_a_wildcard_and_in_created_names(self):
        self.write("wall one.bmp", b"")  # refused, but listed
        self.write("wall two.bmp", bmp_bytes(4, 4, pattern(4, 4)))
        status, out = self.run_tool("-Ntex", "wall t*.bmp")
        self.assertEqual(status, 0, out)
        self.assertIn("┌─ Reading file directory... Ok (1 file)\n", out)
        self.assertEqual(parse_m8(self.read("wall two.m8"))["name"], b"tex/wall two.m8".ljust(32, b"\0"))

    def test_the_longest_names_the_folder_takes(self):
        """An output name as long as the file system allows (255 bytes) is
        written: the temporary name beside it is short. (An M8 name that long
        is refused anyway: its name field holds 32 bytes.)"""
        longest = os.pathconf(self.dir, "PC_NAME_MAX") if hasattr(os, "pathconf") else 255
        stem = "a" * (longest - len(".bmp"))
        self.write(stem + ".m8", m8_bytes(mip_chain(4, 4)))
        status, out = self.run_tool("-F1", stem + ".m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(len(self.read(stem + ".bmp")), 1078 + 16)
        self.assertEqual([f for f in self.files() if f.startswith(".")], [])

    def test_utf8_names(self):
        names = ["Ziegel_äöü.m8", "кирпич.m8", "레ンガ.M8"]
        for i, name in enumerate(names):
            self.write(name, m8_bytes(mip_chain(4, 4, i)))
        status, out = self.run_tool("-F2", "-L", "*.m8")
        self.assertEqual(status, 0, out)
        # Only a to z change case; the dots fill up to 14 characters, not bytes.
        self.assertIn("├─ Cheking ZIEGEL_äöü.M8.... Ok (8 bpp)\n", out)
        self.assertIn("├─ Cheking кирпич.M8........ Ok (8 bpp)\n", out)
        self.assertIn("├─── Output filename........ кирпич.TGA\n", out)
        self.assertEqual(sorted(f for f in self.files() if f.endswith((".tga", ".TGA"))),
                         sorted(["Ziegel_äöü.tga", "кирпич.tga", "레ンガ.TGA"]))
        log = log_messages(self.read("M8TOOL.LOG"))
        self.assertIn("MipMap8=кирпич.m8", log)

    def test_utf8_name_inside_created_m8(self):
        self.write("кирпич.m8", m8_bytes(mip_chain(4, 4)))
        status, out = self.run_tool("-F1", "кирпич.m8")
        self.assertEqual(status, 0, out)
        status, out = self.run_tool("-NСтены", "кирпич.bmp")
        self.assertEqual(status, 0, out)
        self.assertEqual(parse_m8(self.read("кирпич.m8"))["name"],
                         "Стены/кирпич.m8".encode().ljust(32, b"\0"))

    @unittest.skipIf(windows_program(), NO_SUCH_NAMES_ON_WINDOWS)
    def test_control_characters_are_shown_as_question_marks_and_logged_as_they_are(self):
        evil = "evil\x1b[2J\x1b]0;owned\x07.m8"
        self.write(evil, m8_bytes(mip_chain(4, 4)))
        raw = os.fsencode(self.dir) + b"/bad\xff\xfe.m8"  # not UTF-8 at all
        with open(raw, "wb") as f:
            f.write(b"junk")
        status, out = self.run_tool("-L", "*.m8")
        self.assertEqual(status, 1, out)
        self.assertNotIn("\x1b", out)
        self.assertNotIn("\x07", out)
        self.assertIn("├─ Cheking EVIL?[2J?]0;OWNED?.M8... Ok (8 bpp)\n", out)
        self.assertIn("├─── Output filename........ EVIL?[2J?]0;OWNED?.PCX\n", out)
        self.assertIn("├─ Cheking BAD??.M8......... Error\n", out)
        self.assertTrue(os.path.exists(self.path("evil\x1b[2J\x1b]0;owned\x07.pcx")))
        log = log_messages(self.read("M8TOOL.LOG"))
        self.assertIn("MipMap8=" + evil, log)
        self.assertIn("Unknow=bad\udcff\udcfe.m8 / Error", log)

    @unittest.skipIf(windows_program(), NO_SUCH_NAMES_ON_WINDOWS)
    def test_control_characters_in_an_error_message(self):
        name = "locked\x1b[31m.m8"
        self.write(name, m8_bytes(mip_chain(4, 4)))
        os.mkdir(self.path("locked\x1b[31m.pcx"))  # the output cannot take its name
        status, out = self.run_tool(name)
        self.assertEqual(status, 1, out)
        self.assertNotIn("\x1b", out)
        self.assertIn("LOCKED?[31M.PCX", out)
        self.assertIn("locked?[31m.pcx", out)


    @unittest.skipIf(windows_program(), NO_SUCH_NAMES_ON_WINDOWS)
    def test_no_report_of_a_name_reaches_the_terminal_raw(self):
        """Every way a name is reported, in both directions, with a name that
        would set the window title, clear the screen and change colours."""
        evil = "\x1b]0;x\x07\x1b[2J\x9b1m"
        small = m8_bytes(mip_chain(4, 4))
        picture = bmp_bytes(4, 4, bytes(16))
        runs = [
            (["-F1"], "*.m8", {
                f"{evil}ok.m8": small,                       # output filename
                f"{evil}dir.m8": small,                      # could not create
                f"{evil}junk.m8": b"junk",                   # not recognised
                f"{evil}m32.m8": b"\x04" + bytes(1100),      # M32
                f"{evil}out.m8": m8_bytes([(4, 4, bytes(16))], offsets=[99999]),  # level outside the file
                f"{evil}ro.m8": small,                       # read-only older output
            }, [f"{evil}dir.bmp"]),
            (["-N\x1b[1m"], "*.bmp", {
                f"{evil}ok.bmp": picture,                    # creating MipMap
                f"{evil}dir.bmp": picture,                   # could not create
                f"{evil}too-long-for-the-name-field.bmp": picture,  # name too long
                f"{evil}junk.bmp": b"BMjunk",                # not a valid picture
            }, [f"{evil}dir.m8"]),
            (["-M32", "-N\x1b[1m"], "*.bmp", {
                f"{evil}ok.bmp": picture,                    # creating MipMap
                f"{evil}dir.bmp": picture,                   # could not create
                f"{evil}{'long' * 32}.bmp": picture,         # name too long for 128 bytes
                f"{evil}junk.bmp": b"BMjunk",                # not a valid picture
            }, [f"{evil}dir.m32"]),
        ]
        for run, (options, spec, inputs, folders) in enumerate(runs):
            with self.subTest(options):
                here = f"run{run}"
                for name, data in inputs.items():
                    self.write(os.path.join(here, name), data)
                for folder in folders:
                    os.makedirs(self.path(os.path.join(here, folder)))
                extra = []
                if spec == "*.m8":
                    self.write(os.path.join(here, f"{evil}ro.bmp"), b"older")
                    os.chmod(self.path(os.path.join(here, f"{evil}ro.bmp")), 0o444)
                else:  # a name without extension whose M8 is that of "ok.bmp"
                    self.write(os.path.join(here, f"{evil}ok"), picture)
                    extra = [f"{evil}ok"]
                # A specification that matches nothing is reported too.
                status, out = self.run_tool(*options, spec, *extra, evil + "none" + spec[1:], cwd=self.path(here))
                self.assertEqual(status, 1, out)
                for name in inputs:  # each one was reported, filtered
                    self.assertIn("├─ Cheking " + name.upper().replace("\x1b", "?").replace("\x07", "?")
                                  .replace("\x9b", "?"), out)
                self.assertIn("?1mnone" + spec[1:], out)
                self.assertIn("read-only" if spec == "*.m8" else "Another file of this run", out)
                controls = sorted({c for c in out if (ord(c) < 32 and c != "\n") or 0x7F <= ord(c) < 0xA0})
                self.assertEqual(controls, [], out)


class OneOutputName(ProgramTest):
    """Two inputs of one run whose outputs would have one name: the first is
    written, the second refused before anything is written, and the run fails."""

    def test_the_second_input_for_an_output_is_refused(self):
        m8_first, m8_second = m8_bytes(mip_chain(8, 8)), m8_bytes(mip_chain(8, 8, 5))
        cases = [  # (option, first input, its data, second input, its data, the output)
            ("-F1", "tex.m8", m8_first, "tex", m8_second, "tex.bmp"),  # no extension: ".bmp" is appended
            (None, "tex.wal", None, "tex.bmp", bmp_bytes(8, 8, pattern(8, 8, 3)), "tex.m8"),
        ]
        with open(os.path.join(FIXTURES, "bricks.wal"), "rb") as f:
            wal = f.read()
        for option, first, first_data, second, second_data, output in cases:
            with self.subTest(output):
                for name in self.files():
                    os.remove(self.path(name))
                self.write(first, first_data or wal)
                self.write(second, second_data)
                status, out = self.run_tool(*([option] if option else []), first, second)
                self.assertEqual(status, 1, out)
                parts = sections(out)
                self.assertNotIn("Error", parts[first.upper()])
                self.assertTrue(parts[second.upper()].endswith(
                    "Error\n│ \n│ Another file of this run was written as " + output + ".\n│ \n"),
                    parts[second.upper()])
                # The first result stands: what the first input makes alone.
                self.assertEqual(sorted(self.files()), sorted([first, second, output]))
                self.write("alone/" + first, first_data or wal)
                self.run_tool(*([option] if option else []), first, cwd=self.path("alone"))
                self.assertEqual(self.read(output), self.read("alone/" + output))
                shutil.rmtree(self.path("alone"))

    def test_four_inputs_for_one_output_over_an_older_one(self):
        # Each waits for the one before it (run on several workers by the
        # twin runs): the first replaces the older output, the others are refused.
        pixels = pattern(8, 8, 2)
        inputs = [("a.pcx", pcx_bytes(8, 8, pixels)), ("a.bmp", bmp_bytes(8, 8, pattern(8, 8, 3))),
                  ("a.tga", tga_bytes(8, 8, pattern(8, 8, 4))), ("a.wal", wal_bytes(mip_chain(8, 8, 5)))]
        for name, data in inputs:
            self.write(name, data)
        self.write("a.m8", b"an older output")
        status, out = self.run_tool("-L", *[name for name, _ in inputs])
        self.assertEqual(status, 1, out)
        parts = sections(out)
        self.assertNotIn("Error", parts["A.PCX"])
        refused = "Error\n│ \n│ Another file of this run was written as " + "a.m8" + ".\n│ \n"
        for name, _ in inputs[1:]:
            self.assertTrue(parts[name.upper()].endswith(refused), parts[name.upper()])
        log = log_messages(self.read("M8TOOL.LOG"))
        for tag in ("BMP=a.bmp", "TGA-1=a.tga", "WAL-Q2=a.wal"):
            self.assertEqual(log[log.index(tag) + 1],
                             "   Error: Another file of this run was written as " + "a.m8" + ".", log)
        self.write("alone/a.pcx", inputs[0][1])
        self.run_tool("a.pcx", cwd=self.path("alone"))
        self.assertEqual(self.read("a.m8"), self.read("alone/" + "a.m8"))

    def test_one_input_named_twice_is_converted_twice(self):
        self.write("a.m8", m8_bytes(mip_chain(8, 8)))
        status, out = self.run_tool("-F1", "a.m8", "./a.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count("├─── Closing Files.......... Ok\n"), 2, out)


class SymbolicLinks(ProgramTest):
    def test_link_as_input(self):
        chain = mip_chain(8, 8)
        self.write("store/brick.m8", m8_bytes(chain))
        os.symlink("store/brick.m8", self.path("link.m8"))
        os.symlink("store/missing.m8", self.path("dangling.m8"))
        os.symlink("store", self.path("folder.m8"))
        status, out = self.run_tool("-F1", "*.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("┌─ Reading file directory... Ok (1 file)\n", out)  # only the link to a file
        self.assertIn("├─ Cheking LINK.M8.......... Ok (8 bpp)\n", out)
        # The output goes beside the link, the folder of the target stays as it was.
        self.assertEqual(len(self.read("link.bmp")), 1078 + 64)
        self.assertEqual(os.listdir(self.path("store")), ["brick.m8"])
        self.assertTrue(os.path.islink(self.path("link.m8")))
        self.assertEqual(self.read("store/brick.m8"), m8_bytes(chain))

    def test_link_as_existing_output_is_replaced_and_its_target_kept(self):
        self.write("brick.m8", m8_bytes(mip_chain(8, 8)))
        self.write("keep/other.bmp", b"someone else's picture")
        os.symlink("keep/other.bmp", self.path("brick.bmp"))
        os.symlink("keep/nowhere.bmp", self.path("lost.bmp"))
        self.write("lost.m8", m8_bytes(mip_chain(4, 4)))
        status, out = self.run_tool("-F1", "brick.m8", "lost.m8")
        self.assertEqual(status, 0, out)
        self.assertFalse(os.path.islink(self.path("brick.bmp")))
        self.assertEqual(len(self.read("brick.bmp")), 1078 + 64)
        self.assertEqual(self.read("keep/other.bmp"), b"someone else's picture")
        self.assertFalse(os.path.islink(self.path("lost.bmp")))  # a dangling link too
        self.assertEqual(os.listdir(self.path("keep")), ["other.bmp"])

    def test_link_from_output_to_the_input_never_harms_the_input(self):
        cases = [  # (input, its data, the output name, option)
            ("brick.m8", m8_bytes(mip_chain(8, 8)), "brick.bmp", ["-F1"]),
            ("wall.bmp", bmp_bytes(8, 8, pattern(8, 8)), "wall.m8", []),
        ]
        for source, data, output, options in cases:
            with self.subTest(source):
                self.write(source, data)
                os.symlink(source, self.path(output))
                status, out = self.run_tool(*options, source)
                self.assertEqual(status, 1, out)
                self.assertIn("Error\n│ \n│ Output would replace the input file.\n│ \n", out)
                self.assertEqual(self.read(source), data)
                self.assertTrue(os.path.islink(self.path(output)))
                self.assertEqual([f for f in self.files() if f.startswith(".")], [])


if __name__ == "__main__":
    unittest.main()
