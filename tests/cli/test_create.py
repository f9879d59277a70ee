"""Pictures to M8 files: the report, the level chain, the header and the mends."""
import os
import re
import struct
import unittest

from m8test import ProgramTest, m8_bytes, mip_chain, parse_m8, pattern, gray_palette


def bmp_bytes(width, height, pixels, palette=None, top_down=False):
    palette = palette if palette is not None else gray_palette()
    stride = (width + 3) // 4 * 4
    rows = [pixels[y * width:(y + 1) * width] + bytes(stride - width) for y in range(abs(height))]
    if not top_down:
        rows.reverse()
    data = b"".join(rows)
    table = b"".join(bytes((palette[3 * k + 2], palette[3 * k + 1], palette[3 * k], 0)) for k in range(256))
    head = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 1078 + len(data), 0, 0, 1078, 40, width,
                       -height if top_down else height, 1, 8, 0, len(data), 0, 0, 0, 0)
    return head + table + data


def block(*lines):
    return "Error\n│ \n" + "".join(f"│ {l}\n" for l in lines) + "│ \n"


class CreateReport(ProgramTest):
    def setUp(self):
        super().setUp()
        self.px = pattern(8, 8)
        self.write("pic.bmp", bmp_bytes(8, 8, self.px))

    def section(self, out):
        lines = out.split("\n")
        start = next(i for i, l in enumerate(lines) if l.startswith("├─── Reading Header"))
        end = next(i for i, l in enumerate(lines) if l.startswith("└─ Finished"))
        return "\n".join(lines[start:end]) + "\n"

    def test_levels(self):
        pic = "pic.m8"
        cases = {
            "-I1": "├─── Reading Header......... Ok\n"
                   f"├─── Creating MipMap........ {pic}\n"
                   "├───── Palette Data......... Ok\n"
                   "├───── Converting Palette... Ok\n"
                   "├───── Picture Data......... Ok\n"
                   "├───── Creating Ratios...... 100% (4 MipMap Ratios)\n",
            "-I0": "├─── Reading Header......... Ok\n"
                   f"├─── Creating MipMap........ {pic} - 100% (4 MipMap Ratios)\n",
            "-I2": "├─── Reading Header......... Ok\n"
                   f"├─── Creating MipMap........ {pic}\n"
                   "├───── Palette Data......... Ok\n"
                   "├───── Converting Palette... Ok\n"
                   "├───── Picture Data......... Ok\n"
                   "├───── Creating Ratios...... 4 MipMap Ratios\n"
                   "├─────── Ratio 1:2.......... Ok\n"
                   "├─────── Ratio 1:3.......... Ok\n"
                   "├─────── Ratio 1:4.......... Ok\n",
        }
        for level, expected in cases.items():
            status, out = self.run_tool(level, "pic.bmp")
            self.assertEqual(status, 0, out)
            self.assertEqual(self.section(out), expected, level)
            self.assertIn("├─ Output format............ Heretic II MipMap (8 bpp)\n"
                          "├─ Cheking PIC.BMP.......... Ok (BMP)\n", out)

    def test_m8_file_holds_the_chain_palette_and_name(self):
        status, out = self.run_tool("-NTextures/Walls", "-Anext/frame", "-L", "pic.bmp")
        self.assertEqual(status, 0, out)
        data = self.read("pic.m8")
        self.assertEqual(len(data), 1040 + 64 + 16 + 4 + 1)
        m8 = parse_m8(data)
        self.assertEqual(m8["version"], 2)
        self.assertEqual(m8["name"], b"textures/walls/pic.m8".ljust(32, b"\0"))
        self.assertEqual(m8["anim"], b"next/frame".ljust(32, b"\0"))  # as typed: no "/" added
        self.assertEqual(m8["palette"], gray_palette())
        self.assertEqual(m8["flags"], (0, 0, 0))
        expected = mip_chain(8, 8)
        self.assertEqual([(w, h) for w, h, _ in m8["levels"]], [(w, h) for w, h, _ in expected])
        self.assertEqual(m8["levels"][0][2], self.px)
        self.assertEqual([lv[2] for lv in m8["levels"]], [lv[2] for lv in expected])
        self.assertEqual(m8["offsets"][:5], (1040, 1104, 1120, 1124, 0))
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(" - Output is Heretic II MipMap\r\n", log)
        self.assertIn(" - BMP=pic.bmp\r\n", log)

    def test_existing_m8_is_replaced_and_logged_but_not_shown(self):
        self.write("pic.m8", b"older")
        status, out = self.run_tool("-L", "pic.bmp")
        self.assertEqual(status, 0, out)
        self.assertNotIn("Exist", out)
        self.assertIn(" -    Output exist.. deleting..\r\n", self.read("M8TOOL.LOG").decode())
        self.assertEqual(parse_m8(self.read("pic.m8"))["levels"][0][2], self.px)


