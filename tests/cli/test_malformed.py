"""Malformed inputs for every reader, one batch per format.

Each batch holds every broken variant of one good picture (each header
check, a cut at every structure boundary, zero, negative and huge sizes and
offsets) and the good picture itself. Every broken file must be refused with
its own message while the rest of the batch is converted; the run ends with
status 1, leaves no file (final or temporary) for any refused input, and no
input changes by a byte.
"""
import io
import os
import struct
import subprocess
import unittest
import zlib
from typing import NamedTuple

from m8test import (FIXTURES, M8TOOL, NO_PNG, RUNNER, ProgramTest, program_environment, gray_palette, m32_bytes,
                    m8_bytes, mip_chain, parse_m32, parse_m8, pattern, png_available, rgba_pattern, rle_row,
                    truecolour_bmp_bytes, truecolour_tga_bytes)

try:
    from PIL import Image
except ImportError:  # the whole-program checks still run; only the cross-check with Pillow goes
    Image = None

HEADER = "├─── Reading Header......... "
PALETTE = "├───── Palette Data......... "
PIXELS = "├───── Picture Data......... "

NOT_A_PICTURE = ("File is not a valid PCX v5/BMP or TGA (8 bpp).", "TGA must be of Type 1.",
                 "WAL files must have .WAL extension.")
ODD = "File Size is not multiple of 2 (16, 32, 64, 128 or 256)."
TRUE_COLOUR_BMP = "File MUST be an uncompressed BMP of 24 or 32 bpp, or of 32 bpp with bit masks."


def out_of_range(width, height):
    return f"Picture size {width}x{height} is out of range (2 to 32766)."


# ------------------------------------------------------------------ pictures

def pcx_bytes(width, height, pixels, palette=None, rows=None):
    palette = palette if palette is not None else gray_palette()
    head = struct.pack("<BBBBhhhhhh48sBBhh58s", 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72,
                       bytes(48), 0, 1, width, 1, bytes(58))
    data = rows if rows is not None else b"".join(rle_row(pixels[y * width:(y + 1) * width])
                                                  for y in range(height))
    return head + data + b"\x0c" + palette


def bmp_bytes(width, height, pixels, palette=None):
    palette = palette if palette is not None else gray_palette()
    stride = (width + 3) // 4 * 4
    rows = [pixels[y * width:(y + 1) * width] + bytes(stride - width) for y in range(height)]
    data = b"".join(reversed(rows))
    table = b"".join(bytes((palette[3 * k + 2], palette[3 * k + 1], palette[3 * k], 0)) for k in range(256))
    head = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 1078 + len(data), 0, 0, 1078, 40, width, height,
                       1, 8, 0, len(data), 0, 0, 0, 0)
    return head + table + data


def tga_bytes(width, height, pixels, palette=None):
    palette = palette if palette is not None else gray_palette()
    head = struct.pack("<BBBHHBhhhhBB", 0, 1, 1, 0, 256, 24, 0, 0, width, height, 8, 0)
    cmap = b"".join(bytes((palette[3 * k + 2], palette[3 * k + 1], palette[3 * k])) for k in range(256))
    rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
    return head + cmap + b"".join(reversed(rows))


def wal_bytes(levels, offsets=None, width=None, height=None):
    pos, offs = 100, []
    for w, h, _ in levels[:4]:
        offs.append(pos)
        pos += w * h
    offs = list(offsets) if offsets is not None else offs
    head = struct.pack("<32sii4i32sIII", b"walls/stone.", levels[0][0] if width is None else width,
                       levels[0][1] if height is None else height, *offs, b"", 0, 0, 0)
    return head + b"".join(px for _, _, px in levels[:4])


def png_chunk(kind, data, crc=None):
    crc = zlib.crc32(kind + data) if crc is None else crc
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


def png_ihdr(width, height, depth=8, colour=3, interlace=0, crc=None):
    return png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace), crc)


def png_idat(width, height, pixels):
    rows = b"".join(b"\0" + pixels[y * width:(y + 1) * width] for y in range(height))
    return png_chunk(b"IDAT", zlib.compress(rows, 9))


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = png_chunk(b"IEND", b"")


def png_bytes(width, height, pixels, palette=None):
    palette = palette if palette is not None else gray_palette()
    return (PNG_SIGNATURE + png_ihdr(width, height) + png_chunk(b"PLTE", palette) +
            png_idat(width, height, pixels) + PNG_END)


def pillow_pixels(data):
    """The palette indices of a picture as Pillow reads it, top row first (None without Pillow)."""
    if Image is None:
        return None
    with Image.open(io.BytesIO(data)) as im:
        assert im.mode == "P", im.mode
        return im.tobytes()


def patched(data, offset, fmt, *values):
    out = bytearray(data)
    struct.pack_into(fmt, out, offset, *values)
    return bytes(out)


# ------------------------------------------------------------------ the batch

class Case(NamedTuple):
    name: str
    data: bytes
    tail: str  # how the file's part of the report ends


def refused(caption, *lines):
    """The error block of a conversion step that failed."""
    return caption + "Error\n│ \n" + "".join(f"│ {line}\n" for line in lines) + "│ \n"


def not_recognised(*lines):
    """The batch loop's refusal of a file it does not recognise."""
    return "... Error\n│\n" + "".join(f"│ {line}\n" for line in lines) + "│\n"


def framed(*lines):
    return "│ \n" + "".join(f"│ {line}\n" for line in lines) + "│ \n"


def sections(out):
    """The report of each input, by its name as shown (upper case)."""
    parts = {}
    name = None
    for line in out.split("\n"):
        if line.startswith("├─ Cheking "):
            name = line[len("├─ Cheking "):].split("...")[0].rstrip(".")
            parts[name] = ""
        elif line.startswith("└─ Finished"):
            name = None
        if name is not None:
            parts[name] += line + "\n"
    return parts


