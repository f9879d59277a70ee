"""The Quake 2 palette: the built-in one is the published one, and every
writer maps an M8's colours to the nearest Quake 2 colours (-P2, and WAL
always), as ImageMagick sees the pictures."""
import hashlib
import random
import struct
import unittest

from m8test import (CONVERT, NO_IMAGEMAGICK, NO_PNG, QUAKE2_PALETTE, QUAKE2_SHA256, ProgramTest, m8_bytes,
                    magick, png_available, quake2_nearest)


def some_palette():
    """Colours mostly outside the Quake 2 palette, a few of them in it (entries
    250 to 255 are Quake 2 entries 0, 16, 127, 143, 254 and 255: exact and
    repeated colours)."""
    rnd = random.Random(2)
    palette = bytearray(rnd.randrange(256) for _ in range(768))
    for k, q in zip(range(250, 256), (0, 16, 127, 143, 254, 255)):
        palette[3 * k:3 * k + 3] = QUAKE2_PALETTE[3 * q:3 * q + 3]
    return bytes(palette)


def levels():
    """Every index once in the 16x16 level, then the smaller ones (WAL needs four)."""
    out, side = [], 16
    while side >= 1:
        out.append((side, side, bytes((i * 7) % 256 for i in range(side * side)) if side < 16 else bytes(range(256))))
        side //= 2
    return out


class Quake2(ProgramTest):
    def test_builtin_palette_is_the_published_one(self):
        self.write("tex.m8", m8_bytes(levels(), palette=some_palette()))
        status, out = self.run_tool("-F0", "-P2", "tex.m8")
        self.assertEqual(status, 0, out)
        data = self.read("tex.pcx")
        self.assertEqual(data[-769], 12)  # the 256-colour palette block
        builtin = data[-768:]
        self.assertEqual(hashlib.sha256(builtin).hexdigest(), QUAKE2_SHA256,
                         [k for k in range(256) if builtin[3 * k:3 * k + 3] != QUAKE2_PALETTE[3 * k:3 * k + 3]])

    def test_every_writer_maps_to_the_nearest_quake2_colours(self):
        palette = some_palette()
        chain = levels()
        self.write("tex.m8", m8_bytes(chain, palette=palette))
        # The colour each pixel of the 16x16 level must come out as.
        expected = b"".join(QUAKE2_PALETTE[3 * quake2_nearest(palette[3 * p:3 * p + 3]):][:3] for p in chain[0][2])
        self.assertGreater(sum(expected[i:i + 3] != palette[3 * p:3 * p + 3] for i, p in
                               zip(range(0, 768, 3), chain[0][2])), 200)  # most colours change
        writers = [("-F0", "pcx"), ("-F1", "bmp"), ("-F2", "tga"), ("-F3", "wal"), ("-F5", "png")]
        for option, ext in writers:
            with self.subTest(ext):
                if ext == "png" and not png_available():
                    self.skipTest(NO_PNG)
                status, out = self.run_tool(option, "-P2", "tex.m8")
                self.assertEqual(status, 0, out)
                self.assertEqual(self.shown_colours("tex." + ext), expected)

    def shown_colours(self, name):
        if name.lower().endswith(".wal"):
            # No tool reads WAL: its indices name Quake 2 colours.
            data = self.read(name)
            width, height, offset = struct.unpack_from("<ii", data, 32) + struct.unpack_from("<i", data, 40)
            return b"".join(QUAKE2_PALETTE[3 * i:3 * i + 3] for i in data[offset:offset + width * height])
        if not CONVERT:
            self.skipTest(NO_IMAGEMAGICK)
        return magick(self.path(name), "-auto-orient", "-depth", "8", "rgb:-")


if __name__ == "__main__":
    unittest.main()