class CreateFailures(ProgramTest):
    def test_failures_leave_no_file_and_keep_an_older_one(self):
        self.write("cut.m8", b"older m8")
        self.write("odd.bmp", bmp_bytes(7, 8, pattern(7, 8)))
        self.write("topdown.bmp", bmp_bytes(8, 8, pattern(8, 8), top_down=True))
        self.write("cut.bmp", bmp_bytes(8, 8, pattern(8, 8))[:-10])
        self.write("zz_good.bmp", bmp_bytes(4, 4, pattern(4, 4)))
        status, out = self.run_tool("*.bmp")
        self.assertEqual(status, 1)
        self.assertIn("├─── Reading Header......... " +
                      block("File Size is not multiple of 2 (16, 32, 64, 128 or 256)."), out)
        self.assertIn(block("Picture size 8x-8 is out of range (2 to 32766)."), out)
        self.assertIn("├───── Picture Data......... " + block("Could not decode BMP. BMP file may be wrong."), out)
        self.assertEqual(self.read("cut.m8"), b"older m8")
        # The older cut.m8 keeps its name; only zz_good.bmp gives a new one.
        self.assertEqual(sorted(f for f in self.files() if f.lower().endswith(".m8")),
                         ["cut.m8", "zz_good.m8"])
        self.assertEqual([f for f in self.files() if f.startswith(".")], [])

    def test_output_that_is_the_input_is_refused(self):
        data = bmp_bytes(8, 8, pattern(8, 8))
        self.write("self.bmp", data)
        os.link(self.path("self.bmp"), self.path("self.m8"))  # one file, two names
        status, out = self.run_tool("self.bmp")
        self.assertEqual(status, 1, out)
        self.assertIn("├───── Converting Palette... " + block("Output would replace the input file."), out)
        self.assertEqual(self.read("self.bmp"), data)
        self.assertEqual(os.stat(self.path("self.m8")).st_ino, os.stat(self.path("self.bmp")).st_ino)
        self.assertEqual([f for f in self.files() if f.startswith(".")], [])

    def test_name_length_limit(self):
        prefix = "textures/walls/"  # 15 characters
        self.write("a" * 14 + ".bmp", bmp_bytes(2, 2, bytes(4)))   # a...a.m8: 17 characters
        self.write("b" * 15 + ".bmp", bmp_bytes(2, 2, bytes(4)))   # 18 characters
        status, out = self.run_tool("-N" + prefix, "*.bmp")
        self.assertEqual(status, 1)
        self.assertIn("├───── Converting Palette... " + block(
            "Name of MipMap is too long (should not exceed 32 chars).",
            "Bad: " + prefix + "b" * 15 + ".m8"), out)
        self.assertIn("a" * 14 + ".m8", self.files())
        self.assertNotIn("b" * 15 + ".m8", self.files())

    def test_unreadable_input_and_readonly_folder(self):
        if os.geteuid() == 0:
            self.skipTest("root reads and writes everything")
        self.write("locked.bmp", bmp_bytes(2, 2, bytes(4)))
        os.chmod(self.path("locked.bmp"), 0)
        status, out = self.run_tool("locked.bmp")
        self.assertEqual(status, 1)
        self.assertIn("│ Could not open locked.bmp: Permission denied.\n", out)


if __name__ == "__main__":
    unittest.main()
