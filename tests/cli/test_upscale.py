"""Textures made back at another size than their originals: the notices that
say what the game shows, the list of notices at the end of a run, keeping
the original's size (-K) and making only what changed (-C)."""
import unittest

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import ProgramTest, gray_palette, m8_bytes, mip_chain, pattern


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


if __name__ == "__main__":
    unittest.main()
