"""32-bit MipMaps (M32) both ways: recognition, the report, the TGA output, the
refusals, -M32 creation from every picture kind, the header, the filtered
levels and the options and help that come with them."""
import math
import os
import random
import struct
import unittest

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import (ProgramTest, chain_sizes, linear_to_srgb, m32_bytes, m8_bytes, mip_chain, parse_m32, parse_m8, pattern,
                    gray_palette, rgba_pattern, srgb_to_linear, truecolour_bmp_bytes, truecolour_tga_bytes,
                    windows_program)


def filtered(src, sw, sh, dw, dh):
    """The smaller level as the issue defines it, computed plainly: the area each
    source pixel shares with an output pixel, colour in linear light weighted by
    alpha (plain when all is transparent), alpha plainly."""
    out = bytearray()
    rx, ry = sw / dw, sh / dh
    for y in range(dh):
        for x in range(dw):
            area = alpha = 0.0
            colour, plain = [0.0] * 3, [0.0] * 3
            for j in range(int(y * ry), min(sh, math.ceil((y + 1) * ry))):
                cy = min(j + 1, (y + 1) * ry) - max(j, y * ry)
                for i in range(int(x * rx), min(sw, math.ceil((x + 1) * rx))):
                    cx = min(i + 1, (x + 1) * rx) - max(i, x * rx)
                    if cx <= 0 or cy <= 0:
                        continue
                    p = src[(j * sw + i) * 4:(j * sw + i) * 4 + 4]
                    w = cx * cy
                    area += w
                    alpha += w * p[3]
                    for c in range(3):
                        colour[c] += w * p[3] * srgb_to_linear(p[c])
                        plain[c] += w * srgb_to_linear(p[c])
            for c in range(3):
                out.append(linear_to_srgb(colour[c] / alpha if alpha > 0 else plain[c] / area))
            out.append(round(alpha / area))
    return bytes(out)


def expand(palette, indices):
    return b"".join(palette[3 * i:3 * i + 3] + b"\xff" for i in indices)


def longer_header(bmp, info):
    """An 8-bit BMP of a 40-byte header given a longer one: its table and rows move on."""
    extra = info - 40
    offset = struct.unpack_from("<I", bmp, 10)[0]
    return bmp[:10] + struct.pack("<II", offset + extra, info) + bmp[18:54] + bytes(extra) + bmp[54:]


def section(out):
    lines = out.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("├─ Cheking "))
    end = next(i for i, l in enumerate(lines) if l.startswith("└─ Finished"))
    return "\n".join(lines[start:end]) + "\n"


