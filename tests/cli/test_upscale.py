"""Textures made back at another size than their originals: the notices that
say what the game shows, the list of notices at the end of a run, keeping
the original's size (-K) and making only what changed (-C)."""
import os
import unittest

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import (ProgramTest, files_below, m32_bytes, m8_bytes, mip_chain, pak_bytes, parse_m32, parse_m8,
                    pattern, read_pak, rgba_pattern, truecolour_bmp_bytes, truecolour_tga_bytes)


def enlarged(rgba, width, height, factor):
    """Each pixel repeated factor x factor times: a picture whose area mean
    at the original's size is the original exactly."""
    rows = [rgba[4 * width * y:4 * width * (y + 1)] for y in range(height)]
    out = b""
    for row in rows:
        wide = b"".join(row[4 * x:4 * x + 4] * factor for x in range(width))
        out += wide * factor
    return out


class NoticeList(ProgramTest):
    def test_notices_follow_the_failures_in_list_order_on_screen_and_in_the_log(self):
        self.write("base/textures/a.m8", m8_bytes(mip_chain(8, 8, 1)))
        self.write("textures/a.bmp", pictures.bmp_bytes(8, 8, pattern(8, 8, 5)))  # edited, same size
        self.write("textures/b.bmp", pictures.bmp_bytes(8, 8, pattern(8, 8, 6)))  # no original
        self.write("textures/c.bmp", pictures.bmp_bytes(7, 8, pattern(7, 8)))  # refused: odd
        self.write("textures/d.bmp", pictures.bmp_bytes(320, 200, pattern(320, 200)))  # not a power of two
        status, out = self.run_tool("-S", "-Tbase", "-L", "*.bmp")
        self.assertEqual(status, 1, out)
        tail = out[out.index("└─ Finished.\n"):out.index("Work finished")]
        failures, notices = tail.split("\n\nNotices: 3\n")
        self.assertEqual(failures, "└─ Finished.\n\n"
                                   "Not converted: 1\n"
                                   "  textures/c.bmp: File Size is not multiple of 2 (16, 32, 64, 128 or 256).")
        # in list order (the folder's, here), a file's own in the order they came
        self.assertEqual(sorted(notices.split("\n")[:-2], key=lambda n: n.split(":")[0]),
                         ["  textures/b.bmp: Header fields: no original found",
                          "  textures/d.bmp: Header fields: no original found",
                          "  textures/d.bmp: A side is not a power of two: OpenGL 2.0 or later"])
        self.assertTrue(notices.endswith("\n\n"))
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(" - Notices: 3\r\n", log)
        self.assertIn(" -    textures/b.bmp: Header fields: no original found\r\n", log)
        self.assertLess(log.index("Not converted: 1"), log.index("Notices: 3"))

    def test_a_run_without_notices_ends_as_before(self):
        self.write("a.bmp", pictures.bmp_bytes(8, 8, pattern(8, 8)))
        status, out = self.run_tool("a.bmp")
        self.assertEqual(status, 0, out)
        self.assertNotIn("Notice", out)
        self.assertIn("└─ Finished.\n\nWork finished in ", out)


WALLS = "walls show it at another scale"
K_OR_D = "-K keeps the original's size; -D1 or -D2 makes a replacement picture"
LARGE = "Over 65536 pixels: the game's renderer crashes on it"


