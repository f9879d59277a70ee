"""How outputs are named: two inputs of one run that make one output (on one
worker or many, into a folder or an archive), NAME.m8/NAME.m32 pairs loose
and in archives, NAME.m32.png with -M32."""
import os
import re
import shutil
import unittest

from m8test import (NO_PNG, ProgramTest, m32_bytes, m8_bytes, mip_chain, pak_bytes, parse_m8, png_available, read_pak,
                    rgba_pattern)

ANOTHER = "│ Another file of this run was written as"


def m32_file(seed, size=8, name=b""):
    return m32_bytes([(size, size, rgba_pattern(size, size, seed))], name=name)


def masked(report):
    """The report without what differs from run to run: the time and the rate."""
    report = re.sub(r"Work finished in \d+\.\d+ seconds", "Work finished in T seconds", report)
    return re.sub(r"Input Speed of \d+ ", "Input Speed of R ", report)


@unittest.skipUnless(png_available(), NO_PNG)
class OneOutputTwice(ProgramTest):
    def pairs(self, count):
        """png/ with xNN.png made from an M32 file (its header text says so)
        and a copy of it as xNN.m32.png: both make xNN.m32."""
        for i in range(count):
            self.write(f"game/x{i:02}.m32", m32_file(i))
        status, out = self.run_tool("-F5", "-Opng", "game/*.m32")
        self.assertEqual(status, 0, out)
        for i in range(count):
            shutil.copy(self.path(f"png/x{i:02}.png"), self.path(f"png/x{i:02}.m32.png"))

    def test_the_second_is_refused_alike_on_any_number_of_workers(self):
        for count in (1, 60):
            with self.subTest(pairs=count):
                self.pairs(count)
                for target in ("mod", "mod.pak"):
                    reports = {}
                    for jobs in ("-J1", "-J2", "-J8"):
                        shutil.rmtree(self.path("mod"), ignore_errors=True)
                        if os.path.exists(self.path("mod.pak")):
                            os.remove(self.path("mod.pak"))
                        status, out = self.run_tool(jobs, "-O" + target, "png/*.png")
                        self.assertEqual(status, 1, out)
                        self.assertEqual(out.count(ANOTHER), count, f"{target} {jobs}\n{out}")
                        reports[jobs] = masked(out)
                    self.assertEqual(reports["-J2"], reports["-J1"], target)
                    self.assertEqual(reports["-J8"], reports["-J1"], target)
                shutil.rmtree(self.path("game"))
                shutil.rmtree(self.path("png"))

    def test_a_picture_named_for_an_m32_file_stands_for_it_with_m32_typed(self):
        # !skin.png from the M8 file, !skin.m32.png from the M32 file, back
        # with -M32: both make !skin.m32, and the second is refused.
        self.write("game/!skin.m8", m8_bytes(mip_chain(8, 8, seed=1), name=b"skin"))
        self.write("game/!skin.m32", m32_file(2, name=b"skin32"))
        status, out = self.run_tool("-F5", "-Opng", "game/*.m8", "game/*.m32")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.path("png"))), ["!skin.m32.png", "!skin.png"])
        status, out = self.run_tool("-M32", "-Omod", "png/*.png")
        self.assertEqual(status, 1, out)
        self.assertEqual(os.listdir(self.path("mod")), ["!skin.m32"])
        self.assertEqual(out.count(ANOTHER + " !skin.m32."), 1, out)


