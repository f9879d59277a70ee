"""Whole trees at once: -S for the folders below, -O for an output folder that
mirrors the tree, and PACK archives read as folders of a specification."""
import os
import shutil
import struct
import subprocess
import unittest

from m8test import (M8TOOL, RUNNER, ProgramTest, files_below, m32_bytes, m8_bytes, mip_chain, pak_bytes, parse_m32,
                    parse_m8, pattern, png_available, rgba_pattern, truecolour_tga_bytes, under_wine,
                    windows_program)
from test_enumeration import readdir_failing
from test_faults import FaultTest
from test_malformed import pcx_bytes

M8 = m8_bytes(mip_chain(8, 8))
CHECKING = "├─ Cheking "



def checked(out):
    """The names the report checks, in order, as shown."""
    return [line[len(CHECKING):].split("...")[0].rstrip(".")
            for line in out.split("\n") if line.startswith(CHECKING)]


def name_order(name):
    """Name order: the bytes with ASCII letters in lower case, then the bytes."""
    raw = name.encode("utf-8", "surrogateescape")
    return raw.translate(bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")), raw


def depth_first(root, keep):
    """The files below root that `keep` takes, as -S lists them: a folder's own
    files in name order, then each folder in name order; hidden folders and
    links to folders left out."""
    out = []

    def walk(folder, below):
        entries = sorted(os.scandir(folder), key=lambda e: name_order(e.name))
        for e in entries:
            if e.is_file() and keep(e.name):
                out.append(below + e.name)
        for e in entries:
            if e.is_dir(follow_symlinks=False) and not e.name.startswith("."):
                walk(e.path, below + e.name + "/")

    walk(root, "")
    return out


class Trees(ProgramTest):
    def test_s_takes_the_folders_below_depth_first_and_names_each_file_by_its_path(self):
        names = ["base/a.m8", "base/castle/wall01.m8", "base/castle/inner/x.M8", "base/skins/wall01.m8",
                 "base/skins/z.m8", "base/.hidden/h.m8", "base/castle/.h.m8", "base/notes.txt",
                 "base/castle/inner/deeper/y.m8"]
        for name in names:
            self.write(name, M8)
        links = not windows_program()
        if links:
            os.symlink("castle", self.path("base/linkdir"))          # a link to a folder: not followed
            os.symlink("castle/wall01.m8", self.path("base/linked.m8"))  # a link to a file counts
        status, out = self.run_tool("-S", "-F1", "-L", "base/*.m8")
        self.assertEqual(status, 0, out)
        expected = depth_first(self.path("base"), lambda n: n.lower().endswith(".m8") and n[0] != ".")
        self.assertEqual(checked(out), [e.upper() for e in expected])
        self.assertIn("CASTLE/INNER/DEEPER/Y.M8", checked(out))
        self.assertEqual(len(expected), 6 + links)
        self.assertIn(f"┌─ Reading file directory... Ok ({len(expected)} files)\n", out)
        # The same bare name in two folders: the report and the log tell them apart.
        self.assertIn(CHECKING + "SKINS/WALL01.M8... Ok (8 bpp)\n", out)
        log = self.read("M8TOOL.LOG").decode()
        for name in ("castle/wall01.m8", "skins/wall01.m8", "castle/inner/x.M8"):
            self.assertIn(" - MipMap8=" + name + "\r\n", log)
        for name in expected:
            # The new extension follows the case of the input's.
            output = name[:-2] + ("bmp" if name.endswith(".m8") else "BMP")
            self.assertTrue(self.read("base/" + output).startswith(b"BM"), name)
        self.assertFalse(os.path.exists(self.path("base/.hidden/h.bmp")))

    def test_without_s_the_folders_below_are_left_alone(self):
        self.write("base/a.m8", M8)
        self.write("base/sub/b.m8", M8)
        status, out = self.run_tool("-F1", "base/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(checked(out), ["A.M8"])

    def test_a_link_loop_is_listed_once(self):
        if windows_program():
            self.skipTest("symbolic links")
        self.write("base/a.m8", M8)
        self.write("base/sub/b.m8", M8)
        os.symlink("..", self.path("base/sub/up"))
        os.symlink(".", self.path("base/sub/here"))
        os.symlink("loop2", self.path("base/loop1"))
        os.symlink("loop1", self.path("base/loop2"))
        status, out = self.run_tool("-S", "-F1", "base/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(checked(out), ["A.M8", "SUB/B.M8"])

    def test_five_thousand_files_with_s_have_no_overflow(self):
        small = m8_bytes(mip_chain(2, 2))
        for folder in range(50):
            os.makedirs(self.path(f"tree/f{folder:02}"))
            for i in range(100):
                with open(self.path(f"tree/f{folder:02}/t{i:03}.m8"), "wb") as f:
                    f.write(small)
        status, out = self.run_tool("-S", "-I0", "-F1", "-Oout", "tree/*.m8")
        self.assertEqual(status, 0, out[-2000:])
        self.assertNotIn("Overflow", out)
        self.assertIn("┌─ Reading file directory... Ok (5000 files)\n", out)
        made = sum(len(files) for _, _, files in os.walk(self.path("out")))
        self.assertEqual(made, 5000)

    def test_an_unreadable_folder_is_said_and_the_rest_goes_on(self):
        if windows_program():
            self.skipTest("folder permissions")
        prefix = FaultTest.unprivileged(self)
        self.write("base/a.m8", M8)
        self.write("base/locked/b.m8", M8)
        self.write("base/open/c.m8", M8)
        os.chmod(self.path("base/locked"), 0)
        self.addCleanup(os.chmod, self.path("base/locked"), 0o755)
        done = subprocess.run([*prefix, *RUNNER, M8TOOL, "-S", "-F1", "-L", "-Oout", "base/*.m8"], cwd=self.dir,
                              capture_output=True)
        out = done.stdout.decode()
        self.assertEqual(done.returncode, 1, out)
        self.assertIn("├─ Reading folder........... Error\n│\n"
                      "│ Could not read folder base/locked/: Permission denied.\n│\n", out)
        self.assertEqual(sorted(checked(out)), ["A.M8", "OPEN/C.M8"])
        self.assertTrue(os.path.exists(self.path("out/open/" + "c.bmp")))
        self.assertIn("   Could not read folder base/locked/ (Permission denied)\r\n",
                      self.read("M8TOOL.LOG").decode())

    def test_an_unreadable_folder_is_said_whatever_the_way_into_it(self):
        # Through a pattern of archives, an archive's name, a wildcard or an
        # exact name, with or without -S: the folder and the system's reason.
        if windows_program():
            self.skipTest("folder permissions")
        prefix = FaultTest.unprivileged(self)
        self.write("noread/x.pak", pak_bytes([("a.m8", M8)]))
        self.write("open/y.pak", pak_bytes([("b.m8", M8)]))
        self.write("noread/c.m8", M8)
        os.chmod(self.path("noread"), 0)
        self.addCleanup(os.chmod, self.path("noread"), 0o755)
        runs = ((["noread/*.pak/*.m8"], []), (["noread/*.pak/*.m8", "open/*.pak/*.m8"], ["B.M8"]),
                (["noread/x.pak/*.m8"], []), (["noread/*.m8"], []), (["noread/c.m8"], []),
                (["-S", "noread/*.m8"], []))
        for specs, listed in runs:
            with self.subTest(specs=specs):
                done = subprocess.run([*prefix, *RUNNER, M8TOOL, "-F1", "-L", "-Oout", *specs], cwd=self.dir,
                                      capture_output=True)
                out = done.stdout.decode()
                self.assertEqual(done.returncode, 1, out)
                self.assertNotIn("Aborted", out)
                self.assertIn("├─ Reading folder........... Error\n│\n"
                              "│ Could not read folder noread/: Permission denied.\n│\n", out)
                self.assertEqual(checked(out), listed)
                self.assertIn("   Could not read folder noread/ (Permission denied)\r\n",
                              self.read("M8TOOL.LOG").decode())

    def test_a_folder_below_that_cannot_be_read_to_its_end_is_said(self):
        self.write("base/a.m8", M8)
        self.write("base/sub/unreadable-from-here", b"")
        env = readdir_failing(self)
        status, out = self.run_tool("-S", "-F1", "base/*.m8", env=env)
        self.assertEqual(status, 1, out)
        self.assertIn("│ Could not read folder base/sub/: Input/output error.\n", out)
        self.assertEqual(checked(out), ["A.M8"])

    def test_long_names_keep_the_tree(self):
        deep = "/".join(["a_rather_long_folder_name_%02d" % i for i in range(9)])  # over 260 characters
        self.write("base/" + deep + "/wall.m8", M8)
        self.write("base/short.m8", M8)
        status, out = self.run_tool("-S", "-F1", "-Oout", "base/*.m8")
        self.assertEqual(status, 0, out)
        shown = (deep + "/wall.m8").upper()
        self.assertIn(CHECKING + shown + "... Ok (8 bpp)\n", out)
        self.assertIn(CHECKING + "SHORT.M8......... Ok (8 bpp)\n", out)
        for line in out.split("\n"):
            if line and not line.startswith(("├", "│", "└", "┌", "─", " ", "Tessel", "Work", "Input")):
                self.fail("a line outside the tree: " + line)
        self.assertTrue(self.read("out/" + deep + "/" + "wall.bmp").startswith(b"BM"))


class OutputFolder(ProgramTest):
    def test_a_tree_goes_there_and_back_mirrored(self):
        chains = {"castle/wall01": mip_chain(8, 8, 1), "castle/inner/door": mip_chain(16, 8, 2),
                  "sky": mip_chain(4, 4, 3)}
        for name, chain in chains.items():
            self.write("base/" + name + ".m8", m8_bytes(chain))
        status, out = self.run_tool("-S", "-F0", "-OPics Out", "base/*.m8")
        self.assertEqual(status, 0, out)
        for name in chains:
            self.assertTrue(os.path.isfile(self.path("Pics Out/" + name + ".pcx")), name)
        self.assertEqual([f for f in os.listdir(self.path("base/castle")) if not f.endswith(".m8")], ["inner"])
        # The report names the output by its path below the output folder.
        self.assertIn("├─── Output filename........ CASTLE/INNER/DOOR.PCX\n", out)
        status, out = self.run_tool("-S", "-OBack/Tex", "Pics Out/*.pcx")
        self.assertEqual(status, 0, out)
        self.assertIn("├─── Creating MipMap........ " + "castle/inner/door.m8" + "\n", out)
        for name, chain in chains.items():
            back = parse_m8(self.read("Back/Tex/" + name + ".m8"))
            self.assertEqual(back["levels"], chain, name)

    def test_m32_trees_go_there_and_back(self):
        skins = {"players/corvus/skin": (8, 4, 1), "models/items/box": (4, 4, 2)}
        for name, (w, h, seed) in skins.items():
            self.write("base/" + name + ".m32", m32_bytes([(w, h, rgba_pattern(w, h, seed))]))
        self.write("game.pak", pak_bytes([("models/monsters/imp.m32", m32_bytes([(2, 2, rgba_pattern(2, 2, 3))]))]))
        # TGA of type 2 keeps RGBA exactly in every build (PNG too where it is built in).
        status, out = self.run_tool("-S", "-F2", "-Oupscaled", "base/*.m32", "game.pak/*.m32")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Cheking PLAYERS/CORVUS/SKIN.M32... Ok (32 bpp)\n", out)
        status, out = self.run_tool("-M32", "-S", "-Oback/textures", "upscaled/*.tga")
        self.assertEqual(status, 0, out)
        self.assertIn("├─── Creating MipMap........ " + "players/corvus/skin.m32" + "\n", out)
        for name, (w, h, seed) in list(skins.items()) + [("models/monsters/imp", (2, 2, 3))]:
            back = parse_m32(self.read("back/textures/" + name + ".m32"))
            self.assertEqual(back["levels"][0], (w, h, rgba_pattern(w, h, seed)), name)
        # Two pictures for one M32 file: the second is refused.
        self.write("more/players/corvus/skin.tga", truecolour_tga_bytes(8, 4, rgba_pattern(8, 4, 9)))
        status, out = self.run_tool("-M32", "-S", "-Oagain", "upscaled/*.tga", "more/*.tga")
        self.assertEqual(status, 1, out)
        self.assertIn("│ Another file of this run was written as " + "players/corvus/skin.m32" + ".\n", out)
        self.assertEqual(parse_m32(self.read("again/players/corvus/" + "skin.m32"))["levels"][0],
                         (8, 4, rgba_pattern(8, 4, 1)))

    def test_the_value_is_the_rest_of_the_argument_as_typed(self):
        self.write("a.m8", M8)
        status, out = self.run_tool("-Oout-F1 -R2", "a.m8")  # no option is looked for in it
        self.assertEqual(status, 0, out)
        self.assertIn("Zsoft Paintbrush PCX", out)
        self.assertTrue(self.read("out-F1 -R2/" + "a.pcx").startswith(b"\x0a\x05"))
        status, out = self.run_tool("-O", "a.m8")
        self.assertEqual(status, 1)
        self.assertIn("Aborted: The output folder -O needs a name (-Ofolder).\n", out)

    def test_an_output_folder_inside_the_tree_is_not_listed(self):
        self.write("a.m8", M8)
        self.write("sub/b.m8", M8)
        left_out = "├─ Leaving out.............. out/ (output folder)\n"
        for attempt in range(2):
            status, out = self.run_tool("-S", "-F1", "-Oout", "*.*")
            self.assertEqual(status, 0, out)
            self.assertEqual(checked(out), ["A.M8", "SUB/B.M8"])
            # Once the folder is there, the listing says it leaves it out, once.
            self.assertEqual(out.count("Leaving out"), attempt, out)
            if attempt:
                self.assertIn("┌─ Reading file directory... Ok (2 files)\n" + left_out, out)

    def test_the_output_folder_deep_in_the_tree_is_named_by_its_path(self):
        self.write("base/a.m8", M8)
        self.write("base/sub/b.m8", M8)
        self.write("base/sub/made/old.m8", M8)
        status, out = self.run_tool("-S", "-F1", "-L", "-Obase/sub/made", "base/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(checked(out), ["A.M8", "SUB/B.M8"])
        self.assertEqual(out.count("Leaving out"), 1, out)
        self.assertIn("├─ Leaving out.............. base/sub/made/ (output folder)\n", out)
        self.assertIn(" -    Leaving out base/sub/made/ (output folder)\r\n", self.read("M8TOOL.LOG").decode())

    def test_an_output_folder_that_is_the_specifications_own_folder(self):
        # Every file is an input, converted beside itself; no folder is left out.
        names = ["a.m8", "sub/b.m8", "sub/deeper/c.m8"]
        for name in names:
            self.write("base/" + name, M8)
        for attempt in range(2):
            status, out = self.run_tool("-S", "-F1", "-Obase", "base/*.m8")
            self.assertEqual(status, 0, out)
            self.assertIn("┌─ Reading file directory... Ok (3 files)\n", out)
            self.assertEqual(checked(out), [n.upper() for n in names])
            self.assertNotIn("Leaving out", out)
            for name in names:
                beside = "base/" + name[:-2] + "bmp"
                self.assertTrue(self.read(beside).startswith(b"BM"), beside)
        made = sorted(os.path.relpath(os.path.join(d, f), self.path("base"))
                      for d, _, files in os.walk(self.path("base")) for f in files)
        self.assertEqual(made, sorted(names + [n[:-2] + "bmp" for n in names]))

    def test_each_specification_is_the_root_of_its_own_files(self):
        self.write("one/a.m8", M8)
        self.write("two/deep/b.m8", M8)
        status, out = self.run_tool("-F1", "-Oout", "one/*.m8", "two/deep/b.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(["a.bmp", "b.bmp"]))

    def test_a_second_input_for_one_output_is_refused(self):
        first, second = m8_bytes(mip_chain(8, 8, 1)), m8_bytes(mip_chain(8, 8, 2))
        self.write("one/castle/wall.m8", first)
        self.write("two/castle/wall.m8", second)
        self.write("game.pak", pak_bytes([("castle/wall.m8", first), ("castle/wall.m8", second)]))
        for specs in (["one/*.m8", "two/*.m8"], ["game.pak/*.m8"]):
            with self.subTest(specs):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                status, out = self.run_tool("-S", "-F1", "-Oout", *specs)
                self.assertEqual(status, 1, out)
                self.assertEqual(out.count("Closing Files.......... Ok"), 1, out)
                self.assertIn("│ Another file of this run was written as " + "castle/wall.bmp" + ".\n", out)
                self.write("alone/wall.m8", first)
                self.run_tool("-F1", "alone/wall.m8")
                self.assertEqual(self.read("out/castle/" + "wall.bmp"),
                                 self.read("alone/" + "wall.bmp"))

    def test_an_output_folder_that_cannot_be_made_fails_each_file_that_needs_it(self):
        self.write("base/a.m8", M8)
        self.write("base/sub/b.m8", M8)
        self.write("file.txt", b"not a folder")
        status, out = self.run_tool("-S", "-F1", "-Ofile.txt/out", "base/*.m8")
        self.assertEqual(status, 1, out)
        says = "│ Could not make folder file.txt: Not a directory.\n"
        self.assertEqual(out.count(says), 2, out)
        self.assertEqual(self.read("file.txt"), b"not a folder")

    def test_stale_temporaries_are_cleared_and_the_input_is_never_replaced_there(self):
        self.write("base/sub/a.m8", M8)
        self.write("out/sub/.a.bmp.m8tool-999999999.tmp", b"left by a killed run")
        status, out = self.run_tool("-S", "-F1", "-Oout", "base/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.path("out/sub"))), ["a.bmp"])
        if windows_program():
            return
        os.remove(self.path("out/sub/a.bmp"))
        os.symlink(os.path.abspath(self.path("base/sub/a.m8")), self.path("out/sub/a.bmp"))
        status, out = self.run_tool("-S", "-F1", "-Oout", "base/*.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("Output would replace the input file.", out)
        self.assertEqual(self.read("base/sub/a.m8"), M8)


    def test_two_names_of_one_folder_lose_no_output_of_another_worker(self):
        # The outputs of two input folders go into one folder at once, under
        # two spellings of it: out/bb a link to out/aa, or on a system that
        # ignores letter case Sub/ and sub/ of an archive. What one worker
        # readies there must not touch what another is writing.
        side = 768
        data = m8_bytes(mip_chain(side, side))
        fmt, ext = ("-F5", "png") if png_available() else ("-F1", "bmp")
        cases = [("case", ("Sub", "sub"))]
        if not windows_program():
            cases.insert(0, ("link", ("aa", "bb")))
        for kind, folders in cases:
            with self.subTest(kind):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                names = [f"{folder}/{'ab'[k]}{i:02}.m8" for k, folder in enumerate(folders) for i in range(12)]
                if kind == "link":
                    for name in names:
                        self.write("base/" + name, data)
                    os.makedirs(self.path("out/aa"))
                    os.symlink("aa", self.path("out/bb"))
                    spec = "base/*.m8"
                else:
                    self.write("game.pak", pak_bytes([(name, data) for name in names]))
                    spec = "game.pak/*.m8"
                self.write(f"out/{folders[0]}/.m8tool-999999999-0.tmp", b"left by a killed run")
                status, out = self.run_tool("-J8", "-S", fmt, "-Oout", spec)
                self.assertEqual(status, 0, out)
                self.assertNotIn("Could not", out)
                made = sorted(os.path.basename(n)[:-2] + ext for n in names)
                if kind == "link" or windows_program():
                    self.assertEqual(sorted(os.listdir(self.path(f"out/{folders[0]}"))), made)
                else:  # two folders here
                    self.assertEqual(sorted(os.listdir(self.path("out/Sub")) + os.listdir(self.path("out/sub"))),
                                     made)


class ReadOnlyOutput(FaultTest):
    def test_a_read_only_output_folder(self):
        if windows_program():
            self.skipTest("folder permissions")
        prefix = self.unprivileged()
        self.write("base/a.m8", M8)
        self.write("base/sub/b.m8", M8)
        os.makedirs(self.path("ro"))
        os.chmod(self.path("ro"), 0o555)
        self.addCleanup(os.chmod, self.path("ro"), 0o755)
        for target, says in (("ro", "Could not create a.bmp: Permission denied."),
                             ("ro/new", "Could not make folder ro/new: Permission denied.")):
            done = subprocess.run([*prefix, *RUNNER, M8TOOL, "-S", "-F1", "-O" + target, "base/*.m8"],
                                  cwd=self.dir, capture_output=True)
            out = done.stdout.decode()
            self.assertEqual(done.returncode, 1, out)
            self.assertIn("│ " + says + "\n", out)
            self.assertNotIn("Closing Files", out)
            self.assertEqual(os.listdir(self.path("ro")), [])


class Archives(ProgramTest):
    def setUp(self):
        super().setUp()
        self.chains = {"textures/castle/wall01.m8": mip_chain(8, 8, 1),
                       "textures/castle/sub/door.m8": mip_chain(16, 8, 2),
                       "textures/sky.m8": mip_chain(4, 4, 3),
                       "textures/.hidden/h.m8": mip_chain(4, 4, 4),
                       "models/skin.m8": mip_chain(4, 4, 5)}
        self.pak = pak_bytes([(name, m8_bytes(chain)) for name, chain in self.chains.items()] +
                             [("textures/readme.txt", b"text")])
        self.write("base/htic2-0.pak", self.pak)

    def loose(self, name):
        """What the same file gives when it is converted loose."""
        self.write("loose/" + os.path.basename(name), m8_bytes(self.chains[name]))
        status, out = self.run_tool("-F1", "loose/" + os.path.basename(name))
        self.assertEqual(status, 0, out)
        return self.read("loose/" + os.path.basename(name)[:-2] + "bmp")

    def test_entries_are_files_at_their_stored_paths(self):
        status, out = self.run_tool("-S", "-F1", "-L", "-Oout", "base/htic2-0.pak/textures/*.M8")
        self.assertEqual(status, 0, out)
        self.assertEqual(checked(out), ["SKY.M8", "CASTLE/WALL01.M8", "CASTLE/SUB/DOOR.M8"])
        for name in ("castle/wall01", "castle/sub/door", "sky"):
            self.assertEqual(self.read("out/" + name + ".bmp"), self.loose("textures/" + name + ".m8"))
        self.assertEqual(self.read("base/htic2-0.pak"), self.pak)  # never written to
        self.assertEqual(os.listdir(self.path("base")), ["htic2-0.pak"])
        self.assertIn(" - MipMap8=castle/sub/door.m8\r\n", self.read("M8TOOL.LOG").decode())

        status, out = self.run_tool("-F1", "-Oflat", "base/htic2-0.pak/textures/castle/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(checked(out), ["WALL01.M8"])
        # Folders are told apart by case as the file system does.
        status, out = self.run_tool("-F1", "-Ocase", "base/htic2-0.pak/TEXTURES/castle/*.m8")
        if windows_program():
            self.assertEqual(status, 0, out)
        else:
            self.assertEqual(status, 1, out)
            self.assertTrue(out.endswith("\nAborted: No file found.\n"), out[-200:])

    def test_an_archives_folders_are_taken_in_stored_order_depth_first(self):
        # Stored order, not the order of names: each folder's own files, then
        # its folders in the order the directory first names them.
        stored = ["t/b/one.m8", "t/a/two.m8", "t/top.m8", "t/b/c/three.m8", "t/a/four.m8", "t/b/five.m8",
                  "t/d/six.m8", "t/b/c/seven.m8"]
        self.write("order.pak", pak_bytes([(name, M8) for name in stored]))
        status, out = self.run_tool("-S", "-F1", "-Oout", "order.pak/t/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(checked(out), ["TOP.M8", "B/ONE.M8", "B/FIVE.M8", "B/C/THREE.M8", "B/C/SEVEN.M8",
                                        "A/TWO.M8", "A/FOUR.M8", "D/SIX.M8"])

    def test_a_pattern_may_match_archives(self):
        other = {"textures/other.m8": mip_chain(8, 8, 6)}
        self.write("base/htic2-1.pak", pak_bytes([(n, m8_bytes(c)) for n, c in other.items()]))
        self.write("base/notes.pak", b"not an archive: passed over by a pattern")
        status, out = self.run_tool("-S", "-F1", "-Oout", "base/*.pak/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(checked(out)), sorted(["TEXTURES/CASTLE/WALL01.M8", "TEXTURES/CASTLE/SUB/DOOR.M8",
                                                       "TEXTURES/SKY.M8", "MODELS/SKIN.M8", "TEXTURES/OTHER.M8"]))
        self.assertTrue(self.read("out/textures/" + "other.bmp").startswith(b"BM"))
        self.assertFalse(os.path.exists(self.path("out/textures/.hidden")))

    def test_pictures_inside_an_archive_make_m8_files(self):
        pixels = pattern(8, 8, 7)
        pictures = pak_bytes([("pics/a.pcx", pcx_bytes(8, 8, pixels)), ("pics/b.pcx", pcx_bytes(8, 8, pixels))],
                             directory_first=True)
        self.write("pics.pak", pictures)
        status, out = self.run_tool("-S", "-Oback", "pics.pak/*.pcx")
        self.assertEqual(status, 0, out)
        self.write("loose/a.pcx", pcx_bytes(8, 8, pixels))
        self.run_tool("loose/a.pcx")
        self.assertEqual(parse_m8(self.read("back/pics/" + "a.m8"))["levels"],
                         parse_m8(self.read("loose/" + "a.m8"))["levels"])
        self.assertEqual(self.read("pics.pak"), pictures)

    def test_inputs_inside_an_archive_need_an_output_folder(self):
        status, out = self.run_tool("-F1", "base/htic2-0.pak/textures/*.m8")
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith("\nAborted: Files inside an archive need an output folder (-Ofolder).\n"),
                        out[-200:])
        self.assertNotIn("Reading file directory", out)
        self.assertEqual(os.listdir(self.path("base")), ["htic2-0.pak"])

    def test_an_archive_named_as_a_file_says_so_and_gives_the_pattern(self):
        # As for a folder: the run stops at the start when nothing else is
        # named, the pattern of the entries it holds most (the M32 files here).
        self.write("models.pak", pak_bytes([("models/a.m32", m32_bytes([(4, 4, rgba_pattern(4, 4))])),
                                            ("models/b.m32", m32_bytes([(4, 4, rgba_pattern(4, 4, 1))])),
                                            ("models/c.m8", M8)]))
        before = files_below(self.dir)
        for args, pattern in ((["-F5", "base/htic2-0.pak"], "base/htic2-0.pak/*.m8"),
                              (["-S", "-Opng", "models.pak"], "models.pak/*.m32")):
            with self.subTest(args=args):
                status, out = self.run_tool(*args)
                self.assertEqual(status, 1, out)
                self.assertTrue(out.endswith(f"\nAborted: {args[-1]} is an archive: name its files, as in "
                                             f"{pattern}.\n"), out[-200:])
                self.assertEqual(files_below(self.dir), before)
        # Beside a file that converts, it is one error of the run.
        self.write("loose/sky.m8", M8)
        status, out = self.run_tool("-F1", "base/htic2-0.pak", "loose/sky.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("│ base/htic2-0.pak is an archive: name its files, as in base/htic2-0.pak/*.m8.\n", out)
        self.assertIn("\n  base/htic2-0.pak: It is an archive: name its files, as in base/htic2-0.pak/*.m8.\n", out)
        self.assertTrue(os.path.exists(self.path("loose/sky.bmp")))
        # A file of that name that is no archive is a file like any other.
        self.write("fake.pak", b"not an archive")
        status, out = self.run_tool("-F1", "fake.pak")
        self.assertEqual(status, 1, out)
        self.assertIn("File is not a valid Heretic II MipMap File", out)

    def test_the_screen_shows_an_entry_without_an_output_folder(self):
        # The screen writes nothing: no -O is asked for. (Without a display,
        # and not on a terminal, the entry is read and the screen refused.)
        if under_wine():
            self.skipTest("Windows opens a window of its own")
        status, out = self.run_tool("-F4", "base/htic2-0.pak/textures/sky.m8",
                                    env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "TERM": None})
        self.assertNotIn("Aborted", out)
        self.assertIn("├─ Cheking SKY.M8........... Ok (8 bpp)\n├─── Reading Header......... 3 ratios found!\n", out)
        self.assertEqual(os.listdir(self.path("base")), ["htic2-0.pak"])

    def test_bad_archives_are_said_and_the_others_go_on(self):
        good = pak_bytes([("a.m8", M8)])
        directory = 12 + len(M8)

        def patched(offset, value, data=good):
            return data[:offset] + struct.pack("<i", value) + data[offset + 4:]

        cases = [
            (b"PACK\x0c\x00", "its header lies outside the file"),
            (patched(4, directory + 64), "its directory lies outside the file"),
            (patched(8, 100), "its directory length 100 is not a multiple of 64"),
            (patched(8, 64 * 100000), "it claims 100000 entries, more than the file could hold"),
            (patched(directory + 60, 10 ** 6), "entry 1 lies outside the file"),
            (patched(directory + 56, -5), "entry 1 lies outside the file"),
            (good[:directory] + b"x" * 56 + good[directory + 56:], "entry 1 has a name without an end (no NUL)"),
            (patched(directory + 60, 16, patched(directory + 56, directory - 8)), "entry 1 overlaps the directory"),
        ]
        self.write("good/b.m8", M8)
        for data, says in cases:
            with self.subTest(says):
                self.write("bad.pak", data)
                status, out = self.run_tool("-S", "-F1", "-Oout", "bad.pak/*.m8", "good/*.m8")
                self.assertEqual(status, 1, out)
                self.assertIn("├─ Reading archive.......... Error\n│\n│ Could not read archive bad.pak: " + says +
                              ".\n│\n", out)
                self.assertEqual(checked(out), ["B.M8"])
                self.assertEqual(os.listdir(self.path("out")), ["b.bmp"])
                shutil.rmtree(self.path("out"))

    def test_an_entry_that_would_leave_the_output_folder_is_refused_by_name(self):
        names = ["../escape.m8", "/absolute.m8", "c:drive.m8", "back\\slash.m8", "empty//element.m8",
                 "deep/../../up.m8"]
        self.write("base/evil.pak", pak_bytes([(n, M8) for n in names] + [("fine.m8", M8)]))
        status, out = self.run_tool("-S", "-F1", "-Oout/inner", "base/evil.pak/*.m8")
        self.assertEqual(status, 1, out)
        for name in names:
            self.assertIn("│ Entry " + name + " of base/evil.pak is refused: its name ", out)
        self.assertEqual(checked(out), ["FINE.M8"])
        made = [os.path.relpath(os.path.join(d, f), self.dir) for d, _, files in os.walk(self.dir) for f in files]
        self.assertEqual(sorted(made), sorted(["base/evil.pak", "base/htic2-0.pak",
                                               os.path.join("out", "inner", "fine.bmp")]))

    def test_an_entry_windows_cannot_hold_is_refused_by_name_on_every_system(self):
        # An archive is the same everywhere: what it could not make on
        # Windows it makes nowhere.
        refused = [
            ("textures/CON.m8", '"CON.m8" is a device\'s name on Windows'),
            ("textures/aux", '"aux" is a device\'s name on Windows'),
            ("nul/wall.m8", '"nul" is a device\'s name on Windows'),
            ("textures/Com7.m8", '"Com7.m8" is a device\'s name on Windows'),
            ("textures/lpt\u00b9.m8", '"lpt\u00b9.m8" is a device\'s name on Windows'),
            ("textures/conin$.m8", '"conin$.m8" is a device\'s name on Windows'),
            ("dotted./wall.m8", '"dotted." ends in a dot, which Windows drops'),
            ("textures/blank .m8 ", '"blank .m8 " ends in a blank, which Windows drops'),
            ("textures/what?.m8", 'its name holds "?", which Windows does not allow in a name'),
            ("textures/a|b.m8", 'its name holds "|", which Windows does not allow in a name'),
            ("textures/wall.m8:stream.m8", "its name holds a colon (an NTFS stream)"),
        ]
        kept = ["textures/console.m8", "textures/com10.m8", "textures/a.con.m8", "textures/blank .m8"]
        self.write("base/win.pak", pak_bytes([(n.encode("utf-8"), M8) for n, _ in refused] +
                                             [(n.encode(), M8) for n in kept]))
        status, out = self.run_tool("-S", "-F1", "-L", "-Oout", "base/win.pak/*")
        self.assertEqual(status, 1, out)
        log = self.read("M8TOOL.LOG").decode("utf-8")
        for name, says in refused:
            self.assertIn("│ Entry " + name + " of base/win.pak is refused: " + says + ".\n", out)
            self.assertIn("   Refused entry " + name + " of base/win.pak (" + says + ")", log)
        self.assertEqual(sorted(checked(out)), sorted(n.upper() for n in kept))
        self.assertEqual(sorted(os.listdir(self.path("out/textures"))),
                         sorted(os.path.basename(n)[:-2] + "bmp" for n in kept))

    @unittest.skipIf(windows_program(), "Windows refuses these names (tests/windows)")
    def test_loose_files_and_folders_keep_the_names_of_their_own_system(self):
        # Only an archive keeps to Windows' rule everywhere; a loose file here is an ordinary file.
        self.write("loose/aux.m8", M8)
        self.write("loose/dots./wall.m8", M8)
        status, out = self.run_tool("-S", "-F1", "-Ocon", "loose/*")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(checked(out)), ["AUX.M8", "DOTS./WALL.M8"])
        self.assertTrue(os.path.exists(self.path("con/aux.bmp")))
        self.assertTrue(os.path.exists(self.path("con/dots./wall.bmp")))

    @unittest.skipUnless(windows_program(), "backslashes separate folders on Windows only")
    def test_backslashes_separate_folders_in_archive_paths_and_output_folders(self):
        status, out = self.run_tool("-F1", "-Oout\\castle", "base\\htic2-0.pak\\textures\\castle\\*.m8")
        self.assertEqual(status, 0, out)
        self.assertTrue(self.read("out/castle/" + "wall01.bmp").startswith(b"BM"))


if __name__ == "__main__":
    unittest.main()
