"""The man page, the user's manual and the bash completion: the man page
renders without warnings, both list the options --help lists, the manual
is 80 columns of UTF-8, and --help says where the manual is."""
import os
import re
import shutil
import subprocess
import unittest

from docs_support import (COMPLETION, MAN_PAGE, MANUAL, NOT_ON_USAGE_SCREEN, help_options,
                          help_text, man_options, man_sections)
from m8test import ProgramTest, windows_program

USAGE_SCREEN = """\
   Usage: (1) M8TOOL [Options] <FileName.M8>
          (2) M8TOOL [Options] <FileName.BMP/PCX/TGA/WAL>
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ManPage(unittest.TestCase):
    @unittest.skipIf(shutil.which("groff") is None, "groff is not installed")
    def test_renders_without_warnings(self):
        for device in ([], ["-Tutf8"]):
            proc = subprocess.run(["groff", "-man", "-ww", "-z", *device, MAN_PAGE],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual((proc.returncode, proc.stderr.decode()), (0, ""), device)

    def test_has_the_sections_of_a_man_page(self):
        sections = man_sections(read(MAN_PAGE).decode("ascii"))
        for name in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                     "FILES", "EXAMPLES", "SEE ALSO"):
            self.assertIn(name, sections)
        self.assertEqual(sections["NAME"], ["m8tool \\- convert Heretic II mip\\-mapped textures"
                                            " to and from pictures"])

    def test_plain_ascii_source_and_version_of_the_program(self):
        # Non-ASCII characters would need groff's -K: they are written as escapes.
        source = read(MAN_PAGE).decode("ascii")
        if windows_program():
            self.skipTest("the version is read from the Linux build")
        version = subprocess.run([os.environ["M8TOOL"], "--version"], stdout=subprocess.PIPE,
                                 timeout=60).stdout.decode().split()[-1]
        self.assertRegex(source.split("\n")[0], r'^\.TH M8TOOL 1 "[^"]+" "m8tool %s"' % re.escape(version))

    def test_lists_every_option_of_help_and_those_the_usage_screen_leaves_out(self):
        listed = help_options(help_text())
        # What the parser reads from today's screen, at the least.
        self.assertLessEqual({"-A", "-F0", "-F1", "-F2", "-F3", "-F5", "-N", "-P0", "-P2", "-R"}, listed)
        documented = man_options(read(MAN_PAGE).decode("ascii"))
        self.assertEqual(sorted(listed - documented), [], "on --help but not in the man page")
        self.assertEqual(sorted(documented - listed - NOT_ON_USAGE_SCREEN), [],
                         "in the man page but not on --help")
        self.assertEqual(sorted(NOT_ON_USAGE_SCREEN - listed - documented), [],
                         "taken by the program but not in the man page")


class Manual(unittest.TestCase):
    def setUp(self):
        self.text = read(MANUAL).decode("utf-8")  # fails unless UTF-8

    def test_eighty_columns_of_plain_text(self):
        for number, line in enumerate(self.text.split("\n"), 1):
            self.assertLessEqual(len(line), 80, "line %d" % number)
            self.assertNotIn("\t", line, "line %d" % number)
            self.assertFalse(line.endswith(" "), "line %d ends in a blank" % number)
            self.assertFalse(any(ord(c) < 32 for c in line), "line %d" % number)
        self.assertTrue(self.text.endswith("\n") and not self.text.endswith("\n\n"))
        self.assertNotIn("\r", self.text)

    def test_names_every_option_of_the_man_page(self):
        documented = man_options(read(MAN_PAGE).decode("ascii"))
        for option in sorted(documented):
            self.assertRegex(self.text, r"(?<![\w-])%s(?![0-9])" % re.escape(option), option)

    def test_contents_list_matches_the_headings(self):
        listed = re.findall(r"^ {1,2}(\d+)\. (.+)$", self.text.split("\n\n\n")[0], re.M)
        headings = re.findall(r"^(\d+)\. (.+)\n(-+)$", self.text, re.M)
        self.assertGreater(len(listed), 5)
        self.assertEqual(listed, [(n, t) for n, t, _ in headings])
        for number, title, rule in headings:
            self.assertEqual(len(rule), len(number) + 2 + len(title), title)


class HelpScreen(ProgramTest):
    def test_help_names_every_option_the_usage_screen_leaves_out(self):
        text = help_text()
        more = text[text.index(" More:"):]
        for option in sorted(NOT_ON_USAGE_SCREEN):
            self.assertRegex(more, r"(?m)[ (]" + re.escape(option) + r"(?=[ :)]|$)", option)

    def test_manual_names_what_the_help_screen_adds(self):
        # "the help screen adds -M, -Q, ..., --version and --." in the manual
        # names the options of the help screen's block after the usage screen.
        manual = " ".join(read(MANUAL).decode("utf-8").split())
        said = re.search(r"the help screen adds ([^.;]+)", manual)
        self.assertIsNotNone(said)
        named = re.findall(r"--?[A-Za-z0-9-]*", said.group(1))
        text = help_text()
        more = text[text.index(" More:"):text.index(" Manual:")]
        shown = re.findall(r"(?m)^(?: More:)?\s+(--?[A-Za-z0-9-]*)\s", more)

        def names(shown_as, name):  # "-Mx" and "-I0" name -M and -I; "-F4" is -F4
            return shown_as in (name, name + "x") or (shown_as[:-1] == name and name not in ("-F", "-R", "-P"))

        self.assertEqual([s for s in shown if not any(names(s, n) for n in named)], [], "not in the manual")
        self.assertEqual([n for n in named if not any(names(s, n) for s in shown)], [], "not on --help")

    def test_help_ends_with_the_manual_usage_screen_does_not(self):
        status, usage = self.run_tool()
        self.assertEqual(status, 0)
        self.assertIn(USAGE_SCREEN, usage)
        self.assertTrue(usage.endswith(" * Means default option / Read M8TOOL.TXT for more infos.\n"))
        self.assertNotIn("Manual", usage)
        status, helped = self.run_tool("--help")
        self.assertEqual(status, 0)
        self.assertTrue(helped.startswith(usage), "the usage screen comes first, as it is")
        last = helped.rstrip("\n").split("\n")[-1]
        self.assertTrue(last.startswith(" Manual: "), last)

    @unittest.skipIf(windows_program(), "the Windows build is checked in its archive")
    def test_help_names_the_manual_beside_the_built_program(self):
        _, helped = self.run_tool("-h")
        place = helped.rstrip("\n").split("\n")[-1][len(" Manual: "):]
        self.assertEqual(place, os.path.join(os.path.dirname(os.path.realpath(os.environ["M8TOOL"])),
                                             "M8TOOL.TXT"))
        self.assertEqual(read(place), read(MANUAL))


@unittest.skipIf(not os.path.exists("/usr/share/bash-completion/bash_completion"),
                 "bash-completion is not installed")
class Completion(ProgramTest):
    def complete(self, *words):
        """What bash offers for the last of `words` after "m8tool"."""
        line = " ".join(("m8tool",) + words)
        script = ("source /usr/share/bash-completion/bash_completion\n"
                  "source %s\n"
                  "COMP_WORDS=(m8tool %s); COMP_CWORD=%d; COMP_LINE=%s; COMP_POINT=${#COMP_LINE}\n"
                  "_m8tool m8tool '%s' '%s'\n"
                  "printf '%%s\\n' \"${COMPREPLY[@]}\"\n") % (
                      COMPLETION, " ".join("'%s'" % w for w in words), len(words), "'%s'" % line,
                      words[-1], words[-2] if len(words) > 1 else "m8tool")
        proc = subprocess.run(["bash", "--norc", "-c", script], cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(proc.stderr.decode(), "")
        return sorted(w for w in proc.stdout.decode().split("\n") if w)

    def test_options(self):
        self.assertEqual(self.complete("-F"), ["-F0", "-F1", "-F2", "-F3", "-F4", "-F5", "-F6", "-F7"])
        self.assertEqual(self.complete("-i"), ["-i0", "-i2"])
        self.assertEqual(self.complete("-R1", "-R1"), ["-R1"] + ["-R1%d" % n for n in range(7)])
        offered = self.complete("-")
        # Every option of the man page but -P1 (it does nothing), the short help
        # names and "--".
        for option in man_options(read(MAN_PAGE).decode("ascii")) - {"-P1", "-h", "-?", "--"}:
            self.assertTrue(any(o.startswith(option) for o in offered), option)

    def test_files_the_program_reads_and_folders(self):
        for name in ("wall.m8", "SKY.M8", "skin.m32", "a.pcx", "b.BMP", "c.tga", "d.wal", "e.png",
                     "htic2-0.pak", "notes.txt", "m8"):
            self.write(name, b"")
        os.mkdir(self.path("castle"))
        self.assertEqual(self.complete(""), ["SKY.M8", "a.pcx", "b.BMP", "c.tga", "castle",
                                              "d.wal", "e.png", "htic2-0.pak", "skin.m32", "wall.m8"])
        self.assertEqual(self.complete("-F1", "w"), ["wall.m8"])

    def test_folders_and_archives_after_o_and_t(self):
        for name in ("wall.m8", "htic2-0.pak", "HTIC2-1.PAK", "notes.txt"):
            self.write(name, b"")
        os.makedirs(self.path("base/textures"))
        self.write("base/htic2-2.pak", b"")
        self.assertEqual(self.complete("-O"), ["-OHTIC2-1.PAK", "-Obase/", "-Ohtic2-0.pak"])
        self.assertEqual(self.complete("-Tb"), ["-Tbase/"])
        self.assertEqual(self.complete("-tbase/"), ["-tbase/htic2-2.pak", "-tbase/textures/"])
        self.assertEqual(self.complete("-Ohtic"), ["-Ohtic2-0.pak"])


if __name__ == "__main__":
    unittest.main()
