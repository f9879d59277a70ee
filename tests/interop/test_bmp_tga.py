"""BMP and TGA pictures exchanged with ImageMagick, Pillow and netpbm.

Pictures the program writes must decode in those tools to the level's
indices and palette; 8-bit BMPs and colour-mapped TGAs the tools write must
come into an M8 file exactly. Kinds a tool cannot write in a form the program
takes are checked to be refused with the program's message.
"""
import os
import shutil
import struct
import subprocess
import unittest

from m8test import CONVERT, ProgramTest, m8_bytes, mip_chain, parse_m8, pattern, gray_palette, real_tool

try:
    from PIL import Image
except ImportError:  # pragma: no cover - the tests below say so
    Image = None

HAVE_NETPBM = all(real_tool(t) for t in ("bmptopnm", "tgatoppm", "ppmtobmp", "pamtotga"))

NOT_BMP = "File is not a Windows Bitmap (BMP)."
NOT_8BIT = "File is compressed or is not 256 colors (8 bpp)."
BAD_MAP = "Colormap does not have 256 colors or is not in 24bpp RGB format."

# Entries of the standard Quake 2 palette: the grey ramp 0..15, entry 16, entry 255.
Q2_KNOWN = {k: (v, v, v) for k, v in enumerate(
    (0, 15, 31, 47, 63, 75, 91, 107, 123, 139, 155, 171, 187, 203, 219, 235))}
Q2_KNOWN.update({16: (99, 75, 35), 255: (159, 91, 83)})