def run_measured(test, *args):
    """Runs m8tool in the test's folder: its exit status, output and peak memory (kB)."""
    proc = subprocess.Popen([*RUNNER, M8TOOL, *args], cwd=test.dir, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=program_environment())
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    proc.stdout.close()
    return proc.returncode, out.decode("utf-8", "replace"), usage.ru_maxrss


# Far more than the program needs for any input, far less than a reader that
# reserves what a damaged header claims (32766 x 32766 pixels: 1 GB).
MEMORY_LIMIT_KB = 256 * 1024


class MalformedBatch(ProgramTest):
    def run_batch(self, cases, good_name, good_data, spec, options, output_name, indexed=True):
        if indexed and not good_name.endswith((".m8", ".wal", ".m32")):  # Pillow reads none of these
            self.assertIn(pillow_pixels(good_data), (None, PX), "the good picture is not what others read")
        names = [c.name for c in cases]
        self.assertEqual(len(set(names)), len(names), "case names must differ")
        for case in cases:
            self.write(case.name, case.data)
        self.write(good_name, good_data)
        before = {name: self.read(name) for name in names + [good_name]}
        # Every batch holds a picture whose header claims the largest size
        # there is over data far too short: memory stays bounded all the same.
        status, out, peak = run_measured(self, "-I1", *options, spec)
        self.assertEqual(status, 1, out)
        self.assertLess(peak, MEMORY_LIMIT_KB, f"the batch took {peak // 1024} MB")
        parts = sections(out)
        for case in cases:
            with self.subTest(case.name):
                part = parts.get(case.name.upper(), "")
                self.assertTrue(part.endswith(case.tail), f"{case.name}:\n{part}\nexpected end:\n{case.tail}")
        self.assertIn("└─ Finished.", out)
        # Nothing but the good picture's output was made; nothing was changed.
        self.assertEqual(sorted(self.files()), sorted(names + [good_name, output_name]))
        for name, data in before.items():
            self.assertEqual(self.read(name), data, f"{name} was modified")
        return parts


PX = pattern(8, 8)


class PcxMalformed(MalformedBatch):
    def test_every_pcx_check(self):
        good = pcx_bytes(8, 8, PX)
        data_end = len(good) - 769
        assert good[data_end - 1] != 12 and good[data_end] == 12
        # A picture of runs, cut right after the byte that announces a run.
        runs = pcx_bytes(8, 2, bytes([7] * 8 + [9] * 8))  # rows C8 07 / C8 09
        not_rle = "File is not RLE or is not 256 colors (8 bpp)."
        no_palette = "Palette not found in file."
        undecodable = "Could not decode PCX. PCX file may be wrong."
        cases = [
            # Header checks.
            Case("encoding0.pcx", patched(good, 2, "B", 0), refused(HEADER, not_rle)),
            Case("encoding2.pcx", patched(good, 2, "B", 2), refused(HEADER, not_rle)),
            Case("bits1.pcx", patched(good, 3, "B", 1), refused(HEADER, not_rle)),
            Case("bits4.pcx", patched(good, 3, "B", 4), refused(HEADER, not_rle)),
            Case("bits24.pcx", patched(good, 3, "B", 24), refused(HEADER, not_rle)),
            Case("planes3.pcx", patched(good, 65, "B", 3), refused(HEADER, not_rle)),
            Case("version3.pcx", patched(good, 1, "B", 3), not_recognised(*NOT_A_PICTURE)),
            # Sizes: odd, zero, negative, beyond the limit, and a huge one the data cannot fill.
            Case("odd.pcx", patched(good, 8, "<h", 6), refused(HEADER, ODD)),
            Case("zero.pcx", patched(good, 8, "<h", -1), refused(HEADER, out_of_range(0, 8))),
            Case("negative.pcx", patched(good, 8, "<h", -201), refused(HEADER, out_of_range(-200, 8))),
            Case("backwards.pcx", patched(good, 4, "<hhhh", 100, 100, 1, 1), refused(HEADER, out_of_range(-98, -98))),
            Case("wide.pcx", patched(good, 8, "<h", 32767), refused(HEADER, out_of_range(32768, 8))),
            Case("widest.pcx", patched(patched(good, 4, "<h", -32768), 8, "<h", 32767), refused(HEADER, out_of_range(65536, 8))),
            Case("huge.pcx", patched(good, 8, "<hh", 32765, 32765), refused(PIXELS, undecodable)),
            Case("stride.pcx", patched(good, 66, "<h", 32767), refused(PIXELS, undecodable)),
            # The palette block.
            Case("marker.pcx", patched(good, data_end, "B", 0x0B), refused(PALETTE, no_palette)),
            Case("run-over.pcx", pcx_bytes(4, 2, b"", rows=bytes([1, 2, 3, 4, 0xC5, 9])), refused(PIXELS, undecodable)),
            Case("run-cut.pcx", runs[:128 + 3] + runs[-769:], refused(PIXELS, undecodable)),
            Case("rows-short.pcx", good[:128 + 20] + good[data_end:], refused(PIXELS, undecodable)),
            Case("no-rows.pcx", good[:128] + good[data_end:], refused(PIXELS, undecodable)),
        ]
        # Cut at every boundary: inside and after the magic, each header field, the
        # end of the header, inside the rows, the end of the rows, the marker, the palette.
        for cut, tail in [
            (0, not_recognised(*NOT_A_PICTURE)),
            (1, not_recognised(*NOT_A_PICTURE)),
            (2, refused(HEADER, not_rle)),
            (3, refused(HEADER, not_rle)),
            (4, refused(HEADER, ODD)),  # the window reads 0..0: one pixel
            (10, refused(HEADER, ODD)),
            (12, refused(PALETTE, no_palette)),
            (66, refused(PALETTE, no_palette)),
            (127, refused(PALETTE, no_palette)),
            (128, refused(PALETTE, no_palette)),
            (128 + 30, refused(PALETTE, no_palette)),
            (data_end, refused(PALETTE, no_palette)),
            (data_end + 1, refused(PALETTE, no_palette)),
            (data_end + 384, refused(PALETTE, no_palette)),
            (len(good) - 1, refused(PALETTE, no_palette)),
        ]:
            cases.append(Case(f"cut-{cut:04d}.pcx", good[:cut], tail))
        self.run_batch(cases, "z_good.pcx", good, "*.pcx", [], "z_good.m8")
        self.assertEqual(parse_m8(self.read("z_good.m8"))["levels"][0][2], PX)


