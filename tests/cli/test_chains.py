"""The chain of ratios of created M8 and M32 files: every side halved rounded
down (never below 1) down to 1 x 1, every even size an M8, and square
power-of-two palette pictures giving the very files they always gave."""
import hashlib
import random
import unittest

import test_malformed as pictures  # the 8-bit picture encoders
from m8test import ProgramTest, chain_sizes, parse_m32, parse_m8, pattern, truecolour_tga_bytes


def noise(width, height, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(width * height))


def halved(w, h, px, nw, nh):
    """Pixel (x, y) of the smaller ratio is pixel (2x, 2y) of the larger."""
    return b"".join(px[2 * y * w:(2 * y + 1) * w][0:2 * nw:2] for y in range(nh))


def wal_levels(side, px):
    levels = [(side, side, px)]
    while len(levels) < 4:
        w, h, p = levels[-1]
        nw, nh = max(1, w // 2), max(1, h // 2)
        levels.append((nw, nh, halved(w, h, p, nw, nh)))
    return levels


# SHA-256 (first 16 digits) of the M8 files made with -Ntextures/x -Anext
# from square power-of-two pictures of noise, before the chain rule changed:
# such pictures must still give exactly these files.
EARLIER_FILES = {
    "b16.m8": "cde99cffed6d5750", "b2.m8": "f965ba128e8be203", "b256.m8": "826b7b37fc44ca5e",
    "b4.m8": "286d93c4ada20acd", "b64.m8": "620bad5ba9d91479", "n16.m8": "b9747b00a9032f4d",
    "n2.m8": "88a4e789ee7c5464", "n256.m8": "34fbea478f9e95ca", "n4.m8": "d3f94fcc9970fcd1",
    "n64.m8": "df62974449d8b620", "p16.m8": "5cc284315fa3fd2d", "p2.m8": "db2b66ed987aa35a",
    "p256.m8": "ac18a1588cb720d4", "p4.m8": "255f8814da5afe37", "p64.m8": "f6a56d456e0360c7",
    "t16.m8": "e2115f5bcd41168a", "t2.m8": "67ec178db2358d56", "t256.m8": "d44555d1c889b4f7",
    "t4.m8": "e26787afab61aa84", "t64.m8": "36b4f4d7e4d4bb25", "w16.m8": "7532bb17e9954495",
    "w2.m8": "e95166438a82932d", "w256.m8": "3cd9372f4257a08c", "w4.m8": "c839da9cadda5933",
    "w64.m8": "c5ca759b7b1008c7",
}


class M8Chains(ProgramTest):
    SIZES = [(64, 32), (256, 32), (2, 64), (64, 2), (6, 6), (10, 2), (20, 20), (100, 100), (250, 130),
             (320, 200), (24, 24), (64, 16), (2, 2), (130, 66), (32766, 2)]

    def test_every_even_size_runs_down_to_one_by_one(self):
        for w, h in self.SIZES:
            with self.subTest(f"{w}x{h}"):
                px = pattern(w, h, w + h)
                self.write("pic.bmp", pictures.bmp_bytes(w, h, px))
                status, out = self.run_tool("-I2", "pic.bmp")
                self.assertEqual(status, 0, out)
                self.assertNotIn("Error", out)
                data = self.read("pic.m8")
                m8 = parse_m8(data)
                levels = m8["levels"]
                self.assertEqual([(lw, lh) for lw, lh, _ in levels], chain_sizes(w, h))
                self.assertEqual(levels[-1][:2], (1, 1))
                self.assertEqual(levels[0][2], px)
                offset = 1040
                for i, (lw, lh, lpx) in enumerate(levels):
                    self.assertEqual(m8["offsets"][i], offset)
                    offset += lw * lh
                self.assertEqual(len(data), offset)
                self.assertEqual(m8["offsets"][len(levels):], (0,) * (16 - len(levels)))
                for (pw, ph, prev), (lw, lh, got) in zip(levels, levels[1:]):
                    self.assertEqual(got, halved(pw, ph, prev, lw, lh), f"{pw}x{ph} to {lw}x{lh}")
                self.assertIn(f"├───── Creating Ratios...... {len(levels)} MipMap Ratios\n", out)

    def test_counts_that_changed(self):
        # Fewer ratios for sides that used to round up, more for sides that
        # used to stop at a side of 1.
        for (w, h), count in (((6, 6), 3), ((24, 24), 5), ((64, 16), 7), ((64, 32), 7), ((256, 32), 9)):
            with self.subTest(f"{w}x{h}"):
                self.write("pic.pcx", pictures.pcx_bytes(w, h, pattern(w, h)))
                status, out = self.run_tool("-I1", "pic.pcx")
                self.assertEqual(status, 0, out)
                self.assertEqual(len(parse_m8(self.read("pic.m8"))["levels"]), count)
                self.assertIn(f"├───── Creating Ratios...... 100% ({count} MipMap Ratios)\n", out)

    def test_odd_sizes_are_still_refused(self):
        for w, h in ((7, 8), (8, 5), (37, 19)):
            with self.subTest(f"{w}x{h}"):
                self.write("odd.bmp", pictures.bmp_bytes(w, h, pattern(w, h)))
                status, out = self.run_tool("odd.bmp")
                self.assertEqual(status, 1, out)
                self.assertIn("│ File Size is not multiple of 2 (16, 32, 64, 128 or 256).\n", out)
                self.assertNotIn("odd.m8", self.files())

    def test_square_powers_of_two_give_the_earlier_files(self):
        for side in (2, 4, 16, 64, 256):
            px = noise(side, side, side)
            self.write(f"p{side}.pcx", pictures.pcx_bytes(side, side, px))
            self.write(f"b{side}.bmp", pictures.bmp_bytes(side, side, px))
            self.write(f"t{side}.tga", pictures.tga_bytes(side, side, px))
            self.write(f"n{side}.png", pictures.png_bytes(side, side, px))
            self.write(f"w{side}.wal", pictures.wal_bytes(wal_levels(side, px)))
        for ext in ("pcx", "bmp", "tga", "png", "wal"):
            status, out = self.run_tool("-Ntextures/x", "-Anext/", "*." + ext)  # -A is kept as typed
            self.assertEqual(status, 0, out)
        for name, digest in EARLIER_FILES.items():
            with self.subTest(name):
                data = self.read(name)
                self.assertEqual(hashlib.sha256(data).hexdigest()[:16], digest)


LARGE = "├───── Notice............... Over 65536 pixels: the game's renderer crashes on it\n"
NOT_POWER = "├───── Notice............... A side is not a power of two: OpenGL 2.0 or later\n"


class RendererNotices(ProgramTest):
    def test_notices_of_created_files(self):
        cases = [  # (options, width, height, the notices)
            ((), 512, 256, [LARGE]),
            ((), 256, 256, []),
            ((), 512, 128, []),  # 65536 pixels: the most the game takes
            ((), 320, 200, [NOT_POWER]),
            ((), 640, 480, [LARGE, NOT_POWER]),
            (("-M32",), 512, 256, []),  # the limit is the M8 renderer's
            (("-M32",), 37, 19, [NOT_POWER]),
        ]
        for options, w, h, notices in cases:
            for info in ("-I0", "-I1", "-I2"):
                with self.subTest(f"{' '.join(options)} {w}x{h} {info}"):
                    self.write("pic.bmp", pictures.bmp_bytes(w, h, pattern(w, h)))
                    status, out = self.run_tool(*options, info, "-L", "pic.bmp")
                    self.assertEqual(status, 0, out)
                    shown = [line + "\n" for line in out.split("\n") if "├───── Notice" in line]
                    self.assertEqual(shown, notices)
                    block = out[out.index("├─ Cheking PIC.BMP"):out.index("└─ Finished")]
                    self.assertTrue(block.endswith("".join(notices)), block)  # the file's block ends with them
                    # and the summary lists each with the file's name
                    listed = "".join(f"  pic.bmp: {n.split('... ', 1)[1]}" for n in notices)
                    summary = f"\nNotices: {len(notices)}\n{listed}\n" if notices else "\n"
                    self.assertIn("└─ Finished.\n" + summary + "Work finished in ", out)
                    self.assertTrue(self.files().count("pic.m32" if options else "pic.m8") == 1)
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(" -    Notice: Over 65536 pixels: the game's renderer crashes on it\r\n", log)
        self.assertIn(" - Notices: 1\r\n", log)
        self.assertIn(" -    pic.bmp: Over 65536 pixels: the game's renderer crashes on it\r\n", log)


class M32Chains(ProgramTest):
    def test_every_size_runs_down_to_one_by_one(self):
        for w, h in ((64, 32), (256, 32), (2, 64), (37, 19), (5, 3), (320, 200), (1, 9), (3, 1)):
            with self.subTest(f"{w}x{h}"):
                self.write("pic.tga", truecolour_tga_bytes(w, h, noise(w * 4, h, w * h)))
                status, out = self.run_tool("-M32", "pic.tga")
                self.assertEqual(status, 0, out)
                data = self.read("pic.m32")
                m32 = parse_m32(data)
                self.assertEqual([(lw, lh) for lw, lh, _ in m32["levels"]], chain_sizes(w, h))
                self.assertEqual(len(data), 968 + sum(lw * lh * 4 for lw, lh, _ in m32["levels"]))


if __name__ == "__main__":
    unittest.main()
