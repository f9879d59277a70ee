"""What zlib's level costs on a folder tree of PNG pictures (as m8tool writes
them): the pixel data of every picture, filtered as libpng filtered it, is
deflated again at each level, and the processor time and the bytes are
summed by colour type (3 indexed, 6 RGBA), against level 6, zlib's default,
with the strategy libpng takes: Z_FILTERED for filtered rows (RGBA), the
default for unfiltered ones (indexed).
    python3 bench/png_deflate.py FOLDER"""
import os
import struct
import sys
import time
import zlib


def filtered_rows(path):
    """The colour type and the inflated pixel data (filter bytes and rows) of a PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat.append(data[pos + 8:pos + 8 + length])
        pos += 12 + length
    return data[25], zlib.decompress(b"".join(idat))


def main():
    rows = {3: [], 6: []}
    for root, _, names in os.walk(sys.argv[1]):
        for name in names:
            if name.lower().endswith(".png"):
                kind, raw = filtered_rows(os.path.join(root, name))
                rows.setdefault(kind, []).append(raw)
    cost = {}
    for kind, pictures in rows.items():
        for level in range(1, 10):
            t0 = time.process_time()
            strategy = zlib.Z_DEFAULT_STRATEGY if kind == 3 else zlib.Z_FILTERED
            size = 0
            for raw in pictures:
                deflate = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strategy)
                size += len(deflate.compress(raw) + deflate.flush())
            cost[kind, level] = (time.process_time() - t0, size)
    print("deflate of the pixel data: processor seconds, bytes (ratio to level 6)")
    for kind, pictures in rows.items():
        if not pictures:
            continue
        t6, b6 = cost[kind, 6]
        print(f"colour type {kind}: {len(pictures)} pictures")
        for level in range(1, 10):
            t, b = cost[kind, level]
            print(f"  level {level}  {t:8.3f} s ({t / t6:4.2f})  {b:12d} ({b / b6:6.4f})")
    return cost


if __name__ == "__main__":
    main()