class BmpMalformed(MalformedBatch):
    def test_every_bmp_check(self):
        good = bmp_bytes(8, 8, PX)
        not_bmp = "File is not a Windows Bitmap (BMP)."
        not_8bpp = "File is compressed or is not 256 colors (8 bpp)."
        undecodable = "Could not decode BMP. BMP file may be wrong."
        cases = [
            Case("core12.bmp", patched(good, 14, "<I", 12), refused(HEADER, not_bmp)),
            Case("info0.bmp", patched(good, 14, "<I", 0), refused(HEADER, not_bmp)),
            Case("os2-64.bmp", patched(good, 14, "<I", 64), refused(HEADER, not_bmp)),
            Case("info41.bmp", patched(good, 14, "<I", 41), refused(HEADER, not_bmp)),
            # The longer Windows headers are read, but not run-length coded rows behind them.
            Case("v4-rle8.bmp", patched(patched(good, 14, "<I", 108), 30, "<I", 1), refused(HEADER, not_8bpp)),
            Case("v5-rle8.bmp", patched(patched(good, 14, "<I", 124), 30, "<I", 1), refused(HEADER, not_8bpp)),
            Case("v5-bits4.bmp", patched(patched(good, 14, "<I", 124), 28, "<H", 4), refused(HEADER, not_8bpp)),
            Case("bits1.bmp", patched(good, 28, "<H", 1), refused(HEADER, not_8bpp)),
            Case("bits4.bmp", patched(good, 28, "<H", 4), refused(HEADER, not_8bpp)),
            Case("bits16.bmp", patched(good, 28, "<H", 16), refused(HEADER, not_8bpp)),
            # Read as true colour: 8 rows of 24 bytes do not fit in what follows the header.
            Case("bits24.bmp", patched(good, 28, "<H", 24), refused(PALETTE, undecodable)),
            Case("bits32-rle.bmp", patched(patched(good, 28, "<H", 32), 30, "<I", 1),
                 refused(HEADER, "True-colour BMP is compressed (compression 1).", TRUE_COLOUR_BMP)),
            Case("rle8.bmp", patched(good, 30, "<I", 1), refused(HEADER, not_8bpp)),
            Case("bitfields.bmp", patched(good, 30, "<I", 3), refused(HEADER, not_8bpp)),
            Case("signature.bmp", patched(good, 0, "2s", b"BA"), not_recognised(*NOT_A_PICTURE)),
            Case("odd-width.bmp", patched(good, 18, "<i", 7), refused(HEADER, ODD)),
            Case("odd-height.bmp", patched(good, 22, "<i", 9), refused(HEADER, ODD)),
            Case("zero.bmp", patched(good, 18, "<i", 0), refused(HEADER, out_of_range(0, 8))),
            Case("top-down.bmp", patched(good, 22, "<i", -8), refused(HEADER, out_of_range(8, -8))),
            Case("negative.bmp", patched(good, 18, "<i", -8), refused(HEADER, out_of_range(-8, 8))),
            Case("wide.bmp", patched(good, 18, "<i", 32768), refused(HEADER, out_of_range(32768, 8))),
            Case("widest.bmp", patched(good, 18, "<i", 0x7FFFFFFE), refused(HEADER, out_of_range(0x7FFFFFFE, 8))),
            Case("lowest.bmp", patched(good, 18, "<i", -0x80000000), refused(HEADER, out_of_range(-0x80000000, 8))),
            Case("huge.bmp", patched(good, 18, "<ii", 32766, 32766), refused(PIXELS, undecodable)),
            Case("far-data.bmp", patched(good, 10, "<I", 0xFFFFFFFF), refused(PIXELS, undecodable)),
            Case("late-data.bmp", patched(good, 10, "<I", 1078 + 4), refused(PIXELS, undecodable)),
        ]
        for cut, tail in [
            (0, not_recognised(*NOT_A_PICTURE)),
            (1, not_recognised(*NOT_A_PICTURE)),
            (2, refused(HEADER, not_bmp)),
            (14, refused(HEADER, not_bmp)),   # the file header alone
            (18, refused(HEADER, not_8bpp)),  # the information header's size, no depth
            (28, refused(HEADER, not_8bpp)),
            (30, refused(PIXELS, undecodable)),  # depth given, compression reads 0
            (53, refused(PIXELS, undecodable)),
            (54, refused(PIXELS, undecodable)),
            (54 + 512, refused(PIXELS, undecodable)),
            (1077, refused(PIXELS, undecodable)),
            (1078, refused(PIXELS, undecodable)),
            (1078 + 32, refused(PIXELS, undecodable)),
            (len(good) - 1, refused(PIXELS, undecodable)),
        ]:
            cases.append(Case(f"cut-{cut:04d}.bmp", good[:cut], tail))
        self.run_batch(cases, "z_good.bmp", good, "*.bmp", [], "z_good.m8")
        self.assertEqual(parse_m8(self.read("z_good.m8"))["levels"][0][2], PX)