def colours(palette):
    return [tuple(palette[3 * k:3 * k + 3]) for k in range(len(palette) // 3)]


def rgb_of(palette, indices):
    return b"".join(bytes(palette[3 * i:3 * i + 3]) for i in indices)


def nearest(colour, targets):
    """Index of the nearest target by the sum of channel differences, the lowest on a tie."""
    best, index = None, 0
    for t, c in enumerate(targets):
        d = sum(abs(a - b) for a, b in zip(colour, c))
        if best is None or d < best:
            best, index = d, t
    return index


def parse_ppm(data):
    """Width, height and RGB bytes of a binary PPM (P6, maxval 255)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def run(args, stdin=None):
    proc = subprocess.run(args, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    if proc.returncode != 0:
        raise AssertionError(f"{args} failed: {proc.stderr.decode(errors='replace')}")
    return proc.stdout


def magick_rgb(path):
    """Width, height and the RGB pixels as ImageMagick decodes the file, top row first.

    ImageMagick 6 keeps a TGA's row order as an orientation to apply: -auto-orient
    applies it (a bottom-left file otherwise comes out upside down)."""
    return parse_ppm(run([*CONVERT, path, "-auto-orient", "-depth", "8", "ppm:-"]))


def netpbm_rgb(path):
    tool = "bmptopnm" if path.lower().endswith(".bmp") else "tgatoppm"
    return parse_ppm(run([tool, path]))


def pillow_indexed(path):
    """Mode, size, 768-byte palette (padded with black) and indices as Pillow reads the file."""
    with Image.open(path) as im:
        im.load()
        palette = bytes(im.getpalette() or [])[:768]
        return im.mode, im.size, palette + bytes(768 - len(palette)), bytes(im.getdata())


def source_picture(width, height, count):
    """A picture of `count` distinct colours, every one of them used, as a palette and indices."""
    palette = gray_palette()[:3 * count]
    indices = bytes((x * 7 + y * 13) % count for y in range(height) for x in range(width))
    assert len(set(indices)) == count
    return palette, indices


class OurPicturesInOtherTools(ProgramTest):
    """m8tool -F1 / -F2 output opened by the tools."""

    CASES = [  # width, height, ratio index to extract
        (64, 64, 0),
        (6, 4, 0),    # BMP rows padded to 8 bytes
        (2, 2, 0),
        (30, 10, 0),  # padded to 32
        (64, 32, 1),  # a smaller ratio: 32 x 16
        (300, 4, 0),  # a TGA width field above 255
    ]

    def extract(self, option, ext, levels, ratio=0, extra=()):
        self.write("tex.m8", m8_bytes(levels))
        status, out = self.run_tool(option, *extra, *(["-R%d" % (ratio + 1)] if ratio else []), "tex.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("├───── Picture Data......... Ok", out)
        names = [n for n in self.files() if n.lower() == "tex." + ext]
        self.assertEqual(len(names), 1, self.files())
        return self.path(names[0])

    def check_each(self, check):
        """Extracts every case in both formats and hands the file and its level to `check`."""
        for option, ext in (("-F1", "bmp"), ("-F2", "tga")):
            for width, height, ratio in self.CASES:
                levels = mip_chain(width, height, seed=width)
                with self.subTest(format=ext, size=(width, height), ratio=ratio):
                    path = self.extract(option, ext, levels, ratio)
                    check(path, *levels[ratio])
                    os.remove(path)

    @unittest.skipUnless(Image, "Pillow is not installed")
    def test_pillow_reads_indices_and_palette(self):
        def check(path, w, h, pixels):
            mode, size, palette, indices = pillow_indexed(path)
            self.assertEqual(mode, "P")
            self.assertEqual(size, (w, h))
            self.assertEqual(palette, gray_palette())
            self.assertEqual(indices, pixels)
        self.check_each(check)

    @unittest.skipUnless(CONVERT, "ImageMagick is not installed")
    def test_imagemagick_reads_the_colours(self):
        # The palette's colours are all different, so the colours give the indices back.
        self.check_each(lambda path, w, h, pixels: self.assertEqual(
            magick_rgb(path), (w, h, rgb_of(gray_palette(), pixels))))

    @unittest.skipUnless(HAVE_NETPBM, "netpbm is not installed")
    def test_netpbm_reads_the_colours(self):
        self.check_each(lambda path, w, h, pixels: self.assertEqual(
            netpbm_rgb(path), (w, h, rgb_of(gray_palette(), pixels))))

    @unittest.skipUnless(Image and CONVERT, "Pillow or ImageMagick is not installed")
    def test_quake2_palette_with_nearest_colours(self):
        levels = mip_chain(32, 16, seed=3)
        source = colours(gray_palette())
        for option, ext in (("-F1", "bmp"), ("-F2", "tga")):
            with self.subTest(format=ext):
                path = self.extract(option, ext, levels, extra=("-P2",))
                mode, size, palette, indices = pillow_indexed(path)
                self.assertEqual((mode, size), ("P", (32, 16)))
                q2 = colours(palette)
                for k, c in Q2_KNOWN.items():
                    self.assertEqual(q2[k], c, k)
                self.assertEqual(q2[127], (0, 0, 0))
                expected = bytes(nearest(source[p], q2) for p in levels[0][2])
                self.assertEqual(indices, expected)
                self.assertEqual(magick_rgb(path), (32, 16, rgb_of(palette, expected)))
                os.remove(path)
        # The M8 file itself is left as it was.
        self.assertEqual(self.read("tex.m8"), m8_bytes(levels))


class OtherToolsPicturesRead(ProgramTest):
    """Pictures written by the tools, made into M8 files."""

    def make_m8(self, name):
        status, out = self.run_tool(name)
        self.assertEqual(status, 0, out)
        self.assertIn(" MipMap Ratios)", out)
        return parse_m8(self.read(os.path.splitext(name)[0] + ".m8"))

    def assert_read_exactly(self, name, width, height, palette=None, indices=None):
        """The M8's first level holds the file's own indices and colour table, as
        independent readers see them, and (when given) the picture's colours."""
        m8 = self.make_m8(name)
        w, h, pixels = m8["levels"][0]
        self.assertEqual((w, h), (width, height))
        if indices is not None:
            self.assertEqual(rgb_of(m8["palette"], pixels), rgb_of(palette, indices))
        if Image:
            _, _, pil_palette, pil_indices = pillow_indexed(self.path(name))
            self.assertEqual(pixels, pil_indices)
            self.assertEqual(m8["palette"], pil_palette)
        if HAVE_NETPBM:
            self.assertEqual(netpbm_rgb(self.path(name)), (w, h, rgb_of(m8["palette"], pixels)))
        return m8

    def assert_refused(self, name, *lines):
        """Refused by the reader: its message in the creation's error block, and no M8 file."""
        status, out = self.run_tool(name)
        self.assertEqual(status, 1, out)
        block = "Error\n│ \n" + "".join(f"│ {l}\n" for l in lines) + "│ \n"
        self.assertIn(block, out)
        self.assertNotIn(os.path.splitext(name)[0] + ".m8", self.files())

    def assert_not_taken(self, name, line):
        """Not handed to a reader at all: the type check's refusal, and no M8 file."""
        status, out = self.run_tool(name)
        self.assertEqual(status, 1, out)
        self.assertIn("│ " + line + "\n", out)
        self.assertNotIn("MipMap Ratios", out)
        self.assertNotIn(os.path.splitext(name)[0] + ".m8", self.files())

    def ppm(self, name, width, height, count):
        palette, indices = source_picture(width, height, count)
        self.write(name, b"P6 %d %d 255\n" % (width, height) + rgb_of(palette, indices))
        return palette, indices

    def palette_png(self, name, width, height, count):
        """An indexed PNG: ImageMagick keeps its colour map as it is (from a PPM it requantises)."""
        palette, indices = source_picture(width, height, count)
        im = Image.new("P", (width, height))
        im.putpalette(palette)
        im.putdata(list(indices))
        im.save(self.path(name))
        return palette, indices

    # ImageMagick

    @unittest.skipUnless(CONVERT and Image, "ImageMagick or Pillow is not installed")
    def test_imagemagick_bmp(self):
        for count in (256, 200, 17):
            with self.subTest(colours=count):
                palette, indices = self.palette_png("src.png", 64, 32, count)
                run([*CONVERT, self.path("src.png"), "-compress", "None", "BMP3:" + self.path("im.bmp")])
                self.assert_read_exactly("im.bmp", 64, 32, palette, indices)

    @unittest.skipUnless(CONVERT and Image, "ImageMagick or Pillow is not installed")
    def test_imagemagick_bmp_longer_header(self):
        # What ImageMagick writes by default: a 124-byte header, the colour table after it
        # (the 108-byte one, which ImageMagick 6 does not write, is tested without it).
        for count in (256, 17):
            with self.subTest(colours=count):
                palette, indices = self.palette_png("src.png", 64, 32, count)
                run([*CONVERT, self.path("src.png"), "-compress", "None", "BMP:" + self.path("im.bmp")])
                self.assertEqual(struct.unpack_from("<I", self.read("im.bmp"), 14)[0], 124)
                self.assertEqual(self.read("im.bmp")[28], 8)
                self.assert_read_exactly("im.bmp", 64, 32, palette, indices)

    @unittest.skipUnless(CONVERT, "ImageMagick is not installed")
    def test_imagemagick_truecolour_bmp_is_quantised(self):
        # Few colours: every one is kept, so the M8 shows the picture exactly.
        palette, indices = self.ppm("src.ppm", 64, 32, 200)
        for kind, options, bits in (("BMP3", [], 24), ("BMP", [], 24), ("BMP", ["-alpha", "on"], 32)):
            with self.subTest(kind=kind, options=options):
                run([*CONVERT, self.path("src.ppm"), "-type", "TrueColor", *options, f"{kind}:" + self.path("tc.bmp")])
                self.assertEqual(self.read("tc.bmp")[28], bits)
                status, out = self.run_tool("-L", "tc.bmp")
                self.assertEqual(status, 0, out)
                self.assertIn(f"├─ Cheking TC.BMP........... Ok (BMP {bits} bpp)\n", out)
                self.assertIn(f" - BMP-{bits}=tc.bmp\r\n", self.read("M8TOOL.LOG").decode())
                m8 = parse_m8(self.read("tc.m8"))
                w, h, pixels = m8["levels"][0]
                self.assertEqual((w, h), (64, 32))
                self.assertEqual(rgb_of(m8["palette"], pixels), rgb_of(palette, indices))
                self.assertEqual(magick_rgb(self.path("tc.bmp")), (64, 32, rgb_of(palette, indices)))
                os.remove(self.path("M8TOOL.LOG"))

    @unittest.skipUnless(CONVERT and Image, "ImageMagick or Pillow is not installed")
    def test_imagemagick_tga(self):
        palette, indices = self.palette_png("src.png", 64, 32, 256)
        run([*CONVERT, self.path("src.png"), "TGA:" + self.path("im.tga")])
        # ImageMagick 6 stores these rows top row first in a file that declares the
        # bottom-left origin, so Pillow, netpbm and this program all show it upside
        # down; what counts here is that the file's declared layout is followed.
        m8 = self.assert_read_exactly("im.tga", 64, 32)
        self.assertEqual(m8["palette"], palette)

    @unittest.skipUnless(CONVERT and Image, "ImageMagick or Pillow is not installed")
    def test_imagemagick_kinds_refused(self):
        self.palette_png("src.png", 64, 32, 256)
        self.palette_png("few.png", 64, 32, 200)
        self.ppm("src.ppm", 64, 32, 256)
        src = self.path("src.png")
        cases = [
            # ImageMagick's own default for a palette BMP is run-length coded.
            ("rle8.bmp", [src, "BMP3:"], (NOT_8BIT,)),
            ("rle8-v5.bmp", [src, "-compress", "RLE", "BMP:"], (NOT_8BIT,)),  # 124-byte header
            ("os2.bmp", [src, "BMP2:"], (NOT_BMP,)),  # 12-byte header
            # Fewer than 256 colours give a colour map of that many entries.
            ("few.tga", [self.path("few.png"), "TGA:"], (BAD_MAP,)),
        ]
        for name, args, message in cases:
            with self.subTest(name=name):
                run([*CONVERT, *args[:-1], args[-1] + self.path(name)])
                self.assert_refused(name, *message)

    # Pillow

    def pillow_picture(self, width, height, count):
        palette, indices = source_picture(width, height, count)
        im = Image.new("P", (width, height))
        im.putpalette(palette)
        im.putdata(list(indices))
        return im, palette, indices

    @unittest.skipUnless(Image, "Pillow is not installed")
    def test_pillow_bmp(self):
        # With few colours Pillow writes a short colour table: the rest of the palette is black.
        for count in (256, 16, 2):
            with self.subTest(colours=count):
                im, palette, indices = self.pillow_picture(64, 32, count)
                im.save(self.path("pil.bmp"))
                self.assert_read_exactly("pil.bmp", 64, 32, palette, indices)
                m8 = parse_m8(self.read("pil.m8"))
                self.assertEqual(m8["palette"], palette + bytes(768 - len(palette)))

    @unittest.skipUnless(Image, "Pillow is not installed")
    def test_pillow_tga_both_origins(self):
        for orientation in (-1, 1):  # rows bottom first, top first
            with self.subTest(orientation=orientation):
                im, palette, indices = self.pillow_picture(64, 32, 256)
                im.save(self.path("pil.tga"), orientation=orientation)
                self.assertEqual(self.read("pil.tga")[17] & 0x20, 0x20 if orientation > 0 else 0)
                self.assert_read_exactly("pil.tga", 64, 32, palette, indices)
                m8 = parse_m8(self.read("pil.m8"))
                self.assertEqual(m8["levels"][0][2], indices)  # upright
                self.assertEqual(m8["palette"], palette)

    @unittest.skipUnless(Image, "Pillow is not installed")
    def test_pillow_tga_kinds_refused(self):
        im, _, _ = self.pillow_picture(64, 32, 16)
        im.save(self.path("few.tga"))
        self.assert_refused("few.tga", BAD_MAP)
        im, _, _ = self.pillow_picture(64, 32, 256)
        im.save(self.path("rle.tga"), compression="tga_rle")
        self.assert_not_taken("rle.tga", "TGA must be of Type 1.")

    # netpbm

    @unittest.skipUnless(HAVE_NETPBM, "netpbm is not installed")
    def test_netpbm_bmp(self):
        for count in (256, 200):
            with self.subTest(colours=count):
                palette, indices = self.ppm("src.ppm", 64, 32, count)
                self.write("nb.bmp", run(["ppmtobmp", "-windows", "-bpp=8", self.path("src.ppm")]))
                self.assert_read_exactly("nb.bmp", 64, 32, palette, indices)

    @unittest.skipUnless(HAVE_NETPBM, "netpbm is not installed")
    def test_netpbm_tga(self):
        palette, indices = self.ppm("src.ppm", 64, 32, 256)
        # Read from standard input pamtotga writes no identification field.
        with open(self.path("src.ppm"), "rb") as f:
            self.write("nt.tga", run(["pamtotga", "-cmap", "-norle"], stdin=f))
        self.assert_read_exactly("nt.tga", 64, 32, palette, indices)

    @unittest.skipUnless(HAVE_NETPBM, "netpbm is not installed")
    def test_netpbm_kinds_refused(self):
        self.ppm("src.ppm", 64, 32, 256)
        self.ppm("few.ppm", 64, 32, 16)
        # Given a file name, pamtotga stores it as the identification field.
        self.write("named.tga", run(["pamtotga", "-cmap", "-norle", self.path("src.ppm")]))
        self.assert_not_taken("named.tga", "File is not a valid PCX v5/BMP or TGA (8 bpp).")
        # Left to choose, ppmtobmp writes 16 colours at 4 bits per pixel.
        self.write("four.bmp", run(["ppmtobmp", "-windows", self.path("few.ppm")]))
        self.assert_refused("four.bmp", NOT_8BIT)


if __name__ == "__main__":
    unittest.main()