@unittest.skipUnless(png_available(), NO_PNG)
class Pairs(ProgramTest):
    def test_a_pair_loose_and_in_an_archive(self):
        loose = m32_file(3, name=b"models/a")
        packed = m8_bytes(mip_chain(8, 8, seed=4), name=b"models/a")
        self.write("base/models/a.m32", loose)
        self.write("base/Htic2-0.pak", pak_bytes([("models/a.m8", packed)]))
        status, out = self.run_tool("-F5", "-S", "-Opng", "base/*.m*", "base/*.pak/*.m*")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.path("png/models"))), ["a.m32.png", "a.png"])
        self.assertIn("Kind in name......... an M8 file of this name is in the run", out)
        # And back: each of its kind, at its place.
        status, out = self.run_tool("-S", "-Omod", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("mod/models/a.m8"), packed)
        self.assertEqual(sorted(os.listdir(self.path("mod/models"))), ["a.m32", "a.m8"])

    def test_a_picture_of_the_other_kind_there_is_never_replaced(self):
        m8 = m8_bytes(mip_chain(8, 8, seed=5), name=b"models/a")
        self.write("base/models/a.m8", m8)
        self.write("base/models/a.m32", m32_file(6, name=b"models/a"))
        m8_only, m32_only = ("-F5", "-S", "base/*.m8"), ("-F5", "-S", "base/*.m32")
        for target in ("png", "png.pak"):
            with self.subTest(target=target):
                def pictures():
                    if target == "png":
                        return {n: self.read("png/models/" + n) for n in os.listdir(self.path("png/models"))}
                    return {n[len("models/"):]: d for n, d in read_pak(self.read("png.pak"))}

                # The M8 files, then the M32 files: the M32 file's picture keeps its kind in its name.
                status, out = self.run_tool(*m8_only[:-1], "-O" + target, m8_only[-1])
                self.assertEqual(status, 0, out)
                first = pictures()
                status, out = self.run_tool(*m32_only[:-1], "-O" + target, m32_only[-1])
                self.assertEqual(status, 0, out)
                self.assertIn("Kind in name......... an M8 file's picture of this name is there", out)
                self.assertNotIn("Exist", out)
                self.assertEqual(sorted(pictures()), ["a.m32.png", "a.png"])
                self.assertEqual(pictures()["a.png"], first["a.png"])
                # Back, each of its kind.
                shutil.rmtree(self.path("mod"), ignore_errors=True)
                status, out = self.run_tool("-S", "-Omod", "png/*.png" if target == "png" else "png.pak/*.png")
                self.assertEqual(status, 0, out)
                self.assertEqual(self.read("mod/models/a.m8"), m8)
                self.assertTrue(os.path.exists(self.path("mod/models/a.m32")))
                # The M32 files first, then the M8 files: the M8 file's picture is refused.
                shutil.rmtree(self.path("png"), ignore_errors=True)
                if os.path.exists(self.path("png.pak")):
                    os.remove(self.path("png.pak"))
                status, out = self.run_tool(*m32_only[:-1], "-O" + target, m32_only[-1])
                self.assertEqual(status, 0, out)
                m32_picture = pictures()["a.png"]
                status, out = self.run_tool(*m8_only[:-1], "-O" + target, m8_only[-1])
                self.assertEqual(status, 1, out)
                shown = "models/a.png" if target == "png" else "png.pak/models/a.png"
                self.assertIn(f"│ An M32 file's picture is there as {shown}: convert the M8 and M32 files in one run, "
                              f"which names the M32 file's picture {shown[:-4]}.m32.png.\n", out)
                self.assertEqual(pictures(), {"a.png": m32_picture})
                # Both kinds in one run: each its own picture.
                status, out = self.run_tool("-F5", "-S", "-O" + target, "base/*.m8", "base/*.m32")
                self.assertEqual(status, 0, out)
                self.assertEqual(sorted(pictures()), ["a.m32.png", "a.png"])
                self.assertEqual(pictures()["a.png"], first["a.png"])
                shutil.rmtree(self.path("png"), ignore_errors=True)
                if os.path.exists(self.path("png.pak")):
                    os.remove(self.path("png.pak"))


@unittest.skipUnless(png_available(), NO_PNG)
class GamePaths(ProgramTest):
    """-T: a picture whose folder lies elsewhere than the game's goes to its
    folder in the game."""

    def setUp(self):
        super().setUp()
        self.canyon = m8_bytes(mip_chain(8, 8, seed=1), name=b"Canyon/canyon09", value=3)
        self.floor = m8_bytes(mip_chain(8, 8, seed=2), name=b"Palace/floor9", value=5)
        self.write("base/textures/Canyon/canyon09.m8", self.canyon)
        self.write("base/textures/Palace/floor9.m8", self.floor)
        status, out = self.run_tool("-F5", "-S", "-Oupscaled", "base/*.m8")
        self.assertEqual(status, 0, out)
        shutil.copy(self.path("upscaled/textures/Palace/floor9.png"), self.path("upscaled/textures/Palace/new.png"))

    def test_a_narrower_pattern_packs_the_games_paths(self):
        status, out = self.run_tool("-S", "-Tbase", "-Opj/a.pak", "upscaled/textures/*.png")
        self.assertEqual(status, 0, out)
        entries = dict(read_pak(self.read("pj/a.pak")))
        self.assertEqual(sorted(entries), ["textures/Canyon/canyon09.m8", "textures/Palace/floor9.m8",
                                           "textures/Palace/new.m8"])
        # Unedited: the originals, found at the game's paths.
        self.assertEqual(entries["textures/Canyon/canyon09.m8"], self.canyon)
        self.assertEqual(entries["textures/Palace/floor9.m8"], self.floor)
        self.assertIn("Header fields.......... from base/textures/Canyon/canyon09.m8\n", out)
        self.assertIn("Header fields.......... from base/textures/Palace/floor9.m8\n", out)

    def test_a_picture_named_alone_goes_to_its_folder_in_the_game(self):
        status, out = self.run_tool("-Tbase", "-Omodch", "upscaled/textures/Canyon/canyon09.png")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("modch/textures/Canyon/canyon09.m8"), self.canyon)
        self.assertIn("├─── Creating MipMap........ textures/Canyon/canyon09.m8", out)
        # Without -O the output stays beside its picture, its original found all the same.
        os.remove(self.path("upscaled/textures/Canyon/canyon09.png"))
        shutil.copy(self.path("upscaled/textures/Palace/floor9.png"), self.path("upscaled/textures/Canyon/canyon09.png"))
        status, out = self.run_tool("-Tbase", "upscaled/textures/Canyon/canyon09.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... from base/textures/Canyon/canyon09.m8", out)
        self.assertEqual(parse_m8(self.read("upscaled/textures/Canyon/canyon09.m8"))["flags"][2], 3)


if __name__ == "__main__":
    unittest.main()