class TrueColourBmpMalformed(MalformedBatch):
    """True-colour BMP pictures made into M32 files (-M32): the reader's checks and cuts."""
    RGBA = rgba_pattern(8, 8)

    def test_every_truecolour_bmp_check(self):
        good = truecolour_bmp_bytes(8, 8, self.RGBA, bits=32, info=124, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))
        plain = truecolour_bmp_bytes(8, 8, self.RGBA)
        undecodable = refused(PIXELS, "Could not decode BMP. BMP file may be wrong.")
        masks = refused(HEADER, "The bit masks of the BMP are not of 8 bits a channel.", TRUE_COLOUR_BMP)

        def size_refused(w, h):
            return refused(HEADER, f"Picture size {w}x{h} is out of range (1 to 32767).")

        cases = [
            Case("rle24.bmp", patched(plain, 30, "<I", 1),
                 refused(HEADER, "True-colour BMP is compressed (compression 1).", TRUE_COLOUR_BMP)),
            Case("fields24.bmp", patched(plain, 30, "<I", 3),
                 refused(HEADER, "True-colour BMP is compressed (compression 3).", TRUE_COLOUR_BMP)),
            Case("jpeg32.bmp", patched(good, 30, "<I", 4),
                 refused(HEADER, "True-colour BMP is compressed (compression 4).", TRUE_COLOUR_BMP)),
            Case("mask565.bmp", patched(good, 54, "<3I", 0xF800, 0x07E0, 0x001F), masks),
            Case("mask-none.bmp", patched(good, 54, "<I", 0), masks),
            Case("mask-alpha4.bmp", patched(good, 66, "<I", 0xF0000000), masks),
            Case("zero-width.bmp", patched(good, 18, "<i", 0), size_refused(0, 8)),
            Case("zero-height.bmp", patched(good, 22, "<i", 0), size_refused(8, 0)),
            Case("negative.bmp", patched(good, 18, "<i", -8), size_refused(-8, 8)),
            Case("lowest.bmp", patched(good, 22, "<i", -0x80000000), size_refused(8, -0x80000000)),
            Case("width-32768.bmp", patched(good, 18, "<i", 32768), size_refused(32768, 8)),
            Case("huge.bmp", patched(good, 18, "<ii", 32767, 32767),
                 refused(HEADER, "Picture size 32767x32767 is too large for an M32 file:",
                         "its levels would not fit the 4 GB its offsets reach.")),
            Case("large.bmp", patched(good, 18, "<ii", 20000, 20000), undecodable),
            Case("large24.bmp", patched(plain, 18, "<ii", 20000, -20000), undecodable),
            Case("far-data.bmp", patched(good, 10, "<I", 0xFFFFFFFF), undecodable),
        ]
        for cut, tail in [
            (2, refused(HEADER, "File is not a Windows Bitmap (BMP).")),
            (28, refused(HEADER, "File is compressed or is not 256 colors (8 bpp).")),  # the depth reads 0
            (30, undecodable),  # no compression field: it reads 0, no masks
            (60, masks),        # the green mask cut
            (138, undecodable),  # the header alone
            (len(good) - 1, undecodable),
        ]:
            cases.append(Case(f"cut-{cut:04d}.bmp", good[:cut], tail))
        if Image is not None:
            with Image.open(io.BytesIO(good)) as im:
                self.assertEqual(im.convert("RGBA").tobytes(), self.RGBA, "the good picture is not what others read")
        self.run_batch(cases, "z_good.bmp", good, "*.bmp", ["-M32"], "z_good.m32", indexed=False)
        self.assertEqual(parse_m32(self.read("z_good.m32"))["levels"][0][2], self.RGBA)


class TgaMalformed(MalformedBatch):
    def test_every_tga_check(self):
        good = tga_bytes(8, 8, PX)
        not_type1 = ("File is not a Truevision Targa (TGA) / Data Type 1 + DAC.",
                     "File MUST be a Targa 24bpp Colormapped w/256 colors and 8bpp Data.")
        bad_map = "Colormap does not have 256 colors or is not in 24bpp RGB format."
        undecodable = "Could not decode TGA. TGA file may be wrong."
        cases = [
            Case("rle.tga", patched(good, 2, "B", 9), not_recognised("TGA must be of Type 1.")),
            Case("truecolour.tga", patched(good, 2, "B", 2), not_recognised("TGA must be of Type 1.")),
            Case("id-field.tga", patched(good, 0, "B", 5), not_recognised(*NOT_A_PICTURE)),
            Case("no-map.tga", patched(good, 1, "B", 0), not_recognised(*NOT_A_PICTURE)),
            Case("bits16.tga", patched(good, 16, "B", 16), refused(HEADER, *not_type1)),
            Case("bits0.tga", patched(good, 16, "B", 0), refused(HEADER, *not_type1)),
            Case("map16.tga", patched(good, 5, "<H", 16), refused(HEADER, bad_map)),
            Case("map0.tga", patched(good, 5, "<H", 0), refused(HEADER, bad_map)),
            Case("map65535.tga", patched(good, 5, "<H", 65535), refused(HEADER, bad_map)),
            Case("map32bit.tga", patched(good, 7, "B", 32), refused(HEADER, bad_map)),
            Case("map16bit.tga", patched(good, 7, "B", 16), refused(HEADER, bad_map)),
            Case("map-first.tga", patched(good, 3, "<H", 1), refused(HEADER, bad_map)),
            Case("odd.tga", patched(good, 12, "<H", 7), refused(HEADER, ODD)),
            Case("zero.tga", patched(good, 14, "<H", 0), refused(HEADER, out_of_range(8, 0))),
            Case("negative.tga", patched(good, 12, "<H", 0xFFF8), refused(HEADER, out_of_range(-8, 8))),
            Case("lowest.tga", patched(good, 12, "<H", 0x8000), refused(HEADER, out_of_range(-32768, 8))),
            Case("huge.tga", patched(good, 12, "<HH", 32766, 32766), refused(PIXELS, undecodable)),
        ]
        for cut, tail in [
            (0, not_recognised(*NOT_A_PICTURE)),
            (1, not_recognised(*NOT_A_PICTURE)),
            (2, not_recognised("TGA must be of Type 1.")),  # the image type reads 0
            (3, refused(HEADER, *not_type1)),  # depth reads 0
            (8, refused(HEADER, *not_type1)),
            (16, refused(HEADER, *not_type1)),
            (17, refused(PIXELS, undecodable)),  # all but the descriptor
            (18, refused(PIXELS, undecodable)),
            (18 + 384, refused(PIXELS, undecodable)),
            (785, refused(PIXELS, undecodable)),
            (786, refused(PIXELS, undecodable)),
            (786 + 32, refused(PIXELS, undecodable)),
            (len(good) - 1, refused(PIXELS, undecodable)),
        ]:
            cases.append(Case(f"cut-{cut:04d}.tga", good[:cut], tail))
        self.run_batch(cases, "z_good.tga", good, "*.tga", [], "z_good.m8")
        self.assertEqual(parse_m8(self.read("z_good.m8"))["levels"][0][2], PX)