class M32Extract(ProgramTest):
    def setUp(self):
        super().setUp()
        self.levels = [(w, h, rgba_pattern(w, h, i)) for i, (w, h) in enumerate(((12, 6), (6, 3), (3, 2), (2, 1)))]
        self.write("skin.m32", m32_bytes(self.levels, name=b"models/skin.m32"))

    def test_report_and_log_as_for_m8(self):
        status, out = self.run_tool("-F2", "-I2", "-L", "skin.m32")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Output format............ Truevision Targa TGA (32 bpp/BGRA)\n", out)
        tga = "SKIN.TGA"
        self.assertEqual(section(out),
                         "├─ Cheking SKIN.M32......... Ok (32 bpp)\n"
                         "├─── Reading Header......... 4 ratios found!\n"
                         "├───── Ratio 1:1 - 12x6" + " " * 7 + " - Offset:  968 \n"
                         "├───── Ratio 1:2 - 6x3" + " " * 8 + " - Offset:  1256 \n"
                         "├───── Ratio 1:3 - 3x2" + " " * 8 + " - Offset:  1328 \n"
                         "├───── Ratio 1:4 - 2x1" + " " * 8 + " - Offset:  1352 \n"
                         "├─── Extracting ratio....... 1:1\n"
                         "├───── Picture size......... 12x6\n"
                         f"├─── Output filename........ {tga}\n"
                         "├─── Creating output file... Ok\n"
                         "├───── Picture Data......... RGBA/BGRA - Ok\n"
                         "├─── Closing Files.......... Ok\n")
        log = self.read("M8TOOL.LOG").decode()
        for message in ("MipMap32=skin.m32", "   4 ratio(s) found", f"   Output is {tga}",
                        "   Writing Header..", "   Writing Picture Data.."):
            self.assertIn(f" - {message}\r\n", log)
        _, compact = self.run_tool("-F2", "-I0", "skin.m32")
        self.assertIn(f"├─── Output filename........ {tga}\n├─── Converting File........ ■■ Ok\n", compact)

    def test_output_format_line_tells_32_bits_when_every_file_is_m32(self):
        """The line comes before any file is read: 32 bpp only when every
        file specification names M32 files and the format holds them."""
        self.write("z.m8", m8_bytes(mip_chain(8, 8)))
        cases = [
            (("-F5", "*.m32"), "Portable Network Graphics PNG (32 bpp/RGBA)"),
            (("-F2", "x.M32", "skin.m32"), "Truevision Targa TGA (32 bpp/BGRA)"),
            (("-F5", "*.m*"), "Portable Network Graphics PNG (8 bpp/Indexed)"),
            (("-F5", "skin.m32", "z.m8"), "Portable Network Graphics PNG (8 bpp/Indexed)"),
            (("-F0", "skin.m32"), "Zsoft Paintbrush PCX (8 bpp/RLE)"),
        ]
        for args, line in cases:
            with self.subTest(args):
                _, out = self.run_tool(*args)
                self.assertIn(f"├─ Output format............ {line}\n", out)

    def test_tga_holds_the_level_exactly_bottom_row_first(self):
        for ratio in (1, 2, 4):
            status, out = self.run_tool("-F2", f"-R{ratio}", "skin.m32")
            self.assertEqual(status, 0, out)
            w, h, px = self.levels[ratio - 1]
            tga = self.read("skin.tga")
            self.assertEqual(tga[:18], struct.pack("<BBBHHBhhhhBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 8))
            rows = [px[y * w * 4:(y + 1) * w * 4] for y in reversed(range(h))]
            self.assertEqual(tga[18:], b"".join(bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
                                                for r in rows for i in range(0, len(r), 4)))

    def test_8_bit_formats_refuse_it_and_the_batch_goes_on(self):
        self.write("z.m8", m8_bytes(mip_chain(8, 8)))
        for option, ext in (("-F0", "pcx"), ("-F1", "bmp"), ("-F3", "wal")):
            with self.subTest(option):
                status, out = self.run_tool(option, "-L", "*.m*")
                self.assertEqual(status, 1, out)
                self.assertIn("├─── Output filename........ Error\n│ \n"
                              "│ A 32 bpp MipMap does not fit an 8 bpp picture.\n"
                              "│ It is written as PNG (-F5) or TGA (-F2), or shown on screen (-F4).\n│ \n", out)
                self.assertIn("├─ Cheking Z.M8.............", out)
                self.assertIn(f"z.{ext}", self.files())
                self.assertNotIn(f"skin.{ext}", self.files())
        self.assertIn(" -    Error: A 32 bpp MipMap does not fit an 8 bpp picture.\r\n", self.read("M8TOOL.LOG").decode())

    def test_p2_does_not_apply(self):
        self.run_tool("-F2", "skin.m32")
        plain = self.read("skin.tga")
        status, out = self.run_tool("-F2", "-P2", "-I2", "skin.m32")
        self.assertEqual(status, 0, out)
        self.assertIn("├─── Extracting ratio....... 1:1\n"
                      "│ -P2 does not apply to a 32 bpp MipMap: its colours are kept.\n", out)
        self.assertEqual(self.read("skin.tga"), plain)
        _, normal = self.run_tool("-F2", "-P2", "skin.m32")
        self.assertNotIn("-P2", normal)

    @unittest.skipIf(windows_program(), "Windows always has a desktop to open the window on")
    def test_screen_needs_a_display(self):
        # No display here: the preview says so, the batch goes on.
        status, out = self.run_tool("-F4", "skin.m32", env={"DISPLAY": "", "WAYLAND_DISPLAY": "",
                                                            "SDL_VIDEODRIVER": "dummy-none"})
        self.assertEqual(status, 1, out)
        self.assertIn("├─── Output filename........ Error\n│ \n│ No display for the screen preview.\n", out)


class M32Create(ProgramTest):
    def create(self, name, *options):
        status, out = self.run_tool("-M32", *options, name)
        self.assertEqual(status, 0, out)
        stem = name.rsplit(".", 1)[0]
        return parse_m32(self.read(stem + ".m32")), out

    def test_every_picture_kind_becomes_its_rgba(self):
        px = pattern(8, 6)
        pal = gray_palette()
        rgba = rgba_pattern(5, 3)
        opaque = b"".join(rgba[i:i + 3] + b"\xff" for i in range(0, len(rgba), 4))
        cases = [
            ("a.pcx", pictures.pcx_bytes(8, 6, px), "Ok (PCX v5)", expand(pal, px)),
            ("b.bmp", pictures.bmp_bytes(8, 6, px), "Ok (BMP)", expand(pal, px)),
            ("c.tga", pictures.tga_bytes(8, 6, px), "Ok (TGA Type 1)", expand(pal, px)),
            ("d.wal", pictures.wal_bytes(mip_chain(8, 6)), "Ok (WAL)", None),  # its palette: below
            ("e.tga", truecolour_tga_bytes(5, 3, rgba), "Ok (TGA Type 2)", rgba),
            ("f.tga", truecolour_tga_bytes(5, 3, rgba, top_first=True), "Ok (TGA Type 2)", rgba),
            ("g.tga", truecolour_tga_bytes(5, 3, rgba, bits=24), "Ok (TGA Type 2)", opaque),
            ("h.tga", truecolour_tga_bytes(5, 3, bytes(8) + rgba[8:], rle=True), "Ok (TGA Type 10)",
             bytes(8) + rgba[8:]),
            ("i.tga", truecolour_tga_bytes(5, 3, rgba, bits=24, rle=True, top_first=True), "Ok (TGA Type 10)",
             opaque),
            ("j.bmp", truecolour_bmp_bytes(5, 3, rgba), "Ok (BMP 24 bpp)", opaque),
            ("k.bmp", truecolour_bmp_bytes(5, 3, rgba, info=124, top_down=True), "Ok (BMP 24 bpp)", opaque),
            ("l.bmp", truecolour_bmp_bytes(5, 3, rgba, bits=32), "Ok (BMP 32 bpp)", rgba),
            ("m.bmp", truecolour_bmp_bytes(5, 3, rgba, bits=32, zero_fourth=True), "Ok (BMP 32 bpp)", opaque),
            ("n.bmp", truecolour_bmp_bytes(5, 3, rgba, bits=32, info=124, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
             "Ok (BMP 32 bpp)", rgba),
            ("o.bmp", truecolour_bmp_bytes(5, 3, rgba, bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0)), "Ok (BMP 32 bpp)",
             opaque),
            ("p.bmp", longer_header(pictures.bmp_bytes(8, 6, px), 124), "Ok (BMP)", expand(pal, px)),
        ]
        for name, data, checking, want in cases:
            with self.subTest(name):
                self.write(name, data)
                m32, out = self.create(name)
                self.assertIn(checking + "\n", out)
                if want is None:  # the palette the M8 of the same picture holds
                    self.run_tool(name)
                    m8 = parse_m8(self.read(name.rsplit(".", 1)[0] + ".m8"))
                    want = expand(m8["palette"], m8["levels"][0][2])
                self.assertEqual(m32["levels"][0][2], want)

    def test_header_fields(self):
        self.write("Brick.tga", truecolour_tga_bytes(4, 4, rgba_pattern(4, 4)))
        m32, _ = self.create("Brick.tga", "-NTextures/Walls", "-AWalls/brick2.m32")
        self.assertEqual(m32["version"], 4)
        self.assertEqual(m32["name"].rstrip(b"\0"), b"textures/walls/" + "brick.m32".lower().encode())
        self.assertEqual(m32["anim"].rstrip(b"\0"), b"walls/brick2.m32")
        self.assertEqual(m32["scale"], (1.0, 1.0))
        self.assertEqual((m32["altName"], m32["damage"]), (bytes(128), bytes(128)))
        self.assertEqual((m32["flags"], m32["mipScale"]), ((0, 0, 0), 0))
        self.assertEqual(m32["detail"], (bytes(128), 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0))
        self.assertEqual(m32["reserved"], bytes(80))
        self.assertEqual(m32["offsets"][:4], (968, 1032, 1048, 0))

    def test_name_field_of_128_bytes(self):
        self.write("a.tga", truecolour_tga_bytes(2, 2, rgba_pattern(2, 2)))
        fits = "p" * 121 + "/"  # with "a.m32": 127 bytes
        m32, _ = self.create("a.tga", "-N" + fits)
        self.assertEqual(len(m32["name"].rstrip(b"\0")), 127)
        status, out = self.run_tool("-M32", "-N" + "p" * 123 + "/", "a.tga")  # 129 bytes
        self.assertEqual(status, 1)
        self.assertIn(" - Error\n│ \n│ Name of MipMap is too long (should not exceed 128 chars).\n"
                      f"│ Bad: {'p' * 123}/a.m32\n│ \n", out)

    def test_smaller_levels_are_filtered_as_computed_independently(self):
        rnd = random.Random(32)
        for w, h in ((13, 7), (8, 8), (5, 9), (37, 19), (5, 3)):
            with self.subTest(f"{w}x{h}"):
                src = bytearray(rnd.randrange(256) for _ in range(w * h * 4))
                for k in range(3, len(src), 28):
                    src[k] = 0  # some transparent pixels
                self.write("pic.tga", truecolour_tga_bytes(w, h, bytes(src)))
                m32, _ = self.create("pic.tga")
                levels = m32["levels"]
                self.assertEqual([(lw, lh) for lw, lh, _ in levels], chain_sizes(w, h))
                self.assertEqual(levels[-1][:2], (1, 1))
                self.assertEqual(levels[0][2], bytes(src))
                for (pw, ph, prev), (lw, lh, got) in zip(levels, levels[1:]):
                    want = filtered(prev, pw, ph, lw, lh)
                    worst = max(abs(a - b) for a, b in zip(got, want))
                    self.assertLessEqual(worst, 1, f"{pw}x{ph} to {lw}x{lh}")

    def test_a_side_of_one_stays_one_while_the_other_halves(self):
        for w, h, count in ((1, 1, 1), (1, 40, 6), (33, 1, 6), (64, 1, 7)):
            with self.subTest(f"{w}x{h}"):
                self.write("line.tga", truecolour_tga_bytes(w, h, rgba_pattern(w, h)))
                m32, out = self.create("line.tga", "-I1")
                levels = m32["levels"]
                self.assertEqual([(lw, lh) for lw, lh, _ in levels], chain_sizes(w, h))
                self.assertEqual(len(levels), count)
                self.assertEqual(len(self.read("line.m32")),
                                 968 + sum(lw * lh * 4 for lw, lh, _ in levels))
                for (pw, ph, prev), (lw, lh, got) in zip(levels, levels[1:]):
                    want = filtered(prev, pw, ph, lw, lh)
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(got, want)), 1)
                self.assertIn(f"├───── Creating Ratios...... 100% ({count} MipMap Ratios)\n", out)

    def test_report(self):
        self.write("pic.bmp", pictures.bmp_bytes(8, 8, pattern(8, 8)))
        m32 = "pic.m32"
        cases = {
            "-I0": "├─── Reading Header......... Ok\n"
                   f"├─── Creating MipMap........ {m32} - 100% (4 MipMap Ratios)\n",
            "-I1": "├─── Reading Header......... Ok\n"
                   f"├─── Creating MipMap........ {m32}\n"
                   "├───── Picture Data......... Ok\n"
                   "├───── Creating Ratios...... 100% (4 MipMap Ratios)\n",
            "-I2": "├─── Reading Header......... Ok\n"
                   f"├─── Creating MipMap........ {m32}\n"
                   "├───── Picture Data......... Ok\n"
                   "├───── Creating Ratios...... 4 MipMap Ratios\n"
                   "├─────── Ratio 1:2.......... Ok\n"
                   "├─────── Ratio 1:3.......... Ok\n"
                   "├─────── Ratio 1:4.......... Ok\n",
        }
        for level, expected in cases.items():
            with self.subTest(level):
                status, out = self.run_tool("-M32", level, "-L", "pic.bmp")
                self.assertEqual(status, 0, out)
                self.assertIn("├─ Output format............ Heretic II MipMap M32 (32 bpp)\n", out)
                self.assertEqual(section(out), "├─ Cheking PIC.BMP.......... Ok (BMP)\n" + expected)
        self.assertIn(" - Output is Heretic II MipMap M32\r\n", self.read("M8TOOL.LOG").decode())

    def test_m8_is_the_default_and_the_later_test_wins(self):
        self.write("pic.bmp", pictures.bmp_bytes(8, 8, pattern(8, 8)))
        for options, made in (([], "pic.m8"), (["-M8"], "pic.m8"), (["-M32", "-M8"], "pic.m32"),
                              (["-M8", "-M32"], "pic.m32")):
            with self.subTest(options):
                for name in self.files():
                    if name != "pic.bmp":
                        os.remove(self.path(name))
                status, out = self.run_tool(*options, "pic.bmp")
                self.assertEqual(status, 0, out)
                self.assertEqual(self.files(), sorted(["pic.bmp", made]))

    def test_truecolour_tga_without_m32_is_quantised_to_m8(self):
        rgba = b"".join(bytes((x * 40, y * 60, 200, 255 if x else 0)) for y in range(4) for x in range(6))
        self.write("tc.tga", truecolour_tga_bytes(6, 4, rgba, rle=True))
        status, out = self.run_tool("-I2", "-L", "tc.tga")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Cheking TC.TGA........... Ok (TGA Type 10)\n", out)
        self.assertIn("Quantised from true-colour TGA to", out)
        m8 = parse_m8(self.read("tc.m8"))
        w, h, px = m8["levels"][0]
        self.assertEqual((w, h), (6, 4))
        pal = m8["palette"]
        over_black = b"".join(bytes(c * a // 255 for c in rgba[i:i + 3]) for i, a in
                              ((i, rgba[i + 3]) for i in range(0, len(rgba), 4)))
        self.assertEqual(b"".join(pal[3 * k:3 * k + 3] for k in px), over_black)  # 24 colours: all kept
        self.assertIn(" - TGA-10=tc.tga\r\n", self.read("M8TOOL.LOG").decode())

    @unittest.skipUnless(pictures.png_available(), pictures.NO_PNG)
    def test_a_picture_too_large_is_refused_with_the_limit_of_the_kind_made(self):
        wide = pictures.png_bytes(8, 2, pattern(8, 2))
        wide = wide[:8] + pictures.png_ihdr(32768, 2) + wide[8 + 25:]
        self.write("wide.png", wide)
        for options, side in [(["-M32"], 32767), ([], 32766)]:
            with self.subTest(options=options):
                status, out = self.run_tool(*options, "wide.png")
                self.assertEqual(status, 1, out)
                self.assertIn(pictures.refused(pictures.HEADER, "PNG picture is too large (32768x2).",
                                               f"A MipMap holds at most {side}x{side} pixels."), out)
        self.assertEqual(self.files(), ["wide.png"])

    def test_other_tga_kinds_are_refused_as_before(self):
        mapped = bytearray(pictures.tga_bytes(8, 8, pattern(8, 8)))
        mapped[2] = 2  # colour-mapped type 2
        deep16 = bytearray(truecolour_tga_bytes(2, 2, rgba_pattern(2, 2)))
        deep16[16] = 16
        self.write("mapped.tga", bytes(mapped))
        self.write("deep16.tga", bytes(deep16))
        status, out = self.run_tool("-M32", "*.tga")
        self.assertEqual(status, 1)
        self.assertIn("├─ Cheking MAPPED.TGA....... Error\n│\n│ TGA must be of Type 1.\n│\n", out)
        self.assertIn("├─ Cheking DEEP16.TGA....... Error\n│\n│ File is not a valid PCX v5/BMP or TGA (8 bpp).\n", out)


class M32Options(ProgramTest):
    def test_usage_screen_unchanged_and_help_adds_the_other_options(self):
        _, usage = self.run_tool()
        _, helped = self.run_tool("--help")
        self.assertEqual(len(usage.split("\n")), 25)  # 24 rows and the line end of the last: 80 x 25
        self.assertTrue(helped.startswith(usage))
        more = ("\n"
                " More:    -Mx = MipMap Kind   - 8*= Heretic II MipMap (M8)\n"
                "                               32 = Heretic II MipMap 32 (M32)\n"
                "          -Q        = Filtered ratios: M8 ratios as the mean of the one above\n"
                "          -Ox       = Output folder: every output below folder x, tree mirrored\n"
                "          -Tx       = Originals: header fields from folder or .PAK x, repeatable\n"
                "          -K        = Keep size: a picture scaled to its original's size (-T)\n"
                "          -C        = Changed only: an unedited picture writes nothing (-T)\n"
                "          -Dx = Replacements  - 1 = PNG below HDTextures/ (remastered port)\n"
                "                                2 = PNG at the game's paths (Quake 2 ports)\n"
                "                      (of edited pictures, with -T and -O; no texture is made)\n"
                "          -S        = Subfolders: the folders below the FileName's as well\n"
                "                      (a folder of the FileName may be a .PAK archive, with -O)\n"
                "          -Jx = At once       - 1 to 64 = Conversions at once (1: one by one)\n"
                "                                *= One per processor\n"
                "          -F4       = Screen: the ratio shown in a window, or on the terminal\n"
                "          -F6       = Contact sheets: a PNG of each folder's textures, below -O\n"
                "          -F7       = Listing: a line a texture, its fields in TEXTURES.TSV\n"
                "          -I0       = Compact: one mark a step / -I2: detailed, every field\n"
                "          -L        = Log: every step appended to M8TOOL.LOG\n"
                "          -X        = Whole screen: the banner scrolls away with the report\n"
                "          --help    = This screen (also -h or -?)\n"
                "          --version = Version of M8TOOL\n"
                "          --        = Every argument after it is a FileName\n")
        # The manual's place follows (its own test checks it).
        self.assertEqual(helped[len(usage):len(usage) + len(more)], more)
        self.assertTrue(helped[len(usage) + len(more):].startswith("\n Manual: "))
        # Every row fits the 80 columns of a console: a longer one wraps.
        for row in helped[:len(usage) + len(more)].split("\n"):
            self.assertLessEqual(len(row), 80, row)

    def test_banner_notice_names_both_kinds(self):
        _, out = self.run_tool()
        self.assertEqual(out.split("\n")[1].rstrip(),
                         " Converts M8 and M32 MipMaps and PCX, BMP, TGA, WAL and PNG pictures both ways")


if __name__ == "__main__":
    unittest.main()
