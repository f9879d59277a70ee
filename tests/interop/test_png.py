"""PNG pictures both ways, checked against Pillow and ImageMagick."""
import io
import os
import random
import struct
import unittest

from PIL import Image

from m8test import (CONVERT, NO_IMAGEMAGICK, NO_PNG, ProgramTest, magick, magick_rgb, m8_bytes, mip_chain, parse_m8,
                    pattern, png_available)


def some_palette(seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(768))


def chunks(data):
    """(type, payload) of every chunk of a PNG file."""
    found, at = [], 8
    while at + 12 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        found.append((data[at + 4:at + 8].decode("latin-1"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return found


def ihdr(data):
    """width, height, bit depth, colour type, interlace method."""
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return width, height, depth, colour, interlace


def chunk_offset(data, kind):
    at = 8
    while at + 12 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == kind:
            return at, length
        at += 12 + length
    raise AssertionError(f"no {kind} chunk")


def colours_of(indices, palette):
    return b"".join(palette[3 * i:3 * i + 3] for i in indices)


def png_bytes(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", **options)
    return out.getvalue()


@unittest.skipUnless(png_available(), NO_PNG)
class PngOutput(ProgramTest):
    """M8 levels written as PNG pictures (-F5)."""

    def setUp(self):
        super().setUp()
        self.palette = some_palette(5)
        self.levels = mip_chain(64, 32, seed=3)
        self.write("brick.m8", m8_bytes(self.levels, palette=self.palette))

    def extract(self, *options):
        status, out = self.run_tool("-F5", *options, "brick.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("brick.png", self.files(), out)
        return self.read("brick.png"), out

    def test_level_is_an_indexed_picture_with_the_m8_palette(self):
        for ratio in (1, 2, 6):
            with self.subTest(ratio=ratio):
                data, _ = self.extract(f"-R{ratio}")
                width, height, pixels = self.levels[ratio - 1]
                self.assertEqual(ihdr(data), (width, height, 8, 3, 0))
                kinds = [k for k, _ in chunks(data)]
                # One text chunk with the MipMap's header fields, then the data.
                self.assertEqual(kinds[:3], ["IHDR", "PLTE", "tEXt"])
                self.assertEqual(set(kinds[3:-1]), {"IDAT"})
                self.assertEqual(kinds[-1], "IEND")
                self.assertEqual(dict(chunks(data))["PLTE"], self.palette)

                with Image.open(self.path("brick.png")) as image:
                    self.assertEqual(image.mode, "P")
                    self.assertEqual(image.size, (width, height))
                    self.assertEqual(bytes(image.getpalette()[:768]), self.palette)
                    self.assertEqual(bytes(image.getdata()), pixels)
                self.assertEqual(magick_rgb(self.path("brick.png")), colours_of(pixels, self.palette))

    def test_quake2_palette_agrees_with_the_bmp_writer(self):
        png, _ = self.extract("-P2")
        status, out = self.run_tool("-F1", "-P2", "brick.m8")
        self.assertEqual(status, 0, out)
        with Image.open(self.path("brick.png")) as p, Image.open(self.path("brick.bmp")) as b:
            self.assertEqual(p.getpalette()[:768], b.getpalette()[:768])
            self.assertEqual(bytes(p.getdata()), bytes(b.getdata()))
            self.assertNotEqual(bytes(p.getpalette()[:768]), self.palette)
        self.assertEqual(magick_rgb(self.path("brick.png")), magick_rgb(self.path("brick.bmp")))

    def test_round_trip_gives_back_every_level_and_the_palette(self):
        self.extract()
        os.remove(self.path("brick.m8"))
        status, out = self.run_tool("brick.png")
        self.assertEqual(status, 0, out)
        m8 = parse_m8(self.read("brick.m8"))
        self.assertEqual(m8["palette"], self.palette)
        self.assertEqual(m8["levels"], self.levels)

    def test_report_at_each_level(self):
        _, out = self.extract("-I0")
        self.assertIn("├─── Converting File........ ■■■ Ok\n", out)
        _, out = self.extract("-I2")
        self.assertIn("├───── Picture Palette...... RGB/PLTE - Ok\n"
                      "├───── Picture Data......... 8BPP/Indexed - Ok\n", out)

    def test_log_lines(self):
        self.extract("-L")
        with open(self.path("M8TOOL.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        self.assertRegex(log, r"- {4}Writing Header\.\.\r\n.* - {4}Writing Picture Palette \(PLTE\)\.\.\r\n"
                              r".* - {4}Writing Picture Data\.\.\r\n")


@unittest.skipUnless(png_available(), NO_PNG)
class PngInput(ProgramTest):
    """PNG pictures made into M8 files."""

    def create(self, data, *options, name="pic.png"):
        self.write(name, data)
        status, out = self.run_tool(*options, name)
        if "This build cannot reduce grey or true-colour pictures" in out:
            self.skipTest("built without libimagequant")
        self.assertEqual(status, 0, out)
        m8_name = name[:-3] + "m8"
        self.assertIn(m8_name, self.files(), out)
        return parse_m8(self.read(m8_name)), out

    def assert_indexed(self, data, palette, indices, width, height):
        """The M8 holds the file's palette, padded with black, and its indices."""
        m8, out = self.create(data, "-I2")
        self.assertEqual(m8["palette"], bytes(palette) + bytes(768 - len(palette)))
        self.assertEqual(m8["levels"][0], (width, height, bytes(indices)))
        self.assertIn("palette and indices kept", out)
        return m8

    def test_indexed_pictures_from_pillow(self):
        width, height = 48, 24
        for colours, bits in ((2, 1), (16, 4), (256, 8)):
            with self.subTest(colours=colours):
                palette = list(some_palette(colours)[:3 * colours])
                indices = [(x * 5 + y * 3) % colours for y in range(height) for x in range(width)]
                image = Image.new("P", (width, height))
                image.putpalette(palette)
                image.putdata(indices)
                data = png_bytes(image)
                self.assertEqual(ihdr(data)[2:4], (bits, 3))
                self.assert_indexed(data, palette, indices, width, height)

    def test_indexed_pictures_from_imagemagick(self):
        width, height = 48, 24
        for colours, bits, interlace in ((2, 1, "None"), (16, 4, "None"), (256, 8, "None"),
                                         (16, 4, "PNG"), (256, 8, "PNG")):
            with self.subTest(colours=colours, interlace=interlace):
                rnd = random.Random(colours)
                rgb = set()
                while len(rgb) < colours:
                    rgb.add((rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
                rgb = sorted(rgb)
                source = Image.new("RGB", (width, height))
                source.putdata([rgb[(x * 7 + y * 11) % colours] for y in range(height) for x in range(width)])
                source.save(self.path("source.ppm"))
                magick(self.path("source.ppm"), "-interlace", interlace, "-define", f"png:bit-depth={bits}",
                       "PNG8:" + self.path("magick.png"))
                data = self.read("magick.png")
                self.assertEqual(ihdr(data)[2:], (bits, 3, 0 if interlace == "None" else 1))
                palette = dict(chunks(data))["PLTE"]
                with Image.open(self.path("magick.png")) as image:
                    indices = bytes(image.getdata())  # Pillow keeps the file's indices
                m8 = self.assert_indexed(data, palette, indices, width, height)
                # The colours ImageMagick shows are the ones the M8 holds.
                self.assertEqual(colours_of(m8["levels"][0][2], m8["palette"]),
                                 magick_rgb(self.path("magick.png")))

    def test_transparency_of_an_indexed_picture_is_ignored(self):
        palette = list(some_palette(9)[:12])
        indices = [i % 4 for i in range(8 * 6)]
        image = Image.new("P", (8, 6))
        image.putpalette(palette)
        image.putdata(indices)
        data = png_bytes(image, transparency=bytes([0, 128, 255, 0]))
        self.assertIn("tRNS", [k for k, _ in chunks(data)])
        m8 = self.assert_indexed(data, palette, indices, 8, 6)
        self.assertEqual(m8["palette"][:12], bytes(palette))

    def quantised_error(self, original_rgb, m8):
        width, height, pixels = m8["levels"][0]
        shown = colours_of(pixels, m8["palette"])
        self.assertEqual(len(shown), len(original_rgb))
        return sum(abs(a - b) for a, b in zip(original_rgb, shown)) / len(shown)

    def test_true_colour_photo_is_quantised_closely(self):
        width, height = 128, 128
        rnd = random.Random(11)
        pixels = []
        for y in range(height):
            for x in range(width):
                base = (x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 255 // (width + height - 2))
                pixels.append(tuple(max(0, min(255, c + int(rnd.gauss(0, 10)))) for c in base))
        image = Image.new("RGB", (width, height))
        image.putdata(pixels)
        m8, out = self.create(png_bytes(image), "-I2")
        self.assertIn("│ Quantised from RGB 8 bits to 256 colours with libimagequant\n", out)
        error = self.quantised_error(image.tobytes(), m8)
        # ImageMagick's own reduction to 256 colours without dithering, for scale.
        self.write("photo.png", png_bytes(image))
        reference = magick(self.path("photo.png"), "+dither", "-colors", "256", "-depth", "8", "rgb:-")
        theirs = sum(abs(a - b) for a, b in zip(image.tobytes(), reference)) / len(reference)
        print(f"\n    mean colour error of a {width}x{height} photo-like picture: {error:.2f} per channel"
              f" (ImageMagick -colors 256: {theirs:.2f})")
        # Near the figure measured when this was written (5.4; ImageMagick 6.2):
        # a coarser palette or a worse choice of colours fails.
        self.assertLess(error, 5.9)
        self.assertLess(error, theirs)

    def test_flat_areas_stay_flat_where_the_palette_lacks_their_colour(self):
        # 400 flat squares of 400 colours: at least 144 of them cannot have
        # their own palette entry. Without dithering each square is still one
        # index, of a colour near its own.
        side, grid = 6, 20
        rnd = random.Random(5)
        colours = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(grid * grid)]
        width = height = side * grid
        image = Image.new("RGB", (width, height))
        image.putdata([colours[(y // side) * grid + x // side] for y in range(height) for x in range(width)])
        m8, _ = self.create(png_bytes(image))
        level = m8["levels"][0][2]
        palette = [tuple(m8["palette"][3 * k:3 * k + 3]) for k in range(256)]
        lacking = 0
        for n, colour in enumerate(colours):
            top, left = (n // grid) * side, (n % grid) * side
            square = {level[(top + y) * width + left + x] for y in range(side) for x in range(side)}
            self.assertEqual(len(square), 1, f"square {n} of {colour}: {sorted(square)}")
            shown = palette[square.pop()]
            self.assertLessEqual(max(abs(a - b) for a, b in zip(shown, colour)), 48, f"square {n}")
            lacking += shown != colour
        self.assertGreaterEqual(lacking, grid * grid - 256)

    def test_transparency_is_flattened_onto_black(self):
        colours = [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (200, 100, 50, 64)]
        image = Image.new("RGBA", (16, 8))
        image.putdata([colours[(x + y) % 4] for y in range(8) for x in range(16)])
        m8, out = self.create(png_bytes(image), "-I2")
        self.assertIn("Transparency flattened onto black", out)
        expected = b"".join(bytes(round(c * a / 255) for c in (r, g, b)) for r, g, b, a in image.getdata())
        self.assertLessEqual(self.quantised_error(expected, m8), 1.0)
        width, height, pixels = m8["levels"][0]
        shown = colours_of(pixels, m8["palette"])
        self.assertTrue(all(abs(a - b) <= 1 for a, b in zip(expected, shown)))

    def test_grey_and_deep_pictures_from_imagemagick(self):
        cases = (("grey 8 bits", ["-colorspace", "Gray", "-depth", "8"], "PNG:"),
                 ("grey 16 bits", ["-colorspace", "Gray", "-depth", "16"], "PNG:"),
                 ("RGB 16 bits", ["-depth", "16"], "PNG48:"),
                 ("interlaced RGB", ["-interlace", "PNG"], "PNG24:"))
        for name, options, prefix in cases:
            with self.subTest(name):
                magick("-size", "48x24", "gradient:#ff2000-#0040ff", *options, prefix + self.path("deep.png"))
                data = self.read("deep.png")
                self.assertNotEqual(ihdr(data)[3], 3)
                m8, out = self.create(data, "-I2", name="deep.png")
                self.assertIn("Quantised from", out)
                self.assertLessEqual(self.quantised_error(magick_rgb(self.path("deep.png")), m8), 1.0)


@unittest.skipUnless(png_available(), NO_PNG)
class PngDamaged(ProgramTest):
    """A damaged true-colour picture is refused at its palette step (the
    quantiser's pass over the data), and leaves nothing. (Damaged indexed
    pictures, cut at every chunk, with bad CRCs and huge sizes, are one table
    in test_malformed.)"""

    def test_damaged_true_colour(self):
        image = Image.new("RGB", (32, 16))
        image.putdata([(x * 8, y * 16, 90) for y in range(16) for x in range(32)])
        data = bytearray(png_bytes(image))
        at, length = chunk_offset(data, b"IDAT")
        data[at + 8 + length] ^= 0x55
        self.write("bad.png", bytes(data))
        status, out = self.run_tool("bad.png")
        if "This build cannot reduce" in out:
            self.skipTest("built without libimagequant")
        self.assertEqual(status, 1, out)
        self.assertIn("├───── Palette Data......... Error\n│ \n│ Could not decode PNG. PNG file may be wrong.\n"
                      "│ IDAT: CRC error.\n│ \n", out)
        self.assertNotIn("MipMap Ratios", out)
        self.assertEqual(self.files(), ["bad.png"])  # no M8, whole or partial, no temporary


if __name__ == "__main__":
    unittest.main()