class WalMalformed(MalformedBatch):
    def test_every_wal_check(self):
        chain = mip_chain(8, 8)
        good = wal_bytes(chain)
        n = len(good)  # offsets 100, 164, 180, 184
        not_wal = "File is maybe not a valid Quake 2 MipMap (WAL)."
        undecodable = "Could not decode WAL. WAL file may be wrong."
        cases = [
            Case("level0-past.wal", wal_bytes(chain, offsets=[n + 1, 164, 180, 184]), refused(HEADER, not_wal)),
            Case("level3-past.wal", wal_bytes(chain, offsets=[100, 164, 180, n + 1]), refused(HEADER, not_wal)),
            Case("level2-far.wal", wal_bytes(chain, offsets=[100, 164, 0x7FFFFFFF, 184]), refused(HEADER, not_wal)),
            Case("level0-back.wal", wal_bytes(chain, offsets=[-100, 164, 180, 184]), refused(HEADER, not_wal)),
            Case("rows-past.wal", wal_bytes(chain, offsets=[180, 164, 180, 184]), refused(PIXELS, undecodable)),
            Case("odd.wal", wal_bytes(chain, width=7), refused(HEADER, ODD)),
            Case("zero.wal", wal_bytes(chain, height=0), refused(HEADER, out_of_range(8, 0))),
            Case("negative.wal", wal_bytes(chain, width=-8), refused(HEADER, out_of_range(-8, 8))),
            Case("wide.wal", wal_bytes(chain, width=32768), refused(HEADER, out_of_range(32768, 8))),
            Case("widest.wal", wal_bytes(chain, width=0x7FFFFFFE, height=-0x80000000),
                 refused(HEADER, out_of_range(0x7FFFFFFE, -0x80000000))),
            Case("huge.wal", wal_bytes(chain, width=32766, height=32766), refused(PIXELS, undecodable)),
            Case("taller.wal", wal_bytes(chain, height=16), refused(PIXELS, undecodable)),
        ]
        for cut, tail in [
            (0, refused(HEADER, out_of_range(0, 0))),  # every field reads 0
            (32, refused(HEADER, out_of_range(0, 0))),
            (36, refused(HEADER, out_of_range(8, 0))),
            (40, refused(PIXELS, undecodable)),  # the offsets read 0: rows from the header
            (44, refused(HEADER, not_wal)),
            (56, refused(HEADER, not_wal)),
            (99, refused(HEADER, not_wal)),
            (100, refused(HEADER, not_wal)),
            (164, refused(HEADER, not_wal)),
            (180, refused(HEADER, not_wal)),
        ]:
            cases.append(Case(f"cut-{cut:04d}.wal", good[:cut], tail))
        self.run_batch(cases, "z_good.wal", good, "*.wal", [], "z_good.m8")
        self.assertEqual(parse_m8(self.read("z_good.m8"))["levels"][0][2], chain[0][2])


