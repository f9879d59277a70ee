"""Replacement pictures (-D1, -D2): each edited picture of a game texture
becomes the PNG that the ports which show upscaled textures read in its
place, the original file kept for its size. Read back with Pillow, and a
PAK2 pack with the archive parser of test_pak, written from the format."""
import io
import os
import shutil
import unittest

from PIL import Image, PngImagePlugin

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import NO_PNG, ProgramTest, files_below, m32_bytes, m8_bytes, mip_chain, pattern, png_available, read_pak, \
    rgba_pattern
from test_pak import read_pak2

KEY = "Heretic II MipMap header"


def png_of(image, text=None):
    info = None
    if text is not None:
        info = PngImagePlugin.PngInfo()
        info.add_text(KEY, text)
    out = io.BytesIO()
    image.save(out, "PNG", pnginfo=info)
    return out.getvalue()


def opened(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def noisy(mode, size, seed):
    """A picture of every channel varied, so that no pixel is lost unseen."""
    width, height = size
    channels = len(mode)
    data = bytes((x * 37 + y * 11 + c * 5 + seed * 13) % 256 for y in range(height) for x in range(width)
                 for c in range(channels))
    return Image.frombytes(mode, size, data)


@unittest.skipUnless(png_available(), NO_PNG)
class Replacements(ProgramTest):
    def game(self):
        """base/: two world textures, a skin of both kinds, an interface
        picture; png/: their pictures (step 1); upscaled/: the edited ones."""
        self.write("base/textures/castle/Wall.m8", m8_bytes(mip_chain(8, 8, 1), name=b"castle/wall", flags=3))
        self.write("base/textures/castle/glass.m8", m8_bytes(mip_chain(4, 4, 2), name=b"castle/glass"))
        self.write("base/skins/hero.m8", m8_bytes(mip_chain(8, 8, 3), name=b"skins/hero"))
        self.write("base/skins/hero.m32", m32_bytes([(4, 4, rgba_pattern(4, 4)), (2, 2, rgba_pattern(2, 2, 1)),
                                                     (1, 1, rgba_pattern(1, 1, 2))], name=b"skins/hero"))
        self.write("base/pics/icon.m8", m8_bytes(mip_chain(8, 4, 4), name=b"icon"))
        status, out = self.run_tool("-F5", "-S", "-Opng", "base/*.m*")
        self.assertEqual(status, 0, out)
        shutil.copytree(self.path("png"), self.path("upscaled"))
        texts = {name: opened(data).info[KEY] for name, data in files_below(self.path("png")).items()}
        # Upscaled: 2x, 4x; a transparent pixel in the glass; the icon unedited.
        edits = {"textures/castle/Wall.png": (noisy("RGB", (16, 16), 1), True),
                 "textures/castle/glass.png": (noisy("RGBA", (16, 16), 2), False),  # its text dropped
                 "skins/hero.png": (noisy("RGB", (16, 16), 3), True),
                 "skins/hero.m32.png": (noisy("RGBA", (8, 8), 4), True)}
        edits["textures/castle/glass.png"][0].putpixel((1, 1), (9, 9, 9, 0))
        for name, (image, keep_text) in edits.items():
            self.write("upscaled/" + name, png_of(image, texts[name] if keep_text else None))
        return edits, texts

    def test_layouts_of_d1_and_d2_in_a_folder(self):
        edits, texts = self.game()
        for code, prefix in (("-D1", "HDTextures/"), ("-D2", "")):
            with self.subTest(code):
                status, out = self.run_tool(code, "-S", "-Tbase", "-L", "-Oout" + code, "upscaled/*.png")
                self.assertEqual(status, 0, out)
                made = files_below(self.path("out" + code))
                # No texture; the icon unedited and the M8 of the pair left out.
                self.assertEqual(sorted(made), sorted(prefix + n for n in ["textures/castle/Wall.png",
                                                                            "textures/castle/glass.png",
                                                                            "skins/hero.png"]))
                sources = {"textures/castle/Wall.png": "textures/castle/Wall.png",
                           "textures/castle/glass.png": "textures/castle/glass.png",
                           "skins/hero.png": "skins/hero.m32.png"}  # the M32's picture makes it
                for name, source in sources.items():
                    image, keep_text = edits[source]
                    got = opened(made[prefix + name])
                    self.assertEqual((got.mode, got.size), (image.mode, image.size), name)
                    self.assertEqual(got.tobytes(), image.tobytes(), name)
                    # The picture's own header text, or its original's where it had none.
                    self.assertEqual(got.info[KEY], texts[source], name)
                self.assertIn("├─── Unchanged.............. Left out (the original shows it, " + code + ")\n", out)
                self.assertIn("Left out: the picture of base/skins/hero.m32 makes the replacement of both", out)
                self.assertIn("Transparent pixels: the original is an M8, which is drawn opaque", out)
                world = "A world texture: the Quake 2-family ports show its replacement at its own size"
                self.assertEqual(out.count(world), 4 if code == "-D2" else 0, out)  # in two blocks and the list
                self.assertIn("Notices: " + ("4" if code == "-D2" else "2"), out)
                self.assertIn(" -    Replacement is " + prefix + "textures/castle/Wall.png\r\n",
                              self.read("M8TOOL.LOG").decode())

    def test_an_older_replacement_of_a_picture_now_unedited(self):
        """Left out as with -C: its older entry leaves the archive; an older
        file in a folder stays, and a notice names it."""
        self.write("base/textures/a.m8", m8_bytes(mip_chain(8, 8, 1)))
        self.write("base/textures/b.m8", m8_bytes(mip_chain(8, 8, 2)))
        self.write("up/textures/a.png", png_of(noisy("RGB", (16, 16), 1)))
        self.write("up/textures/b.png", png_of(noisy("RGB", (16, 16), 2)))
        for out in ("-Oout", "-Oout.pak"):
            status, said = self.run_tool("-D1", "-S", "-Tbase", out, "up/*.png")
            self.assertEqual(status, 0, said)
        status, said = self.run_tool("-F5", "-S", "-Oup", "base/a.m8")  # a's picture back as it was
        self.assertEqual(status, 0, said)
        said = {}
        for out in ("-Oout", "-Oout.pak"):
            status, said[out] = self.run_tool("-D1", "-S", "-Tbase", out, "up/*.png")
            self.assertEqual(status, 0, said[out])
            self.assertIn("Left out (the original shows it, -D1)", said[out])
        self.assertEqual([n for n, _ in read_pak(self.read("out.pak"))], ["HDTextures/textures/b.png"])
        self.assertIn("HDTextures/textures/a.png", files_below(self.path("out")))
        self.assertIn("An older HDTextures/textures/a.png stays there", said["-Oout"])

    def test_pictures_too_small_or_of_another_shape_are_refused(self):
        self.write("base/textures/a.m8", m8_bytes(mip_chain(8, 8, 1)))
        self.write("base/textures/b.m8", m8_bytes(mip_chain(8, 4, 1)))
        self.write("base/textures/c.m8", m8_bytes(mip_chain(8, 8, 1)))
        cases = {"a.png": ((4, 4), "The picture is 4 x 4, its original 8 x 8"),
                 "b.png": ((16, 16), "The picture is 16 x 16, its original 8 x 4"),
                 "c.png": ((8, 8), None),  # the same size, edited: made
                 "new.png": ((8, 8), "No original found: a replacement picture (-D1) stands in for one")}
        for name, (size, _) in cases.items():
            self.write("up/textures/" + name, png_of(noisy("RGB", size, 5)))
        status, out = self.run_tool("-D1", "-S", "-Tbase", "-Oout", "up/*.png")
        self.assertEqual(status, 1, out)
        self.assertEqual(sorted(files_below(self.path("out"))), ["HDTextures/textures/c.png"])
        for name, (_, why) in cases.items():
            if why:
                self.assertIn(why, out, name)
        # the list at the end gives the whole reason, not a line cut at its comma
        self.assertIn("\n  up/textures/a.png: The picture is 4 x 4, its original 8 x 8: a replacement keeps the "
                      "original's aspect ratio, at least at its size.\n", out)

    def test_what_stops_the_run_at_the_start(self):
        self.write("base/textures/a.m8", m8_bytes(mip_chain(8, 8, 1)))
        self.write("up/textures/a.png", png_of(noisy("RGB", (16, 16), 1)))
        cases = [(["-D1", "-Oout"], "-D1 needs the originals (-T) and an output folder or archive (-O)"),
                 (["-D2", "-Tbase"], "-D2 needs the originals (-T) and an output folder or archive (-O)"),
                 (["-D1", "-D2", "-Tbase", "-Oout"], "-D1 and -D2 cannot be given together"),
                 (["-K", "-D2", "-Tbase", "-Oout"], "-K and -D2 cannot be given together")]
        for args, why in cases:
            with self.subTest(args=args):
                status, out = self.run_tool(*args, "-S", "up/*.png")
                self.assertEqual(status, 1, out)
                self.assertIn("Aborted: " + why + ".", out)
                self.assertNotIn("Cheking", out)
                self.assertFalse(os.path.exists(self.path("out")))

    def test_an_output_that_would_replace_an_input_is_refused(self):
        """-D2 into the pictures' own folder: NAME.m32.png's replacement is
        NAME.png, another input; a picture's own is itself."""
        self.write("base/skins/s.m32", m32_bytes([(2, 2, rgba_pattern(2, 2)), (1, 1, rgba_pattern(1, 1))]))
        self.write("base/textures/a.m8", m8_bytes(mip_chain(8, 8, 1)))
        self.write("up/skins/s.m32.png", png_of(noisy("RGBA", (4, 4), 1)))
        self.write("up/skins/s.png", png_of(noisy("RGB", (4, 4), 2)))
        self.write("up/textures/a.png", png_of(noisy("RGB", (16, 16), 3)))
        before = files_below(self.path("up"))
        status, out = self.run_tool("-D2", "-S", "-Tbase", "-Oup", "up/*.png")
        self.assertEqual(status, 1, out)
        self.assertEqual(files_below(self.path("up")), before)
        self.assertIn("Output would replace another input of this run: skins/s.png.", out)
        self.assertIn("Output would replace the input file.", out)

    def test_two_pictures_of_one_original_make_one_replacement_with_any_number_of_workers(self):
        """t.png and t.pcx both stand for textures/t.m8: the second is refused,
        as one file at a time refuses it, and the first's replacement stays."""
        for i in range(12):
            self.write(f"base/textures/t{i}.m8", m8_bytes(mip_chain(8, 8, i)))
            self.write(f"up/textures/t{i}.png", png_of(noisy("RGB", (16, 16), i)))
            self.write(f"up/textures/t{i}.pcx", pictures.pcx_bytes(16, 16, pattern(16, 16, i)))
        reports = {}
        for jobs in ("-J1", "-J8"):
            status, out = self.run_tool(jobs, "-D1", "-S", "-Tbase", "-Oout" + jobs, "up/*.png", "up/*.pcx")
            self.assertEqual(status, 1, out)
            reports[jobs] = [line for line in out.split("\n") if "Another file" in line]
            made = files_below(self.path("out" + jobs))
            self.assertEqual(len(made), 12)
            for i in range(12):
                self.assertEqual(opened(made[f"HDTextures/textures/t{i}.png"]).tobytes(),
                                 noisy("RGB", (16, 16), i).tobytes())
        self.assertEqual(len(reports["-J1"]), 24, reports["-J1"])  # each block and the list at the end
        self.assertEqual(reports["-J8"], reports["-J1"])

    def test_a_d1_pack_of_a_name_over_55_bytes_is_pak2(self):
        """HDTextures/ makes 124 of the game's names too long for the game's
        archives: such a pack is PAK2 as a whole, which the remastered port reads."""
        deep = "textures/" + "d" * 40 + "/w.m8"  # its entry: HDTextures/textures/ddd.../w.png, 61 bytes
        self.write("base/" + deep, m8_bytes(mip_chain(8, 8, 1)))
        self.write("base/textures/s.m8", m8_bytes(mip_chain(8, 8, 2)))
        pictures = {"up/" + deep[:-3] + ".png": noisy("RGB", (16, 16), 1), "up/textures/s.png": noisy("RGBA", (8, 8), 2)}
        for name, image in pictures.items():
            self.write(name, png_of(image))
        status, out = self.run_tool("-D1", "-J1", "-S", "-Tbase", "-Oout/hd.pak", "up/*.png")
        self.assertEqual(status, 0, out)
        notice = "A PAK2 archive (names over 55 bytes): the game cannot read it, the remastered port can"
        self.assertIn("├─ Notice................... " + notice + "\n", out)
        self.assertIn("\n  out/hd.pak: " + notice + "\n", out.split("\nNotices: 2\n")[1])  # with the files' notices
        entries = dict(read_pak2(self.read("out/hd.pak")))
        self.assertEqual(sorted(entries), sorted("HDTextures/" + n[3:] for n in pictures))
        for name, image in pictures.items():
            got = opened(entries["HDTextures/" + name[3:]])
            self.assertEqual((got.mode, got.tobytes()), (image.mode, image.tobytes()))
        # Only short names: the game's own layout.
        self.write("short/textures/s.png", png_of(pictures["up/textures/s.png"]))
        status, out = self.run_tool("-D1", "-S", "-Tbase", "-Oshort.pak", "short/*.png")
        self.assertEqual(status, 0, out)
        self.assertNotIn("PAK2", out)
        self.assertEqual([n for n, _ in read_pak(self.read("short.pak"))], ["HDTextures/textures/s.png"])


if __name__ == "__main__":
    unittest.main()