class UpscaledOriginals(ProgramTest):
    """A game of a world texture, a skin and an interface picture, and their
    pictures upscaled 2x and 4x (and one made smaller), back with -T."""

    ORIGINALS = {  # path below base: side
        "textures/castle/wall.m8": 64, "textures/castle/big.m8": 128, "models/ogle/!skin.m8": 64,
        "pics/menu/logo.m8": 32, "players/corvus/corvus_i.m8": 32,
    }
    PICTURES = {  # path below up: side
        "textures/castle/wall.bmp": 128, "textures/castle/big.bmp": 512, "models/ogle/!skin.bmp": 256,
        "pics/menu/logo.bmp": 64, "players/corvus/corvus_i.bmp": 16,
    }

    def setUp(self):
        super().setUp()
        for path, side in self.ORIGINALS.items():
            self.write("base/" + path, m8_bytes(mip_chain(side, side, side)))
        for path, side in self.PICTURES.items():
            self.write("up/" + path, pictures.bmp_bytes(side, side, pattern(side, side, side)))

    def test_textures_made_at_another_size_say_what_the_game_shows(self):
        status, out = self.run_tool("-S", "-Tbase", "-Omod", "-L", "up/*.bmp")
        self.assertEqual(status, 0, out)  # notices do not change it
        blocks = {b.split("... ")[0].split(" ")[-1]: b for b in out[:out.index("└─ Finished")].split("├─ Cheking ")[1:]}
        expected = {
            "TEXTURES/CASTLE/WALL.BMP": [f"Its original is 64x64: {WALLS}", K_OR_D],
            "TEXTURES/CASTLE/BIG.BMP": [f"Its original is 128x128: {WALLS}", K_OR_D, LARGE],
            "MODELS/OGLE/!SKIN.BMP": [],
            "PICS/MENU/LOGO.BMP": ["Its original is 32x32: the screen shows it larger", K_OR_D],
            "PLAYERS/CORVUS/CORVUS_I.BMP": ["Its original is 32x32: the screen shows it smaller", K_OR_D],
        }
        for name, lines in expected.items():
            with self.subTest(name):
                block = blocks[name]
                shown = [l.split("Notice............... ")[-1].strip() if "Notice" in l else l.strip(" │")
                         for l in block.split("\n") if "Notice" in l or l.startswith("│ " + " " * 27)]
                self.assertEqual(shown, lines, block)
        listed = out[out.index("└─ Finished.\n"):].split("\n")
        self.assertEqual(listed[2], "Notices: 5")
        self.assertEqual(sorted(listed[3:8]), sorted([
            f"  up/textures/castle/wall.bmp: Its original is 64x64: {WALLS}",
            f"  up/textures/castle/big.bmp: Its original is 128x128: {WALLS}",
            f"  up/textures/castle/big.bmp: {LARGE}",
            "  up/pics/menu/logo.bmp: Its original is 32x32: the screen shows it larger",
            "  up/players/corvus/corvus_i.bmp: Its original is 32x32: the screen shows it smaller",
        ]))
        self.assertEqual(listed[8], "")
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(f" -    Notice: Its original is 64x64: {WALLS}\r\n", log)
        self.assertIn(f" -    {K_OR_D}\r\n", log)
        # the textures are made at the pictures' sizes, as before
        for path, side in self.PICTURES.items():
            self.assertEqual(parse_m8(self.read("mod/" + path[:-3] + "m8"))["levels"][0][:2], (side, side))



def m32_with_fields(levels):
    data = bytearray(m32_bytes(levels, name=b"textures/castle/old", anim=b"textures/castle/next"))
    data[708:712] = (0x20).to_bytes(4, "little")  # the flags word, after the names and level tables
    return bytes(data)


