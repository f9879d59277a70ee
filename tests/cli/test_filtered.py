"""Filtered ratios of M8 files (-Q, and the default for quantised pictures):
each smaller ratio the area mean in linear light of the one above it, from
its colours rounded to 8 bits, every pixel then the nearest palette entry
(squared distance, the lower index on a tie), checked against a plain
computation of the same."""
import math
import random
import unittest

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import (ProgramTest, chain_sizes, linear_to_srgb, parse_m8, png_available, srgb_to_linear,
                    truecolour_tga_bytes)


def area_mean(src, sw, sh, dw, dh):
    """Opaque RGB pixels (3 bytes each) made smaller: each output pixel the mean
    in linear light of the source area it covers, by the share it covers."""
    out = []
    rx, ry = sw / dw, sh / dh
    lin = [[srgb_to_linear(c) for c in px] for px in src]
    for y in range(dh):
        for x in range(dw):
            area = 0.0
            colour = [0.0] * 3
            for j in range(int(y * ry), min(sh, math.ceil((y + 1) * ry))):
                cy = min(j + 1, (y + 1) * ry) - max(j, y * ry)
                for i in range(int(x * rx), min(sw, math.ceil((x + 1) * rx))):
                    cx = min(i + 1, (x + 1) * rx) - max(i, x * rx)
                    if cx <= 0 or cy <= 0:
                        continue
                    area += cx * cy
                    for c in range(3):
                        colour[c] += cx * cy * lin[j * sw + i][c]
            out.append(tuple(linear_to_srgb(colour[c] / area) for c in range(3)))
    return out


def nearest(palette, colour):
    entries = [palette[3 * k:3 * k + 3] for k in range(256)]
    return min(range(256), key=lambda k: (sum((a - b) ** 2 for a, b in zip(entries[k], colour)), k))


def expected_ratios(width, height, colours, palette):
    """The ratios after 1:1 as (width, height, indices), from the picture's colours."""
    sizes = chain_sizes(width, height)
    levels = []
    current, (cw, ch) = colours, sizes[0]
    for nw, nh in sizes[1:]:
        current = area_mean(current, cw, ch, nw, nh)
        cache = {}
        indices = bytes(cache.setdefault(c, nearest(palette, c)) for c in current)
        levels.append((nw, nh, indices))
        cw, ch = nw, nh
    return levels


def tied_palette(seed):
    """128 colours, each twice (at k and k + 128), some near each other: the
    nearest entry is often tied."""
    rnd = random.Random(seed)
    half = [bytes(rnd.randrange(0, 256, 17) for _ in range(3)) for _ in range(128)]
    return b"".join(half + half)


def picture(width, height, seed):
    rnd = random.Random(seed)
    # Blocks of one index with noise between: flat areas and edges alike.
    return bytes(rnd.randrange(256) if rnd.random() < 0.3 else (x // 3 * 7 + y // 2 * 11) % 256
                 for y in range(height) for x in range(width))


class FilteredM8(ProgramTest):
    def test_ratios_match_the_computation(self):
        # 600 x 450: ratio 1:2 is placed in more than one run of rows.
        for w, h in ((20, 20), (12, 6), (10, 2), (2, 18), (250, 130), (64, 64), (100, 100), (320, 200), (600, 450)):
            with self.subTest(f"{w}x{h}"):
                palette = tied_palette(w * h)
                px = picture(w, h, w + h)
                self.write("pic.pcx", pictures.pcx_bytes(w, h, px, palette))
                status, out = self.run_tool("-Q", "pic.pcx")
                self.assertEqual(status, 0, out)
                filtered = self.read("pic.m8")
                m8 = parse_m8(filtered)
                colours = [tuple(palette[3 * i:3 * i + 3]) for i in px]
                self.assertEqual(m8["levels"][1:], expected_ratios(w, h, colours, palette))
                # Ratio 1:1, the palette and the header are as without -Q.
                status, out = self.run_tool("pic.pcx")
                self.assertEqual(status, 0, out)
                picked = self.read("pic.m8")
                self.assertEqual(len(filtered), len(picked))
                self.assertEqual(filtered[:m8["offsets"][1]], picked[:m8["offsets"][1]])

    def test_every_picture_kind_and_the_report(self):
        w, h = 16, 8
        palette = tied_palette(3)
        px = picture(w, h, 5)
        colours = [tuple(palette[3 * i:3 * i + 3]) for i in px]
        want = expected_ratios(w, h, colours, palette)
        kinds = [("a.bmp", pictures.bmp_bytes(w, h, px, palette)), ("a.tga", pictures.tga_bytes(w, h, px, palette))]
        if png_available():
            kinds.append(("a.png", pictures.png_bytes(w, h, px, palette)))
        for name, data in kinds:
            with self.subTest(name):
                self.write(name, data)
                status, out = self.run_tool("-Q", "-I2", name)
                self.assertEqual(status, 0, out)
                self.assertIn("├───── Creating Ratios...... 5 MipMap Ratios\n"
                              "├─────── Ratio 1:2.......... Ok\n", out)
                self.assertEqual(parse_m8(self.read("a.m8"))["levels"][1:], want)

    def test_q_changes_nothing_else(self):
        # Extraction (-P2 and WAL output included) and M32 creation are as without it.
        w, h = 16, 16
        palette = tied_palette(9)
        self.write("a.pcx", pictures.pcx_bytes(w, h, picture(w, h, 1), palette))
        outputs = {}
        for q in ((), ("-Q",)):
            runs = {}
            status, out = self.run_tool(*q, "-M32", "a.pcx")
            self.assertEqual(status, 0, out)
            runs["m32"] = self.read("a.m32")
            status, out = self.run_tool("a.pcx")  # the M8 to extract from, picked ratios
            self.assertEqual(status, 0, out)
            extractions = [(("-F3",), "a.wal"), (("-F1", "-P2", "-R2"), "a.bmp")]
            if png_available():
                extractions.append((("-F5", "-R3"), "a.png"))
            for args, out_name in extractions:
                status, out = self.run_tool(*q, *args, "a.m8")
                self.assertEqual(status, 0, out)
                runs[out_name] = self.read(out_name)
            outputs[q] = runs
        self.assertEqual(outputs[()], outputs[("-Q",)])


def rgb_png_bytes(width, height, rgba):
    """A true-colour PNG with alpha (colour type 6)."""
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (pictures.PNG_SIGNATURE + pictures.png_ihdr(width, height, colour=6) +
            pictures.png_chunk(b"IDAT", pictures.zlib.compress(rows, 9)) + pictures.PNG_END)


def bmp24_bytes(width, height, rgba):
    """A true-colour BMP of 24 bits a pixel, rows bottom-up."""
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = b"".join(bytes((rgba[4 * (y * width + x) + 2], rgba[4 * (y * width + x) + 1], rgba[4 * (y * width + x)]))
                       for x in range(width))
        rows.append(row + bytes(stride - len(row)))
    data = b"".join(reversed(rows))
    head = pictures.struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(data), 0, 0, 54, 40, width, height,
                                1, 24, 0, len(data), 0, 0, 0, 0)
    return head + data


