"""Textures made back at another size than their originals: the notices that
say what the game shows, the list of notices at the end of a run, keeping
the original's size (-K) and making only what changed (-C)."""
import unittest

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import ProgramTest, m8_bytes, mip_chain, parse_m8, pattern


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


if __name__ == "__main__":
    unittest.main()
