"""What the deflate of a PNG picture's pixel data costs on a folder tree of
PNG pictures (as m8tool writes them): the pixel data of every picture,
filtered as written, is deflated again at each level of zlib (with the
strategy libpng takes: Z_FILTERED for filtered rows, RGBA; the default for
unfiltered ones, indexed) and of libdeflate (each picture at once, as
m8tool deflates one), and the processor time and the bytes are summed by
colour type (3 indexed, 6 RGBA), against zlib's level 6, libpng's default.
    python3 bench/png_deflate.py FOLDER"""
import ctypes
import ctypes.util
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


def libdeflate():
    """libdeflate's zlib compression through ctypes, or None when it is not installed."""
    name = ctypes.util.find_library("deflate")
    if not name:
        return None
    lib = ctypes.CDLL(name)
    lib.libdeflate_alloc_compressor.restype = ctypes.c_void_p
    lib.libdeflate_alloc_compressor.argtypes = [ctypes.c_int]
    lib.libdeflate_zlib_compress_bound.restype = ctypes.c_size_t
    lib.libdeflate_zlib_compress_bound.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    lib.libdeflate_zlib_compress.restype = ctypes.c_size_t
    lib.libdeflate_zlib_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p,
                                             ctypes.c_size_t]
    lib.libdeflate_free_compressor.argtypes = [ctypes.c_void_p]
    return lib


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
            cost[kind, "zlib", level] = (time.process_time() - t0, size)
    lib = libdeflate()
    if lib:
        for kind, pictures in rows.items():
            for level in range(1, 7):
                compressor = lib.libdeflate_alloc_compressor(level)
                out = ctypes.create_string_buffer(max((lib.libdeflate_zlib_compress_bound(compressor, len(r))
                                                       for r in pictures), default=0))
                t0 = time.process_time()
                size = 0
                for raw in pictures:
                    size += lib.libdeflate_zlib_compress(compressor, raw, len(raw), out, len(out))
                cost[kind, "libdeflate", level] = (time.process_time() - t0, size)
                lib.libdeflate_free_compressor(compressor)
    print("deflate of the pixel data: processor seconds, bytes (ratio to zlib's level 6)")
    for kind, pictures in rows.items():
        if not pictures:
            continue
        t6, b6 = cost[kind, "zlib", 6]
        print(f"colour type {kind}: {len(pictures)} pictures")
        for (k, which, level), (t, b) in cost.items():
            if k == kind:
                print(f"  {which:10} level {level}  {t:8.3f} s ({t / t6:4.2f})  {b:12d} ({b / b6:6.4f})")
    return cost


if __name__ == "__main__":
    main()
