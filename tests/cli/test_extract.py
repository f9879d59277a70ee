"""M8 files to pictures: the report, the files, the refusals and the mends."""
import os
import re
import struct
import unittest

from m8test import ProgramTest, m8_bytes, m32_bytes, mip_chain, parse_m8, pattern, gray_palette, rgba_pattern


def report(out):
    """The report from the Output format line to the end, timings masked."""
    lines = out.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("├─ Output format"))
    text = "\n".join(lines[start:])
    text = re.sub(r"in \d+\.\d\d seconds", "in T seconds", text)
    return re.sub(r"of \d+ (Kb|Bytes)/sec", r"of R \1/sec", text)


class ExtractReport(ProgramTest):
    def setUp(self):
        super().setUp()
        self.write("brick.m8", m8_bytes(mip_chain(64, 64)))

    def test_normal_level(self):
        status, out = self.run_tool("-F1", "brick.m8")
        self.assertEqual(status, 0, out)
        ratios = "".join(f"├───── Ratio 1:{i + 1} - {64 >> i}x{64 >> i}\n" for i in range(7))
        self.assertEqual(report(out),
                         "├─ Output format............ Windows Bitmap BMP (8 bpp)\n"
                         "├─ Cheking BRICK.M8......... Ok (8 bpp)\n"
                         "├─── Reading Header......... 7 ratios found!\n"
                         + ratios +
                         "├─── Extracting ratio....... 1:1\n"
                         "├───── Picture size......... 64x64\n"
                         "├─── Output filename........ BRICK.BMP\n"
                         "├─── Creating output file... Ok\n"
                         "├───── Picture Palette...... Ok\n"
                         "├───── Picture Data......... Ok\n"
                         "├─── Closing Files.......... Ok\n"
                         "└─ Finished.\n"
                         "\n"
                         "Work finished in T seconds.\n"
                         "Input Speed of R Kb/sec. \n")
        self.assertIn("brick.bmp", self.files())

    def test_compact_level(self):
        status, out = self.run_tool("-F1", "-I0", "brick.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(report(out),
                         "├─ Output format............ Windows Bitmap BMP (8 bpp)\n"
                         "├─ Cheking BRICK.M8......... Ok (8 bpp)\n"
                         "├─── Reading Header......... 7 ratios found!\n"
                         "├───── Picture size......... 64x64\n"
                         "├─── Output filename........ BRICK.BMP\n"
                         "├─── Converting File........ ■■■ Ok\n"
                         "└─ Finished.\n"
                         "\n"
                         "Work finished in T seconds. \n")

    def test_detailed_level_lists_offsets_and_bytes_per_second(self):
        status, out = self.run_tool("-F1", "-I2", "-R2", "brick.m8")
        self.assertEqual(status, 0, out)
        text = report(out)
        self.assertIn("├───── Ratio 1:1 - 64x64" + " " * 6 + " - Offset:  1040 \n", text)
        self.assertIn("├───── Ratio 1:2 - 32x32" + " " * 6 + " - Offset:  5136 \n", text)
        self.assertIn("├───── Ratio 1:7 - 1x1" + " " * 8 + " - Offset:  6500 \n", text)
        self.assertIn("├───── Picture Palette...... RGB/BGR0 - Ok\n", text)
        self.assertIn("├───── Picture Data......... 8BPP/Reverse 8BPP - Ok\n", text)
        self.assertIn("├───── Picture size......... 32x32\n", text)
        self.assertTrue(text.endswith("Input Speed of R Bytes/sec. \n"), text[-60:])

    def test_existing_output_is_replaced_and_logged(self):
        self.write("brick.bmp", b"old")
        status, out = self.run_tool("-F1", "-L", "brick.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("├─── Creating output file... Exist... Deleting... Ok\n", out)
        self.assertEqual(len(self.read("brick.bmp")), 1078 + 64 * 64)
        log = self.read("M8TOOL.LOG").decode()
        messages = [l[22:] for l in log.split("\r\n")[1:-1]]
        self.assertEqual(messages, [
            "Reading file directory", "   1 file(s) found", "Output is BMP", "MipMap8=brick.m8",
            "   7 ratio(s) found", "   Output is BRICK.BMP", "   Output exist.. deleting..",
            "   Writing Header..", "   Writing Picture Palette (BGR0)..", "   Writing Picture Data.."])
        self.assertTrue(log.startswith("\r\n"))


class ExtractRefusals(ProgramTest):
    def test_refusals_go_on_with_the_batch_and_exit_1(self):
        self.write("a_good.m8", m8_bytes(mip_chain(8, 8)))
        self.write("b_m32.m8", m32_bytes([(4, 2, rgba_pattern(4, 2))]))  # 32 bpp: not for BMP
        self.write("c_junk.m8", b"hello world")
        self.write("d_empty.m8", b"")
        self.write("e_one.m8", b"\x02")  # a one-byte "8-bit M8": no ratio at all
        self.write("f_none.m8", m8_bytes([]))
        status, out = self.run_tool("-F1", "-L", "*.m8")
        self.assertEqual(status, 1)
        self.assertIn("a_good.bmp", self.files())
        self.assertIn("├─ Cheking B_M32.M8......... Ok (32 bpp)\n"
                      "├─── Reading Header......... 1 ratio found!\n"
                      "├───── Ratio 1:1 - 4x2\n"
                      "├─── Extracting ratio....... 1:1\n"
                      "├───── Picture size......... 4x2\n"
                      "├─── Output filename........ Error\n│ \n"
                      "│ A 32 bpp MipMap does not fit an 8 bpp picture.\n"
                      "│ It is written as PNG (-F5) or TGA (-F2), or shown on screen (-F4).\n│ \n", out)
        self.assertIn("├─ Cheking C_JUNK.M8........ Error\n│\n"
                      "│ File is not a valid Heretic II MipMap File (8 bpp).\n│\n", out)
        self.assertIn("├─ Cheking D_EMPTY.M8....... Error\n", out)
        self.assertIn("├─ Cheking E_ONE.M8......... Ok (8 bpp)\n"
                      "├─── Reading Header......... 0 ratios found!\n"
                      "│ \n│ Error: The file holds no picture.\n│ \n", out)
        self.assertIn("└─ Finished.", out)  # the batch went on after the empty M8
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(" - MipMap32=b_m32.m8\r\n", log)
        self.assertIn(" -    Error: A 32 bpp MipMap does not fit an 8 bpp picture.\r\n", log)
        self.assertIn(" - Unknow=c_junk.m8 / Error\r\n", log)
        self.assertIn(" - MipMap8=f_none.m8\r\n", log)
        self.assertIn(" -    Error: No picture in file\r\n", log)
        self.assertEqual(sorted(f for f in self.files() if not f.endswith(".m8")),
                         ["M8TOOL.LOG", "a_good.bmp"])

    def test_ratio_not_available(self):
        self.write("four.m8", m8_bytes(mip_chain(8, 8)))  # 8, 4, 2, 1: four ratios
        status, out = self.run_tool("-F1", "-R5", "four.m8")
        self.assertEqual(status, 1)
        self.assertIn("├───── Ratio 1:4 - 1x1\n│ \n"
                      "│ Error: The Picture Ratio 1:5 you asked for is not available in file.\n"
                      "│        Maximum Ratio is 1:4.\n│ \n└─ ", out)
        self.assertEqual(self.files(), ["four.m8"])

    def test_level_outside_the_file_is_refused(self):
        good = mip_chain(16, 16)
        cases = {
            "past_end.m8": m8_bytes(good)[:1040 + 255],
            "huge.m8": m8_bytes([(40000, 2, b"")]),
            "negative.m8": m8_bytes([(16, -16, b"")]),
            "offset_back.m8": m8_bytes(good, offsets=[-5]),
            "wraps.m8": m8_bytes([(0x7FFFFFFF, 0x7FFFFFFF, b"")]),
        }
        for name, data in cases.items():
            self.write(name, data)
        status, out = self.run_tool("-F1", "-L", "*.m8")
        self.assertEqual(status, 1)
        self.assertEqual(out.count("│ Error: The Picture Ratio 1:1 lies outside the file.\n"), 5, out)
        self.assertEqual(self.read("M8TOOL.LOG").decode().count("   Error: Picture Ratio outside file"), 5)
        self.assertEqual(sorted(self.files()), sorted(list(cases) + ["M8TOOL.LOG"]))

    def test_output_that_is_the_input_is_refused(self):
        self.write("self.m8", m8_bytes(mip_chain(8, 8)))
        os.link(self.path("self.m8"), self.path("self.bmp"))
        before = self.read("self.m8")
        status, out = self.run_tool("-F1", "self.m8")
        self.assertEqual(status, 1)
        self.assertIn("Error\n│ \n│ Output would replace the input file.\n│ \n", out)
        self.assertEqual(self.read("self.m8"), before)


class ExtractNaming(ProgramTest):
    def test_extension_case_follows_the_input_and_no_dot_appends(self):
        for name in ("lower.m8", "UPPER.M8", "Mixed.M8", "nodot"):
            self.write(os.path.join("d.v2", name), m8_bytes(mip_chain(4, 4)))
        status, out = self.run_tool("-F1", "d.v2/lower.m8", "d.v2/UPPER.M8", "d.v2/Mixed.M8", "d.v2/nodot")
        self.assertEqual(status, 0, out)
        # The same on every system, Windows too.
        made = ["Mixed.BMP", "UPPER.BMP", "lower.bmp", "nodot.bmp"]
        self.assertEqual(sorted(os.listdir(self.path("d.v2"))),
                         sorted(made + ["Mixed.M8", "UPPER.M8", "lower.m8", "nodot"]))
        self.assertIn("├─── Output filename........ MIXED.BMP\n", out)


if __name__ == "__main__":
    unittest.main()