def grey_png_bytes(width, height, grey):
    rows = b"".join(b"\0" + grey[y * width:(y + 1) * width] for y in range(height))
    return (pictures.PNG_SIGNATURE + pictures.png_ihdr(width, height, colour=0) +
            pictures.png_chunk(b"IDAT", pictures.zlib.compress(rows, 9)) + pictures.PNG_END)


def photo(width, height, seed):
    """Smooth gradients with noise and some transparency: many colours."""
    rnd = random.Random(seed)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += bytes((min(255, x * 255 // width + rnd.randrange(20)), min(255, y * 255 // height + rnd.randrange(20)),
                          (x * y) % 256, 255 if (x + y) % 7 else rnd.randrange(256)))
    return bytes(out)


class QuantisedPictures(ProgramTest):
    def test_ratios_are_filtered_from_the_pictures_own_colours(self):
        w, h = 40, 26
        rgba = photo(w, h, 4)
        # Laid over black, as ratio 1:1 is quantised.
        own = [tuple((rgba[4 * i + c] * rgba[4 * i + 3] + 127) // 255 for c in range(3)) for i in range(w * h)]
        opaque = bytes(v for i in range(w * h) for v in (*rgba[4 * i:4 * i + 3], 255))
        grey = bytes(rgba[4 * i] for i in range(w * h))
        kinds = [("a.tga", truecolour_tga_bytes(w, h, rgba), own),
                 ("c.bmp", bmp24_bytes(w, h, opaque), [tuple(opaque[4 * i:4 * i + 3]) for i in range(w * h)])]
        if png_available():
            kinds.append(("b.png", rgb_png_bytes(w, h, rgba), own))
            kinds.append(("d.png", grey_png_bytes(w, h, grey), [(g, g, g) for g in grey]))
        for name, data, colours in kinds:
            with self.subTest(name):
                self.write(name, data)
                results = []
                for q in ((), ("-Q",)):
                    status, out = self.run_tool(*q, name)
                    self.assertEqual(status, 0, out)
                    results.append(self.read(name[0] + ".m8"))
                self.assertEqual(results[0], results[1])  # filtered with or without -Q
                m8 = parse_m8(results[0])
                palette = m8["palette"]
                self.assertEqual(m8["levels"][1:], expected_ratios(w, h, colours, palette))
                # Not the ratios of the quantised ratio 1:1 (a grey picture has
                # no more than 256 colours: its ratio 1:1 keeps them exactly).
                quantised = [tuple(palette[3 * i:3 * i + 3]) for i in m8["levels"][0][2]]
                if quantised != colours:
                    self.assertNotEqual(m8["levels"][1:], expected_ratios(w, h, quantised, palette))


if __name__ == "__main__":
    unittest.main()
