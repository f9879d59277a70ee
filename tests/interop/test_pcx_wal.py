"""PCX and Quake 2 WAL pictures against ImageMagick, Pillow and netpbm."""
import hashlib
import os
import shutil
import struct
import subprocess
import unittest

from PIL import Image, WalImageFile

from m8test import QUAKE2_PALETTE, QUAKE2_SHA256, CONVERT, IDENTIFY, NO_IMAGEMAGICK, ProgramTest, gray_palette, m8_bytes, mip_chain, parse_m8, pattern, real_tool

SAMPLES = os.environ.get("M8TOOL_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
BRICKS = os.path.join(SAMPLES, "bricks.wal")


def have(program):
    return real_tool(program) is not None


def rgb_of(indices, palette):
    return b"".join(palette[3 * i:3 * i + 3] for i in indices)


def remap_table(source, target):
    """For each source colour the nearest target colour (sum of channel
    differences), the lowest index on a tie."""
    table = []
    for s in range(256):
        r1, g1, b1 = source[3 * s:3 * s + 3]
        best = min(range(256), key=lambda t: (abs(r1 - target[3 * t]) + abs(g1 - target[3 * t + 1])
                                              + abs(b1 - target[3 * t + 2]), t))
        table.append(best)
    return table


def halve(w, h, px, nw=None, nh=None):
    """The next smaller ratio: pixel (x, y) is pixel (2x, 2y), sides halved
    rounded down, never below 1."""
    nw = max(1, w // 2) if nw is None else nw
    nh = max(1, h // 2) if nh is None else nh
    return b"".join(px[2 * y * w:(2 * y + 1) * w][0:2 * nw:2] for y in range(nh))


def distinct_palette(seed=0):
    """256 different colours, so that a colour names its index."""
    return bytes(b for i in range(256) for b in ((i * 5 + seed) % 256, i, (255 - i + seed) % 256))


class Quake2Palette:
    """The Quake 2 palette as published, once the program's own (as it puts
    it into an M8 made from a WAL) was found to be the same, byte for byte."""
    _palette = None

    @classmethod
    def get(cls, test):
        if cls._palette is None:
            test.write("q2pal.wal", struct.pack("<32sii4i32sIII", b"", 2, 2, 100, 104, 105, 106,
                                                b"", 0, 0, 0) + bytes(7))
            status, out = test.run_tool("q2pal.wal")
            test.assertEqual(status, 0, out)
            builtin = parse_m8(test.read("q2pal.m8"))["palette"]
            os.remove(test.path("q2pal.wal"))
            os.remove(test.path("q2pal.m8"))
            test.assertEqual(hashlib.sha256(builtin).hexdigest(), QUAKE2_SHA256,
                             [k for k in range(256) if builtin[3 * k:3 * k + 3] != QUAKE2_PALETTE[3 * k:3 * k + 3]])
            cls._palette = QUAKE2_PALETTE
        return cls._palette


class PcxOutputInOtherTools(ProgramTest):
    """Our PCX files decode in ImageMagick and Pillow to the level's indices and palette."""

    CASES = [  # width, height of ratio 1:1, ratio number
        (64, 64, 1), (256, 8, 1), (22, 14, 2), (6, 6, 2), (2, 2, 2), (200, 130, 1)]

    def extract(self, width, height, ratio, palette, extra=()):
        levels = mip_chain(width, height, seed=width)
        # Some long runs, so that run packets of every length appear.
        w, h, px = levels[ratio - 1]
        px = bytearray(px)
        for y in range(0, h, 3):
            px[y * w:y * w + w // 2] = bytes([0xC7 if y % 2 else 0x10]) * (w // 2)
        levels[ratio - 1] = (w, h, bytes(px))
        self.write("tex.m8", m8_bytes(levels, palette=palette))
        status, out = self.run_tool(f"-R{ratio}", *extra, "tex.m8")
        self.assertEqual(status, 0, out)
        return levels[ratio - 1]

    def test_pillow_reads_indices_and_palette(self):
        pal = distinct_palette()
        for width, height, ratio in self.CASES:
            with self.subTest(size=(width, height), ratio=ratio):
                w, h, px = self.extract(width, height, ratio, pal)
                with Image.open(self.path("tex.pcx")) as im:
                    self.assertEqual(im.format, "PCX")
                    self.assertEqual(im.mode, "P")
                    self.assertEqual(im.size, (w, h))
                    self.assertEqual(im.tobytes(), px)
                    self.assertEqual(bytes(im.getpalette()[:768]), pal)

    @unittest.skipUnless(CONVERT, NO_IMAGEMAGICK)
    def test_imagemagick_reads_colours(self):
        pal = distinct_palette(7)
        for width, height, ratio in self.CASES:
            with self.subTest(size=(width, height), ratio=ratio):
                w, h, px = self.extract(width, height, ratio, pal)
                size = subprocess.run([*IDENTIFY, "-format", "%w %h", self.path("tex.pcx")],
                                      check=True, capture_output=True).stdout.decode()
                self.assertEqual(size, f"{w} {h}")
                rgb = subprocess.run([*CONVERT, self.path("tex.pcx"), "-depth", "8", "rgb:-"],
                                     check=True, capture_output=True).stdout
                self.assertEqual(rgb, rgb_of(px, pal))

    def test_quake2_palette_output(self):
        pal = distinct_palette(3)
        q2 = Quake2Palette.get(self)
        table = remap_table(pal, q2)
        w, h, px = self.extract(64, 32, 1, pal, extra=("-P2",))
        with Image.open(self.path("tex.pcx")) as im:
            self.assertEqual(bytes(im.getpalette()[:768]), q2)
            self.assertEqual(im.tobytes(), bytes(table[p] for p in px))
        self.assertEqual(parse_m8(self.read("tex.m8"))["levels"][0][2], px)  # input untouched


class ToolPcxInput(ProgramTest):
    """8-bit PCX files written by other tools become M8 files with their exact indices and palette."""

    SIZES = [(64, 64), (6, 4), (24, 12), (130, 2), (2, 130), (256, 192)]

    def source(self, w, h):
        pal = distinct_palette(w)
        im = Image.new("P", (w, h))
        im.putpalette(pal)
        im.putdata([(x * 7 + y * 13 + (x * y) % 5) % 256 for y in range(h) for x in range(w)])
        return im

    def save_with(self, tool, im, name):
        path = self.path(name)
        if tool == "pillow":
            im.save(path)
        elif tool == "imagemagick":
            im.save(self.path("src.png"))
            subprocess.run([*CONVERT, self.path("src.png"), "-type", "Palette", path], check=True)
        else:
            im.convert("RGB").save(self.path("src.ppm"))
            with open(path, "wb") as f:
                subprocess.run(["ppmtopcx", "-8bit", self.path("src.ppm")], stdout=f,
                               stderr=subprocess.DEVNULL, check=True)
        return path

    def tools(self):
        found = ["pillow"]
        if CONVERT:
            found.append("imagemagick")
        if have("ppmtopcx"):
            found.append("netpbm")
        return found

    def test_even_sizes_read_exactly(self):
        for tool in self.tools():
            for w, h in self.SIZES:
                with self.subTest(tool=tool, size=(w, h)):
                    im = self.source(w, h)
                    path = self.save_with(tool, im, "pic.pcx")
                    with open(path, "rb") as f:
                        data = f.read()
                    self.assertEqual((data[2], data[3], data[65]), (1, 8, 1))  # RLE, 8 bpp, 1 plane
                    with Image.open(path) as theirs:
                        indices = theirs.tobytes()
                        # The tool kept the colours, perhaps in another order.
                        self.assertEqual(theirs.convert("RGB").tobytes(), im.convert("RGB").tobytes())
                    status, out = self.run_tool("pic.pcx")
                    self.assertEqual(status, 0, out)
                    self.assertNotIn("Error", out)
                    m8 = parse_m8(self.read("pic.m8"))
                    self.assertEqual(m8["palette"], data[-768:])
                    self.assertEqual(m8["levels"][0], (w, h, indices))
                    lw, lh, lpx = m8["levels"][0]
                    for nw, nh, npx in m8["levels"][1:]:
                        self.assertEqual((nw, nh), (max(1, lw // 2), max(1, lh // 2)))
                        self.assertEqual(npx, halve(lw, lh, lpx))
                        lw, lh, lpx = nw, nh, npx
                    self.assertEqual((lw, lh), (1, 1))
                    os.remove(self.path("pic.m8"))

    def test_odd_widths_are_refused_by_size(self):
        # Pillow pads these rows to an even length, the others do not; either
        # way the header is read and the size refused before any output.
        for tool in self.tools():
            for w, h in [(5, 4), (7, 4), (63, 64)]:
                with self.subTest(tool=tool, size=(w, h)):
                    self.save_with(tool, self.source(w, h), "odd.pcx")
                    status, out = self.run_tool("odd.pcx")
                    self.assertEqual(status, 1, out)
                    self.assertIn("File Size is not multiple of 2 (16, 32, 64, 128 or 256).", out)
                    self.assertNotIn("odd.m8", self.files())

    def test_rows_padded_past_the_width_lose_their_padding(self):
        # Rows stored 4 bytes longer than the picture, as some encoders align them.
        w, h = 6, 4
        px = pattern(w, h)
        data = bytearray()
        for y in range(h):
            for v in px[y * w:(y + 1) * w] + bytes([0xEE, 0xEE, 0x55, 0xC9]):
                if v >= 0xC0:
                    data.append(0xC1)
                data.append(v)
        head = struct.pack("<4B6h48sBBhh58s", 10, 5, 1, 8, 0, 0, w - 1, h - 1, 72, 72, b"", 0, 1,
                           w + 4, 1, b"")
        pal = distinct_palette(9)
        self.write("wide.pcx", head + bytes(data) + b"\x0c" + pal)
        if CONVERT:  # ImageMagick reads such rows the same way
            rgb = subprocess.run([*CONVERT, self.path("wide.pcx"), "-depth", "8", "rgb:-"],
                                 check=True, capture_output=True).stdout
            self.assertEqual(rgb, rgb_of(px, pal))
        status, out = self.run_tool("wide.pcx")
        self.assertEqual(status, 0, out)
        m8 = parse_m8(self.read("wide.m8"))
        self.assertEqual(m8["levels"][0], (w, h, px))
        self.assertEqual(m8["palette"], pal)


class PcxRefusals(ProgramTest):
    def header(self, w, h, encoding=1, bpp=8):
        return struct.pack("<4B6h48sBBhh58s", 10, 5, encoding, bpp, 0, 0, w - 1, h - 1, 0, 0, b"",
                           0, 1, w, 1, b"")

    def test_messages(self):
        pal = b"\x0c" + gray_palette()
        cases = [
            ("bpp4.pcx", self.header(4, 2, bpp=4) + bytes(8) + pal,
             "File is not RLE or is not 256 colors (8 bpp)."),
            ("raw.pcx", self.header(4, 2, encoding=0) + bytes(8) + pal,
             "File is not RLE or is not 256 colors (8 bpp)."),
            ("short.pcx", self.header(4, 2) + bytes(372), "Palette not found in file."),
            ("long.pcx", self.header(4, 2) + bytes([1, 2, 3, 4, 0xC5, 9]) + pal,
             "Could not decode PCX. PCX file may be wrong."),
            ("cut.pcx", self.header(4, 4) + bytes([1, 2, 3, 4, 5]) + pal,
             "Could not decode PCX. PCX file may be wrong."),
        ]
        for name, data, message in cases:
            with self.subTest(name=name):
                self.write(name, data)
                status, out = self.run_tool(name)
                self.assertEqual(status, 1, out)
                self.assertIn("Error", out)
                self.assertIn(message, out)
                self.assertNotIn(name.replace(".pcx", ".m8"), self.files())


class WalInterop(ProgramTest):
    def test_pillow_reads_our_wal(self):
        pal = distinct_palette(5)
        levels = mip_chain(64, 32, seed=3)
        self.write("stone.m8", m8_bytes(levels, palette=pal, name=b"textures/stone.m8",
                                         anim=b"textures/stone2.m8", flags=7, contents=8, value=9))
        status, out = self.run_tool("-F3", "stone.m8")
        self.assertEqual(status, 0, out)
        table = remap_table(pal, Quake2Palette.get(self))
        with WalImageFile.open(self.path("stone.wal")) as im:
            self.assertEqual(im.size, (64, 32))
            self.assertEqual(im.tobytes(), bytes(table[p] for p in levels[0][2]))
            self.assertEqual(im.info["name"], b"textures/stone.")
            self.assertEqual(im.info["next_name"], b"textures/stone2.")
        wal = self.read("stone.wal")
        name, w, h, *offsets = struct.unpack("<32s6i", wal[:56])
        self.assertEqual(offsets, [100, 2148, 2660, 2788])
        self.assertEqual(len(wal), 2820)
        self.assertEqual(struct.unpack("<3I", wal[88:100]), (7, 8, 9))
        for k in range(4):
            lw, lh, lpx = levels[k]
            self.assertEqual(wal[offsets[k]:offsets[k] + lw * lh], bytes(table[p] for p in lpx))

    def test_palette_option_and_ratio_do_not_matter(self):
        self.write("a.m8", m8_bytes(mip_chain(32, 32), palette=distinct_palette(1)))
        outputs = []
        for options in (["-F3"], ["-F3", "-P2"], ["-F3", "-P0", "-R2"]):
            status, out = self.run_tool(*options, "a.m8")
            self.assertEqual(status, 0, out)
            outputs.append(self.read("a.wal"))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])

    def test_quake2_palette_m8_is_still_remapped(self):
        q2 = Quake2Palette.get(self)
        px = bytes([127, 143, 175, 0] * 4)
        levels = [(4, 4, px), (2, 2, bytes([101, 102, 94, 95])), (1, 1, bytes([103])),
                  (1, 1, bytes([191]))]
        self.write("q.m8", m8_bytes(levels, palette=q2))
        status, out = self.run_tool("-F3", "q.m8")
        self.assertEqual(status, 0, out)
        with WalImageFile.open(self.path("q.wal")) as im:
            self.assertEqual(im.tobytes(), bytes(16))
        self.assertEqual(self.read("q.wal")[116:], bytes([26, 28, 29, 31, 31, 142]))

    @unittest.skipUnless(os.path.exists(BRICKS), "the sample WAL file is not there")
    def test_real_wal_becomes_m8(self):
        shutil.copy(BRICKS, self.path("bricks.wal"))
        with open(BRICKS, "rb") as f:
            wal = f.read()
        name, w, h, off0 = struct.unpack("<32s3i", wal[:44])
        self.assertEqual((name.rstrip(b"\0"), w, h), (b"e1u1/black", 256, 256))
        status, out = self.run_tool("bricks.wal")
        self.assertEqual(status, 0, out)
        self.assertNotIn("Error", out)
        m8 = parse_m8(self.read("bricks.m8"))
        with WalImageFile.open(BRICKS) as im:
            pillow = im.tobytes()
        self.assertEqual(m8["levels"][0], (256, 256, wal[off0:off0 + 65536]))
        self.assertEqual(m8["levels"][0][2], pillow)
        self.assertEqual(m8["palette"], Quake2Palette.get(self))
        self.assertEqual(len(m8["levels"]), 9)
        self.assertEqual(m8["name"].rstrip(b"\0"), b"bricks.m8")
        self.assertEqual(m8["flags"], (0, 0, 0))

    def test_round_trip_through_wal(self):
        pal = distinct_palette(11)
        levels = mip_chain(128, 64, seed=5)
        self.write("r.m8", m8_bytes(levels, palette=pal))
        status, out = self.run_tool("-F3", "r.m8")
        self.assertEqual(status, 0, out)
        os.rename(self.path("r.wal"), self.path("back.wal"))
        status, out = self.run_tool("back.wal")
        self.assertEqual(status, 0, out)
        q2 = Quake2Palette.get(self)
        table = remap_table(pal, q2)
        m8 = parse_m8(self.read("back.m8"))
        self.assertEqual(m8["palette"], q2)
        self.assertEqual(m8["levels"][0], (128, 64, bytes(table[p] for p in levels[0][2])))

    def test_header_checks_and_truncation(self):
        def wal(offsets, length, w=4, h=4):
            head = struct.pack("<32sii4i32sIII", b"t", w, h, *offsets, b"", 0, 0, 0)
            return head + pattern(w, h)[:length - 100] + bytes(max(0, length - 100 - w * h))
        cases = [
            ("level 3 at the end", wal([100, 116, 120, 121], 121), None),
            ("level 3 one past the end", wal([100, 116, 120, 122], 121),
             "File is maybe not a valid Quake 2 MipMap (WAL)."),
            ("negative level 0", wal([-4, 116, 120, 121], 121),
             "File is maybe not a valid Quake 2 MipMap (WAL)."),
            ("rows missing", wal([100, 110, 110, 110], 110),
             "Could not decode WAL. WAL file may be wrong."),
        ]
        for what, data, message in cases:
            with self.subTest(what):
                self.write("t.wal", data)
                status, out = self.run_tool("t.wal")
                self.assertEqual(status, 0 if message is None else 1, out)
                if message is None:
                    self.assertNotIn("Error", out)
                    self.assertEqual(parse_m8(self.read("t.m8"))["levels"][0], (4, 4, pattern(4, 4)))
                    os.remove(self.path("t.m8"))
                else:
                    self.assertIn(message, out)
                    self.assertNotIn("t.m8", self.files())


class PcxRoundTrip(ProgramTest):
    def test_m8_to_pcx_and_back(self):
        pal = distinct_palette(13)
        for w, h in [(2, 2), (64, 64), (96, 24), (510, 4)]:
            with self.subTest(size=(w, h)):
                levels = mip_chain(w, h, seed=w + h)
                self.write("rt.m8", m8_bytes(levels, palette=pal))
                status, out = self.run_tool("rt.m8")
                self.assertEqual(status, 0, out)
                os.rename(self.path("rt.pcx"), self.path("back.pcx"))
                status, out = self.run_tool("back.pcx")
                self.assertEqual(status, 0, out)
                m8 = parse_m8(self.read("back.m8"))
                self.assertEqual(m8["palette"], pal)
                self.assertEqual(m8["levels"], levels)


if __name__ == "__main__":
    unittest.main()