class KeepSize(ProgramTest):
    """-K: a picture made at its original's size, with its original's fields."""

    def setUp(self):
        super().setUp()
        self.m32 = rgba_pattern(16, 8, 3)
        self.write("base/textures/castle/glass.m32", m32_with_fields([(16, 8, self.m32)]
                                                                     + [(w, h, bytes(w * h * 4)) for w, h in
                                                                        ((8, 4), (4, 2), (2, 1), (1, 1))]))
        self.write("base/textures/castle/wall.m8", m8_bytes(mip_chain(16, 16, 4), name=b"castle/wall",
                                                            flags=7, contents=8, value=9))

    def test_pictures_of_another_size_become_textures_of_their_originals_size_and_fields(self):
        for factor in (2, 4):
            with self.subTest(factor=factor):
                self.write("up/textures/castle/glass.tga",
                           truecolour_tga_bytes(16 * factor, 8 * factor, enlarged(self.m32, 16, 8, factor)))
                self.write("up/textures/castle/wall.tga",
                           truecolour_tga_bytes(16 * factor, 16 * factor, rgba_pattern(16 * factor, 16 * factor)))
                status, out = self.run_tool("-K", "-S", "-Tbase", "-Omod", "up/*.tga")
                self.assertEqual(status, 0, out)
                self.assertNotIn("Notice", out)  # the size the game expects
                m32 = parse_m32(self.read("mod/textures/castle/glass.m32"))
                self.assertEqual(m32["levels"][0], (16, 8, self.m32))  # each area's mean: the original's pixel
                self.assertEqual([lv[:2] for lv in m32["levels"]], [(16, 8), (8, 4), (4, 2), (2, 1), (1, 1)])
                self.assertEqual((m32["name"].rstrip(b"\0"), m32["anim"].rstrip(b"\0"), m32["flags"][0]),
                                 (b"textures/castle/old", b"textures/castle/next", 0x20))
                m8 = parse_m8(self.read("mod/textures/castle/wall.m8"))
                self.assertEqual([lv[:2] for lv in m8["levels"]], [(16, 16), (8, 8), (4, 4), (2, 2), (1, 1)])
                self.assertEqual((m8["name"].rstrip(b"\0"), m8["flags"]), (b"castle/wall", (7, 8, 9)))

    def test_a_smaller_picture_is_enlarged_to_its_originals_size(self):
        self.write("up/textures/castle/glass.tga", truecolour_tga_bytes(8, 4, rgba_pattern(8, 4)))
        status, out = self.run_tool("-K", "-I2", "-S", "-Tbase", "-Omod", "up/*.tga")
        self.assertEqual(status, 0, out)
        self.assertIn("│ Scaled from 8x4 to its original's 16x8\n", out)
        self.assertIn("├─── Scaling................ 8x4 to its original's 16x8 (-K)\n", out)
        self.assertEqual(parse_m32(self.read("mod/textures/castle/glass.m32"))["levels"][0][:2], (16, 8))

    def test_other_proportions_are_refused_naming_both_sizes(self):
        self.write("up/textures/castle/glass.tga", truecolour_tga_bytes(48, 16, rgba_pattern(48, 16)))
        self.write("up/textures/castle/wall.tga", truecolour_tga_bytes(32, 32, rgba_pattern(32, 32)))
        status, out = self.run_tool("-K", "-S", "-Tbase", "-Omod", "up/*.tga")
        self.assertEqual(status, 1, out)
        self.assertIn("│ The picture is 48x16, its original 16x8: -K keeps the original's size only in its "
                      "proportions.\n", out)
        self.assertIn("  up/textures/castle/glass.tga: The picture is 48x16, its original 16x8", out)
        self.assertFalse(os.path.exists(self.path("mod/textures/castle/glass.m32")))
        self.assertEqual(parse_m8(self.read("mod/textures/castle/wall.m8"))["levels"][0][:2], (16, 16))

    def test_no_original_keeps_the_size_and_lost_transparency_is_said(self):
        self.write("up/textures/castle/new.tga", truecolour_tga_bytes(32, 32, rgba_pattern(32, 32)))
        # the original has transparent pixels; a 24-bit picture has none
        opaque = bytes(v for i in range(32 * 16) for v in (*self.m32[4 * (i % 128):4 * (i % 128) + 3], 255))
        self.write("up/textures/castle/glass.bmp", truecolour_bmp_bytes(32, 16, opaque))
        status, out = self.run_tool("-K", "-S", "-Tbase", "-Omod", "up/*.tga", "up/*.bmp")
        self.assertEqual(status, 0, out)
        self.assertIn("├───── Notice............... No original: made at the picture's own size (-K)\n", out)
        self.assertEqual(parse_m8(self.read("mod/textures/castle/new.m8"))["levels"][0][:2], (32, 32))
        self.assertIn("├───── Notice............... The picture is opaque, and its original has transparent "
                      "pixels\n", out)
        self.assertIn("  up/textures/castle/glass.bmp: The picture is opaque, and its original has transparent "
                      "pixels\n", out)
        self.assertEqual(parse_m32(self.read("mod/textures/castle/glass.m32"))["levels"][0][:2], (16, 8))



LEFT_OUT = "├─── Unchanged.............. Left out (the original shows it, -C)\n"


