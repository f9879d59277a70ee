#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: a few tiny valid files of each kind.

    fuzz/make_seeds.py [DIR]      (default: fuzz/corpus beside this script)

One folder per target. fuzz_extract takes one byte that picks the output
format, ratio, palette and report level, followed by an M8 file; the
fuzz_create_* targets take the picture file itself. The seeds are made from
the same pictures as the whole-program tests (tests/m8test.py) and written
the way other programs write these formats, not only the way m8tool does,
so that the fuzzer starts from every branch of each reader.
"""
import os
import shutil
import struct
import sys
import zlib

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

from m8test import (gray_palette, m32_bytes, m8_bytes, mip_chain, pattern, rgba_pattern, rle_row,  # noqa: E402
                    truecolour_bmp_bytes, truecolour_tga_bytes)


def pcx_bytes(width, height, pixels, palette=None, x_min=0, y_min=0, bytes_per_line=None):
    palette = palette if palette is not None else gray_palette()
    stride = bytes_per_line or width + (width & 1)
    head = struct.pack("<BBBBhhhhhh48sBBhh58s", 10, 5, 1, 8, x_min, y_min, x_min + width - 1,
                       y_min + height - 1, 72, 72, bytes(48), 0, 1, stride, 1, bytes(58))
    rows = b"".join(rle_row(pixels[y * width:(y + 1) * width] + bytes(stride - width))
                    for y in range(height))
    return head + rows + b"\x0c" + palette


def bmp_bytes(width, height, pixels, palette=None, colours=256, gap=0):
    palette = palette if palette is not None else gray_palette()
    stride = (width + 3) // 4 * 4
    rows = [pixels[y * width:(y + 1) * width] + bytes(stride - width) for y in range(height)]
    data = b"".join(reversed(rows))
    table = b"".join(bytes((palette[3 * k + 2], palette[3 * k + 1], palette[3 * k], 0))
                     for k in range(colours))
    offset = 54 + len(table) + gap
    head = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", offset + len(data), 0, 0, offset, 40, width,
                       height, 1, 8, 0, len(data), 2835, 2835, 0 if colours == 256 else colours, 0)
    return head + table + bytes(gap) + data


def tga_bytes(width, height, pixels, palette=None, top_first=False):
    palette = palette if palette is not None else gray_palette()
    head = struct.pack("<BBBHHBhhhhBB", 0, 1, 1, 0, 256, 24, 0, 0, width, height, 8,
                       0x20 if top_first else 0)
    cmap = b"".join(bytes((palette[3 * k + 2], palette[3 * k + 1], palette[3 * k])) for k in range(256))
    rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
    return head + cmap + b"".join(rows if top_first else reversed(rows))


def wal_bytes(levels, name=b"stone/wall.", anim=b""):
    offsets, pos = [], 100
    for w, h, _ in levels[:4]:
        offsets.append(pos)
        pos += w * h
    offsets += [pos] * (4 - len(offsets))
    w0, h0 = levels[0][0], levels[0][1]
    head = struct.pack("<32sII4I32sIII", name, w0, h0, *offsets, anim, 0, 0, 0)
    return head + b"".join(px for _, _, px in levels[:4])


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bytes(width, height, rows, colour_type, depth=8, palette=None, interlace=0, extra=()):
    """rows: the filtered-free scan lines, one bytes object per row, already packed."""
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace))
    for kind, data in extra:
        out += png_chunk(kind, data)
    if palette is not None:
        out += png_chunk(b"PLTE", palette)
    out += png_chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows), 9))
    return out + png_chunk(b"IEND", b"")


def indexed_png(width, height, pixels, palette=None, colours=256):
    palette = (palette if palette is not None else gray_palette())[:3 * colours]
    rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
    return png_bytes(width, height, rows, 3, palette=palette)


def pack4(pixels, width, height):
    rows = []
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        rows.append(bytes((row[x] << 4) | (row[x + 1] if x + 1 < width else 0) for x in range(0, width, 2)))
    return rows


def seeds():
    small = pattern(8, 8)
    wide = pattern(16, 4, 5)
    runs = bytes([5] * 70 + [200] * 3 + [7] * 7)  # long runs, a value above 191
    corpus = {}

    m8_files = [m8_bytes(mip_chain(8, 8)), m8_bytes(mip_chain(16, 4, 3), name=b"textures/wide.m8"),
                m8_bytes(mip_chain(2, 2)), m8_bytes(mip_chain(6, 6), anim=b"next.m8")]
    # pick = format (0 PCX, 1 BMP, 2 TGA, 3 WAL, 4 PNG) + 5 * ratio, bit 7 the Quake 2 palette,
    # bits 4 and 5 the report level.
    picks = [0, 1, 2, 3, 4, 5 + 0, 10 + 1, 0x80 | 2, 0x90 | 4, 0x20 | 3]
    corpus["fuzz_extract"] = [bytes([pick]) + m8_files[i % len(m8_files)] for i, pick in enumerate(picks)]

    corpus["fuzz_create_pcx"] = [
        pcx_bytes(8, 8, small),
        pcx_bytes(80, 2, runs + runs[::-1]),
        pcx_bytes(16, 4, wide, x_min=10, y_min=3),
        pcx_bytes(6, 2, pattern(6, 2), bytes_per_line=8),
    ]
    corpus["fuzz_create_bmp"] = [
        bmp_bytes(8, 8, small),
        bmp_bytes(6, 2, pattern(6, 2)),          # rows padded to 8 bytes
        bmp_bytes(4, 4, pattern(4, 4), colours=16, gap=6),
    ]
    corpus["fuzz_create_tga"] = [
        tga_bytes(8, 8, small),
        tga_bytes(16, 4, wide, top_first=True),
    ]
    corpus["fuzz_create_wal"] = [
        wal_bytes(mip_chain(8, 8)),
        wal_bytes(mip_chain(16, 4, 2), name=b"no_dot_in_this_name_at_all_32by"),
    ]
    rgb = b"".join(bytes(((x * 40) % 256, (y * 60) % 256, (x * y * 9) % 256)) for y in range(8) for x in range(8))
    corpus["fuzz_create_png"] = [
        indexed_png(8, 8, small),
        indexed_png(4, 2, bytes([0, 1, 2, 3, 3, 2, 1, 0]), colours=4),
        png_bytes(8, 4, pack4(bytes(x % 16 for x in range(32)), 8, 4), 3, depth=4,
                  palette=gray_palette()[:48]),
        png_bytes(8, 8, [small[y * 8:(y + 1) * 8] for y in range(8)], 0),  # grey
        png_bytes(8, 8, [rgb[y * 24:(y + 1) * 24] for y in range(8)], 2,
                  extra=[(b"tEXt", b"Comment\0seed")]),
        png_bytes(8, 8, [small[y * 8:(y + 1) * 8] for y in range(8)], 3, palette=gray_palette(),
                  interlace=0, extra=[(b"tRNS", bytes([255] * 16))]),
    ]
    # 32-bit MipMaps. Extraction: pick as for fuzz_extract (PCX, BMP and WAL refuse the file).
    # Creation: pick % 7 = the picture format in the order of the format table (0 PCX, 1 BMP,
    # 2 TGA type 1, 3 PNG, 4 WAL, 5 TGA type 2, 6 TGA type 10), bits 4 and 5 the report level.
    m32_files = [m32_bytes([(4, 4, rgba_pattern(4, 4)), (2, 2, rgba_pattern(2, 2, 1)), (1, 1, bytes(4))]),
                 m32_bytes([(5, 3, rgba_pattern(5, 3))], name=b"skins/odd.m32", anim=b"next.m32"),
                 m32_bytes([(3, 1, rgba_pattern(3, 1))])]
    corpus["fuzz_extract_m32"] = [bytes([pick]) + m32_files[i % len(m32_files)]
                                  for i, pick in enumerate([2, 4, 0, 5 + 2, 0x80 | 4, 0x20 | 10 + 2])]
    tga32 = [truecolour_tga_bytes(5, 3, rgba_pattern(5, 3)),
             truecolour_tga_bytes(4, 4, rgba_pattern(4, 4), bits=24, top_first=True),
             truecolour_tga_bytes(6, 2, bytes([9, 8, 7, 6]) * 8 + rgba_pattern(4, 1), rle=True),
             truecolour_tga_bytes(3, 3, rgba_pattern(3, 3), bits=24, rle=True, top_first=True)]
    corpus["fuzz_create_tga32"] = tga32
    masks = (0xFF0000, 0xFF00, 0xFF, 0xFF000000)
    bmp32 = [truecolour_bmp_bytes(5, 3, rgba_pattern(5, 3)),
             truecolour_bmp_bytes(4, 4, rgba_pattern(4, 4), bits=32),
             truecolour_bmp_bytes(4, 2, rgba_pattern(4, 2), bits=32, zero_fourth=True, top_down=True),
             truecolour_bmp_bytes(3, 3, rgba_pattern(3, 3), bits=32, info=124, masks=masks),
             truecolour_bmp_bytes(3, 2, rgba_pattern(3, 2), bits=32, masks=masks)]
    corpus["fuzz_create_bmp32"] = bmp32
    corpus["fuzz_create_m32"] = ([bytes([5 | 0x20]) + tga32[0], bytes([5]) + tga32[1],
                                  bytes([6 | 0x20]) + tga32[2], bytes([6]) + tga32[3]] +
                                 [bytes([0]) + corpus["fuzz_create_pcx"][0],
                                  bytes([3]) + corpus["fuzz_create_png"][3],
                                  bytes([3 | 0x10]) + corpus["fuzz_create_png"][4],
                                  bytes([3]) + corpus["fuzz_create_png"][5],
                                  bytes([2]) + corpus["fuzz_create_tga"][0],
                                  bytes([4]) + corpus["fuzz_create_wal"][0],
                                  bytes([7]) + bmp32[0], bytes([8]) + bmp32[3]])
    def pak(items, pak2=False):
        record, signature = ("<128sii", b"PAK2") if pak2 else ("<56sii", b"PACK")
        entries, data, pos = b"", b"", 12
        for name, blob in items:
            entries += struct.pack(record, name, pos, len(blob))
            data += blob
            pos += len(blob)
        return signature + struct.pack("<ii", pos, len(entries)) + data + entries
    corpus["pak_fuzz"] = [pak([]), pak([(b"textures/castle/wall.m8", m8_files[0])]),
                          pak([(b"a.pcx", b"x" * 40), (b"../b.m8", b""), (b"c/d/e.m8", b"yz")]),
                          pak([], pak2=True),
                          pak([(b"HDTextures/textures/" + b"n" * 100 + b".png", b"x" * 9), (b"a.m8", b"yz")],
                              pak2=True)]
    # The MipMap header text, alone and in every kind of PNG text chunk,
    # before and after the pixel data.
    key = b"Heretic II MipMap header\x00"
    m8_text = (b"version 00000002 2\nname textures/castle/lava1\\x00x\nanimName castle/lava2\n"
               b"flags 00000020 32\ncontents 00000008 8\nvalue 00000005 5\n")
    m32_text = (b"version 00000004 4\nname a\naltName \\x5C\nanimName\ndamageName d\\xFF\n"
                b"flags FFFFFFFF -1\ncontents 00000000\nvalue 00000000\nscaleX 3F800000 1\n"
                b"scaleY 7FC00001 nan\nmipScale 00000000\ndetailName \ndetailScaleX 00000000\n"
                b"detailScaleY 00000000\ndetailU 00000000\ndetailV 00000000\ndetailAlpha 3F000000\n"
                b"detailSrcBlend 00000006\ndetailDstBlend 00000007\nreserved \\x01\\x00\\x02\n")
    picture = corpus["fuzz_create_png"][0]
    at_data = picture.index(b"IDAT") - 4
    at_end = picture.index(b"IEND") - 4

    def with_chunk(kind, payload, after):
        at = at_end if after else at_data
        return picture[:at] + png_chunk(kind, payload) + picture[at:]
    corpus["png_header_text_fuzz"] = [
        m8_text, m32_text,
        with_chunk(b"tEXt", key + m8_text, False),
        with_chunk(b"tEXt", key + m32_text, True),
        with_chunk(b"zTXt", key + b"\x00" + zlib.compress(m8_text), True),
        with_chunk(b"iTXt", key + b"\x01\x00en\x00\x00" + zlib.compress(m32_text), False),
        with_chunk(b"iTXt", key + b"\x00\x00\x00\x00" + m8_text, True),
    ]
    return corpus


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    for target, files in seeds().items():
        folder = os.path.join(root, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for i, data in enumerate(files):
            with open(os.path.join(folder, f"seed-{i:02d}"), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