@unittest.skipUnless(png_available(), NO_PNG)
class PngMalformed(MalformedBatch):
    def test_every_png_check(self):
        good = png_bytes(8, 8, PX)
        plte_end = 8 + 25 + 12 + 768
        iend = len(good) - 12
        idat = good[plte_end:iend]
        palette = good[8 + 25:plte_end]
        short_idat = png_chunk(b"IDAT", zlib.compress(bytes(9 * 4)))
        not_png = "File is not a PNG picture."
        invalid = "File is not a valid PNG picture."
        too_early = (invalid, "The file ends too early.")
        undecodable = "Could not decode PNG. PNG file may be wrong."

        def ihdr(*args, **kw):
            return PNG_SIGNATURE + png_ihdr(*args, **kw) + palette + idat + PNG_END

        bad_idat_crc = bytearray(good)
        bad_idat_crc[iend - 1] ^= 0xFF
        bad_iend_crc = bytearray(good)
        bad_iend_crc[-1] ^= 0x55
        cases = [
            Case("signature.png", good[:7] + b"\0" + good[8:], refused(HEADER, not_png)),
            Case("ihdr-crc.png", ihdr(8, 8, crc=1), refused(HEADER, invalid, "IHDR: CRC error.")),
            Case("ihdr-zero.png", ihdr(0, 8), refused(HEADER, invalid, "Invalid IHDR data.")),
            Case("depth16.png", ihdr(8, 8, depth=16), refused(HEADER, invalid, "Invalid IHDR data.")),
            Case("colour5.png", ihdr(8, 8, colour=5), refused(HEADER, invalid, "Invalid IHDR data.")),
            Case("wide.png", ihdr(40000, 8), refused(HEADER, "PNG picture is too large (40000x8).",
                                                     "A MipMap holds at most 32766x32766 pixels.")),
            Case("widest.png", ihdr(0x80000000, 8), refused(HEADER, "PNG picture is too large (2147483648x8).",
                                                            "A MipMap holds at most 32766x32766 pixels.")),
            Case("odd.png", png_bytes(7, 8, pattern(7, 8)), refused(HEADER, ODD)),
            Case("no-plte.png", PNG_SIGNATURE + png_ihdr(8, 8) + idat + PNG_END,
                 refused(HEADER, invalid, "IDAT: Missing PLTE before IDAT.")),
            Case("plte-empty.png", PNG_SIGNATURE + png_ihdr(8, 8) + png_chunk(b"PLTE", b"") + idat + PNG_END,
                 refused(HEADER, invalid, "Invalid palette.")),
            Case("text-huge.png", good[:plte_end] + struct.pack(">I", 0x30000000) + b"tEXtComment\0",
                 refused(HEADER, *too_early)),
            Case("idat-zlib.png", good[:plte_end] + png_chunk(b"IDAT", b"not a zlib stream") + PNG_END,
                 refused(PIXELS, undecodable)),
            Case("idat-short.png", good[:plte_end] + short_idat + PNG_END, refused(PIXELS, undecodable)),
            Case("idat-crc.png", bytes(bad_idat_crc), refused(PIXELS, undecodable)),
            Case("iend-crc.png", bytes(bad_iend_crc), refused(PIXELS, undecodable)),
            Case("huge.png", PNG_SIGNATURE + png_ihdr(32766, 32766) + palette + short_idat + PNG_END,
                 refused(PIXELS, undecodable)),
        ]
        for cut, tail in [
            (4, refused(HEADER, not_png)),
            (7, refused(HEADER, not_png)),
            (8, refused(HEADER, *too_early)),    # the signature alone
            (16, refused(HEADER, *too_early)),   # inside IHDR
            (29, refused(HEADER, *too_early)),   # IHDR without its CRC
            (33, refused(HEADER, *too_early)),   # IHDR, nothing more
            (41, refused(HEADER, *too_early)),   # inside PLTE
            (plte_end, refused(HEADER, *too_early)),
            (plte_end + 8, refused(PIXELS, undecodable)),  # IDAT's length and type
            (plte_end + 20, refused(PIXELS, undecodable)),  # inside the compressed rows
            (iend - 4, refused(PIXELS, undecodable)),  # IDAT without its CRC
            (iend, refused(PIXELS, undecodable)),      # no IEND
            (len(good) - 1, refused(PIXELS, undecodable)),
        ]:
            cases.append(Case(f"cut-{cut:04d}.png", good[:cut], tail))
        self.run_batch(cases, "z_good.png", good, "*.png", [], "z_good.m8")
        self.assertEqual(parse_m8(self.read("z_good.m8"))["levels"][0][2], PX)


class M8Malformed(MalformedBatch):
    """Extraction of ratio 1:2 (-R2): the checks of the header and of the level asked for."""
    CHAIN = mip_chain(8, 8)  # levels at 1040 (8x8), 1104 (4x4), 1120 (2x2), 1124 (1x1)

    def cases(self):
        good = m8_bytes(self.CHAIN)
        outside = framed("Error: The Picture Ratio 1:2 lies outside the file.")
        nothing = "├─── Reading Header......... 0 ratios found!\n" + framed("Error: The file holds no picture.")
        only_one = framed("Error: The Picture Ratio 1:2 you asked for is not available in file.",
                          "       Maximum Ratio is 1:1.")
        slot1 = lambda field, value: patched(good, {"w": 40, "h": 104, "o": 168}[field], "<i", value)  # noqa: E731
        cases = [
            # Read as an M32 file: its level table is palette bytes, ratio 1:2 far outside.
            Case("m32.m8", patched(good, 0, "<i", 4), outside),
            Case("version3.m8", patched(good, 0, "<i", 3),
                 not_recognised("File is not a valid Heretic II MipMap File (8 bpp).")),
            Case("version258.m8", patched(good, 0, "<i", 0x102),
                 not_recognised("File is not a valid Heretic II MipMap File (8 bpp).")),
            Case("version-1.m8", patched(good, 0, "<i", -1),
                 not_recognised("File is not a valid Heretic II MipMap File (8 bpp).")),
            Case("no-levels.m8", patched(good, 36, "<i", 0), nothing),
            Case("one-level.m8", slot1("w", 0), only_one),
            Case("offset1-zero.m8", slot1("o", 0), only_one),
            Case("width-neg.m8", slot1("w", -4), outside),
            Case("height-neg.m8", slot1("h", -4), outside),
            Case("offset-neg.m8", slot1("o", -1), outside),
            Case("offset-far.m8", slot1("o", 0x7FFFFFFF), outside),
            Case("offset-end.m8", slot1("o", len(good)), outside),
            Case("offset-late.m8", slot1("o", len(good) - 15), outside),
            Case("size-max.m8", patched(slot1("w", 0x7FFFFFFF), 104, "<i", 0x7FFFFFFF), outside),
            Case("size-wraps.m8", patched(slot1("w", 65536), 104, "<i", 65536), outside),
            Case("width-limit.m8", patched(slot1("w", 32768), 104, "<i", 1), outside),
        ]
        for cut, tail in [
            (0, not_recognised("File is not a valid Heretic II MipMap File (8 bpp).")),
            (1, nothing),  # 02: an 8-bit M8 whose every other byte reads 0
            (4, nothing),
            (36, nothing),
            (100, nothing),   # widths, no heights
            (164, nothing),   # sizes, no offsets
            (228, outside),   # the whole level table, nothing else
            (1028, outside),
            (1040, outside),  # the header alone
            (1104, outside),  # ratio 1:1 only
            (1119, outside),  # ratio 1:2 but its last byte
        ]:
            cases.append(Case(f"cut-{cut:04d}.m8", good[:cut], tail))
        return good, cases

    def test_every_m8_check(self):
        good, cases = self.cases()
        self.run_batch(cases, "z_good.m8", good, "*.m8", ["-F1", "-R2"], "z_good.bmp")
        rows = self.read("z_good.bmp")[1078:]
        level = self.CHAIN[1][2]
        self.assertEqual(rows, b"".join(level[y * 4:(y + 1) * 4] for y in reversed(range(4))))

    def test_refused_whatever_the_output_format(self):
        # The WAL output takes ratios 1:1 to 1:4 whatever -R says; the good file has four.
        good, cases = self.cases()
        for option, ext in (("-F0", "pcx"), ("-F2", "tga"), ("-F3", "wal"), ("-F5", "png")):
            with self.subTest(option):
                if ext == "png" and not png_available():
                    self.skipTest(NO_PNG)
                for name in self.files():
                    os.remove(self.path(name))
                for case in cases:
                    self.write(case.name, case.data)
                self.write("z_good.m8", good)
                status, out = self.run_tool("-R2", option, "*.m8")
                self.assertEqual(status, 1, out)
                parts = sections(out)
                for case in cases:
                    self.assertIn("Error", parts[case.name.upper()], case.name)
                self.assertEqual(sorted(self.files()),
                                 sorted([c.name for c in cases] + ["z_good.m8", "z_good." + ext]))
                for case in cases:
                    self.assertEqual(self.read(case.name), case.data)