class OnlyChanged(ProgramTest):
    """-C: a folder or an archive holds only the textures that were edited."""

    def setUp(self):
        super().setUp()
        self.a, self.b = mip_chain(16, 16, 1), mip_chain(16, 8, 2)
        self.c = rgba_pattern(8, 8, 3)
        self.write("base/textures/castle/a.m8", m8_bytes(self.a, name=b"castle/a"))
        self.write("base/textures/castle/b.m8", m8_bytes(self.b, name=b"castle/b"))
        self.write("base/models/c.m32", m32_bytes([(8, 8, self.c)]))
        # a and c unedited, b edited
        self.write("up/textures/castle/a.bmp", pictures.bmp_bytes(16, 16, self.a[0][2]))
        self.write("up/textures/castle/b.bmp", pictures.bmp_bytes(16, 8, pattern(16, 8, 9)))
        self.write("up/models/c.tga", truecolour_tga_bytes(8, 8, self.c))

    def run_back(self, output, *more):
        return self.run_tool("-C", "-S", "-Tbase", "-O" + output, *more, "up/*.bmp", "up/*.tga")

    def test_into_a_folder_only_the_edited_texture_and_an_older_file_stays_named(self):
        older = m8_bytes(mip_chain(16, 16, 7), name=b"castle/a")  # an earlier edit of a
        self.write("mod/textures/castle/a.m8", older)
        status, out = self.run_back("mod", "-L")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(files_below(self.path("mod"))), ["textures/castle/a.m8", "textures/castle/b.m8"])
        self.assertEqual(self.read("mod/textures/castle/a.m8"), older)
        self.assertEqual(parse_m8(self.read("mod/textures/castle/b.m8"))["name"].rstrip(b"\0"), b"castle/b")
        self.assertEqual(out.count(LEFT_OUT), 2, out)
        self.assertNotIn("Not converted", out)
        notice = "An older textures/castle/a.m8 stays there: the game shows it, not the original"
        self.assertIn(f"├───── Notice............... {notice}\n", out)
        self.assertIn(f"Notices: 1\n  up/textures/castle/a.bmp: {notice}\n", out)
        self.assertIn(" -    Unchanged: base/models/c.m32 / left out (-C)\r\n", self.read("M8TOOL.LOG").decode())

    def test_into_an_archive_only_the_edited_texture_and_the_older_unedited_entry_dropped(self):
        self.write("mod.pak", pak_bytes([("textures/castle/a.m8", b"an earlier edit"), ("sound/x.wav", b"kept")]))
        status, out = self.run_back("mod.pak")
        self.assertEqual(status, 0, out)
        entries = dict(read_pak(self.read("mod.pak")))
        self.assertEqual(sorted(entries), ["sound/x.wav", "textures/castle/b.m8"])
        self.assertEqual(entries["sound/x.wav"], b"kept")
        self.assertIn("mod.pak (1 file, 1 older entry dropped)\n", out)
        self.assertEqual(out.count(LEFT_OUT), 2, out)
        # a new archive of the same run holds the edited texture alone
        os.remove(self.path("mod.pak"))
        status, out = self.run_back("mod.pak")
        self.assertEqual(status, 0, out)
        self.assertEqual([n for n, _ in read_pak(self.read("mod.pak"))], ["textures/castle/b.m8"])
        # an archive whose only change is an entry dropped is written all the same
        self.write("mod.pak", pak_bytes([("textures/castle/a.m8", b"an earlier edit"), ("sound/x.wav", b"kept")]))
        os.remove(self.path("up/textures/castle/b.bmp"))  # every picture left is unedited
        status, out = self.run_back("mod.pak")
        self.assertEqual(status, 0, out)
        self.assertEqual(read_pak(self.read("mod.pak")), [("sound/x.wav", b"kept")])
        self.assertIn("mod.pak (0 files, 1 older entry dropped)\n", out)

    def test_without_originals_the_run_stops_at_the_start(self):
        status, out = self.run_tool("-C", "-S", "-Omod", "up/*.bmp")
        self.assertEqual(status, 1, out)
        self.assertIn("Aborted: -C makes only what changed from the originals: name them with -T.", out)
        self.assertFalse(os.path.exists(self.path("mod")))


if __name__ == "__main__":
    unittest.main()
