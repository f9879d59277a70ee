"""Options: values that hold option texts, the -A value as typed, unknown options and a folder
given as a file name, each stopped or taken before anything is read or written."""
import os
import unittest

from m8test import ProgramTest, files_below, m8_bytes, mip_chain, parse_m8, pattern
from test_create import bmp_bytes


class OptionValues(ProgramTest):
    def setUp(self):
        super().setUp()
        self.write("pic.bmp", bmp_bytes(8, 8, pattern(8, 8)))
        self.write(os.path.join("sub", "other.bmp"), bmp_bytes(8, 8, pattern(8, 8, 1)))

    def made(self):
        return sorted(p for p in files_below(self.dir) if not p.lower().endswith(".bmp"))

    def test_added_options_are_never_found_in_a_value(self):
        # Each value holds the text of an added option in lower case, as a user types a path.
        cases = {
            "-Nmodels/ice-spider": b"models/ice-spider/pic.m8",  # -S would convert sub/ too
            "-Nx-oout": b"x-oout/pic.m8",                          # -O would write below out/
            "-Nx-j100": b"x-j100/pic.m8",                          # -J100 would be refused
            "-Nx-m32": b"x-m32/pic.m8",                            # -M32 would make an M32
            "-Nx-f5": b"x-f5/pic.m8",
        }
        for option, name in cases.items():
            with self.subTest(option=option):
                for made in self.made():
                    os.remove(self.path(made))
                status, out = self.run_tool(option, "*.bmp")
                self.assertEqual(status, 0, out)
                self.assertEqual(self.made(), ["pic.m8"], out)
                m8 = parse_m8(self.read("pic.m8"))
                self.assertEqual(m8["name"].rstrip(b"\0"), name)
        # In -A's value alike.
        status, out = self.run_tool("-Anext-s", "-Nm", "*.bmp")
        self.assertEqual(status, 0, out)
        self.assertNotIn("sub/" + "other.m8", self.made())

    def test_first_options_are_still_found_in_a_value(self):
        _, out = self.run_tool("-Nskin-x", "pic.bmp")
        self.assertEqual(out.split("\n")[3:6], ["", "", "┌─ Reading file directory... Ok (1 file)"])
        status, out = self.run_tool("-Alevel-l", "pic.bmp")
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.exists(self.path("M8TOOL.LOG")))

    def test_next_animation_is_stored_as_typed_in_lower_case(self):
        cases = {"-AFire2": b"fire2", "-Afire/Flame2/": b"fire/flame2/", "-A": b""}
        for option, anim in cases.items():
            with self.subTest(option=option):
                status, out = self.run_tool(option, "-NWalls", "pic.bmp")
                self.assertEqual(status, 0, out)
                m8 = parse_m8(self.read("pic.m8"))
                self.assertEqual(m8["anim"].rstrip(b"\0"), anim)
                self.assertEqual(m8["name"].rstrip(b"\0"), b"walls/pic.m8")  # -N keeps its "/"


class UnknownOptions(ProgramTest):
    def setUp(self):
        super().setUp()
        self.write("pic.bmp", bmp_bytes(8, 8, pattern(8, 8)))
        self.write("tex.m8", m8_bytes(mip_chain(8, 8)))

    def test_typos_stop_the_run_before_anything_is_read_or_written(self):
        cases = [
            ["-f9", "tex.m8"],
            ["--output=png", "tex.m8"],
            ["-J0", "tex.m8"],
            ["-J65", "tex.m8"],
            ["-J100", "tex.m8"],
            ["-m16", "pic.bmp"],
            ["-R0", "tex.m8"],
            ["-F1", "-L", "-i3", "tex.m8"],
            ["-L", "-X-J99", "*.bmp"],
        ]
        before = files_below(self.dir)
        for args in cases:
            with self.subTest(args=args):
                unknown = next(a for a in args if a not in ("-F1", "-L", "tex.m8", "pic.bmp", "*.bmp"))
                status, out = self.run_tool("-L", *args)
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(f"\nAborted: Unknown option {unknown}.\n"), out[-120:])
                self.assertEqual(files_below(self.dir), before)  # no output, no log

    def test_options_that_set_nothing_and_known_ones_run(self):
        status, out = self.run_tool("-I1", "-P1", "-R17", "-J64", "-F1", "tex.m8")
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.exists(self.path("tex.bmp")))
        # After "--" every argument names files: a name that looks like a typo is no option.
        status, out = self.run_tool("-F1", "--", "-f9")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith("\nAborted: No file found.\n"), out[-80:])

    def test_help_comes_before_the_check(self):
        status, out = self.run_tool("-f9", "--help")
        self.assertEqual(status, 0, out)
        self.assertIn("   Usage: (1) M8TOOL [Options] <FileName.M8>", out)


class FolderAsFileName(ProgramTest):
    def test_a_folder_says_so_and_gives_the_pattern(self):
        self.write(os.path.join("base_copy", "tex.m8"), m8_bytes(mip_chain(8, 8)))
        before = files_below(self.dir)
        for args in (["-F1", "-S", "base_copy"], ["-F1", "base_copy"]):
            with self.subTest(args=args):
                status, out = self.run_tool("-L", *args)
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith("\nAborted: base_copy is a folder: name its files, as in "
                                             "base_copy/*.m8.\n"), out[-120:])
                self.assertEqual(files_below(self.dir), before)
        # The pattern given works; beside a name that matches, the folder is one error of the run.
        status, out = self.run_tool("-F1", "-S", "base_copy/*.m8")
        self.assertEqual(status, 0, out)
        self.assertTrue(os.path.exists(self.path(os.path.join("base_copy", "tex.bmp"))))
        status, out = self.run_tool("-F1", "base_copy", "base_copy/tex.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("│ base_copy is a folder: name its files, as in base_copy/*.m8.\n", out)

    def test_the_pattern_names_what_the_folder_holds_most(self):
        # Pictures in the folders below (an edited copy of the game): their extension.
        for name in ("textures/castle/a.png", "textures/castle/b.png", "textures/c.bmp", "notes.txt"):
            self.write(os.path.join("upscaled", *name.split("/")), b"")
        status, out = self.run_tool("-S", "upscaled")
        self.assertEqual(status, 1, out)
        self.assertTrue(out.endswith("\nAborted: upscaled is a folder: name its files, as in upscaled/*.png.\n"),
                        out[-120:])
        os.makedirs(self.path("empty"))
        status, out = self.run_tool("empty")
        self.assertTrue(out.endswith("\nAborted: empty is a folder: name its files, as in empty/*.m8.\n"),
                        out[-120:])


if __name__ == "__main__":
    unittest.main()