class M32Malformed(MalformedBatch):
    """Extraction of ratio 1:2 (-R2) of M32 files: the checks of the header and of the level asked for."""
    CHAIN = [(8, 8, rgba_pattern(8, 8)), (4, 4, rgba_pattern(4, 4, 1)), (2, 2, rgba_pattern(2, 2, 2)),
             (1, 1, rgba_pattern(1, 1, 3))]  # at 968, 1224, 1288, 1304; 1308 bytes

    def test_every_m32_check(self):
        good = m32_bytes(self.CHAIN)
        outside = framed("Error: The Picture Ratio 1:2 lies outside the file.")
        nothing = "├─── Reading Header......... 0 ratios found!\n" + framed("Error: The file holds no picture.")
        only_one = framed("Error: The Picture Ratio 1:2 you asked for is not available in file.",
                          "       Maximum Ratio is 1:1.")
        slot1 = lambda field, value: patched(good, {"w": 520, "h": 584, "o": 648}[field], "<I", value)  # noqa: E731
        cases = [
            Case("version5.m32", patched(good, 0, "<i", 5),
                 not_recognised("File is not a valid Heretic II MipMap File (8 bpp).")),
            Case("version2.m32", patched(good, 0, "<i", 2), "├─── Reading Header......... 0 ratios found!\n"
                 + framed("Error: The file holds no picture.")),  # read as an M8: its sizes are names here
            Case("no-levels.m32", patched(good, 516, "<I", 0), nothing),
            Case("no-height.m32", patched(good, 580, "<I", 0), nothing),
            Case("no-offset.m32", patched(good, 644, "<I", 0), nothing),
            Case("one-level.m32", slot1("w", 0), only_one),
            Case("offset1-zero.m32", slot1("o", 0), only_one),
            Case("width-neg.m32", slot1("w", 0xFFFFFFFC), outside),
            Case("height-neg.m32", slot1("h", 0x80000000), outside),
            Case("width-limit.m32", slot1("w", 32768), outside),
            Case("offset-neg.m32", slot1("o", 0xFFFFFFFF), outside),
            Case("offset-far.m32", slot1("o", 0x7FFFFFFF), outside),
            Case("offset-end.m32", slot1("o", len(good)), outside),
            Case("offset-late.m32", slot1("o", len(good) - 63), outside),
            Case("size-max.m32", patched(slot1("w", 32767), 584, "<I", 32767), outside),
            Case("size-wraps.m32", patched(slot1("w", 65536), 584, "<I", 65536), outside),
        ]
        for cut, tail in [
            (0, not_recognised("File is not a valid Heretic II MipMap File (8 bpp).")),
            (1, nothing),   # 04: the rest reads 0
            (4, nothing),
            (516, nothing),  # names, no level table
            (580, nothing),  # widths only
            (644, nothing),  # sizes, no offsets
            (708, outside),  # the whole level table, nothing else
            (968, outside),  # the header alone
            (1224, outside),  # level 0 only
            (1287, outside),  # level 1 but its last byte
        ]:
            cases.append(Case(f"cut-{cut:04d}.m32", good[:cut], tail))
        self.run_batch(cases, "z_good.m32", good, "*.m32", ["-F2", "-R2"], "z_good.tga")
        tga = self.read("z_good.tga")
        self.assertEqual(tga[:18], bytes([0, 0, 2]) + bytes(9) + bytes([4, 0, 4, 0, 32, 8]))
        level = self.CHAIN[1][2]
        rows = [level[y * 16:(y + 1) * 16] for y in reversed(range(4))]
        self.assertEqual(tga[18:], b"".join(bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
                                            for r in rows for i in range(0, 16, 4)))


class TrueColourTgaMalformed(MalformedBatch):
    """True-colour TGA pictures made into M32 files (-M32): the reader's checks and cuts."""
    RGBA = rgba_pattern(8, 8)

    def test_every_truecolour_tga_check(self):
        good = truecolour_tga_bytes(8, 8, self.RGBA)
        rle = truecolour_tga_bytes(8, 8, bytes([1, 2, 3, 4]) * 40 + self.RGBA[160:], rle=True)
        undecodable = refused(PIXELS, "Could not decode TGA. TGA file may be wrong.")

        def size_refused(w, h):
            return refused(HEADER, f"Picture size {w}x{h} is out of range (1 to 32767).")

        cases = [
            Case("bits16.tga", patched(good, 16, "B", 16), not_recognised(*NOT_A_PICTURE)),
            Case("bits8.tga", patched(good, 16, "B", 8), not_recognised(*NOT_A_PICTURE)),
            Case("grey.tga", patched(good, 2, "B", 3), not_recognised(*NOT_A_PICTURE)),
            Case("mapped.tga", patched(good, 1, "B", 1), not_recognised("TGA must be of Type 1.")),
            Case("zero-width.tga", patched(good, 12, "<H", 0), size_refused(0, 8)),
            Case("zero-height.tga", patched(good, 14, "<H", 0), size_refused(8, 0)),
            Case("width-32768.tga", patched(good, 12, "<H", 32768), size_refused(32768, 8)),
            Case("width-65535.tga", patched(good, 12, "<H", 65535), size_refused(65535, 8)),
            Case("huge.tga", patched(good, 12, "<HH", 32767, 32767),
                 refused(HEADER, "Picture size 32767x32767 is too large for an M32 file:",
                         "its levels would not fit the 4 GB its offsets reach.")),
            Case("large.tga", patched(good, 12, "<HH", 20000, 20000), undecodable),
            Case("id-field.tga", patched(good, 0, "B", 255), undecodable),
            Case("rle-huge.tga", patched(rle, 12, "<HH", 9000, 9000), undecodable),
            Case("rle-cut.tga", rle[:-3], undecodable),
        ]
        for cut, tail in [
            (0, not_recognised(*NOT_A_PICTURE)),
            (2, not_recognised(*NOT_A_PICTURE)),   # the image type reads 0
            (16, not_recognised(*NOT_A_PICTURE)),  # the depth reads 0
            (18, undecodable),                     # the header alone
            (18 + 32, undecodable),
            (len(good) - 1, undecodable),
        ]:
            cases.append(Case(f"cut-{cut:04d}.tga", good[:cut], tail))
        if Image is not None:
            with Image.open(io.BytesIO(good)) as im:
                self.assertEqual(im.convert("RGBA").tobytes(), self.RGBA, "the good picture is not what others read")
        self.run_batch(cases, "z_good.tga", good, "*.tga", ["-M32"], "z_good.m32", indexed=False)
        self.assertEqual(parse_m32(self.read("z_good.m32"))["levels"][0][2], self.RGBA)


REGRESSIONS = os.path.join(FIXTURES, "regressions")
# Inputs that once broke the program (most found by the fuzz targets), what
# the program must say about each at -I1, and how far into the report.
class Kept(NamedTuple):
    tail: str  # how the file's part of the report at -I1 ends
    output: str = ""  # the output a sound input leaves; "" for one that is refused


REGRESSION_TAILS = {
    # A 53-byte PNG whose text chunk claims 1.6 GB: the decoder reserved and
    # cleared that much before finding the file too short.
    "png-text-length.png": Kept(refused(HEADER, "File is not a valid PNG picture.", "The file ends too early.")),
    # A 93-byte interlaced PNG that claims 32766x32766 pixels: 1 GB was
    # reserved for the whole picture before its data was found missing.
    "png-interlaced-huge.png": Kept(refused(PIXELS, "Could not decode PNG. PNG file may be wrong.")),
    # A 1.3 kB PNG with the program's header text and, after its data, a
    # chunk that claims 1.8 GB: the header text's reader showed it to libpng,
    # which set aside and filled 1.6 GB before finding the file too short.
    "png-header-text-length.png": Kept(refused(PIXELS, "Could not decode PNG. PNG file may be wrong.")),
    # A sound 8x8 picture carrying 48 zTXt chunks of 7.7 kB, each inflating
    # to 7.9 MB of text: the decoder kept them all (385 MB for a 371 kB file).
    "png-text-bomb.png": Kept("├───── Creating Ratios...... 100% (4 MipMap Ratios)\n", "png-text-bomb.m8"),
}

class Regressions(ProgramTest):
    def test_every_kept_input_is_refused_or_converted_in_bounded_memory(self):
        names = sorted(os.listdir(REGRESSIONS))
        self.assertEqual(names, sorted(REGRESSION_TAILS), "every kept input needs its expected report")
        for name in names:
            with self.subTest(name):
                if name.endswith(".png") and not png_available():
                    self.skipTest(NO_PNG)
                for leftover in self.files():
                    os.remove(self.path(leftover))
                with open(os.path.join(REGRESSIONS, name), "rb") as f:
                    data = f.read()
                self.write(name, data)
                kept = REGRESSION_TAILS[name]
                status, out, peak = run_measured(self, "-I1", name)
                self.assertEqual(status, 0 if kept.output else 1, out)
                part = sections(out).get(name.upper(), "")
                self.assertTrue(part.endswith(kept.tail), part)
                self.assertLess(peak, MEMORY_LIMIT_KB, f"{name} took {peak // 1024} MB")
                self.assertEqual(self.files(), sorted([name] + ([kept.output] if kept.output else [])))
                self.assertEqual(self.read(name), data)


if __name__ == "__main__":
    unittest.main()
