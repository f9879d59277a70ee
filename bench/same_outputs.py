"""Whether two output trees hold the same files: every file byte for byte,
except that a PNG picture may differ in its compressed pixel data (the same
chunks in the same order, the same pixels); a .pak is compared entry by entry
the same way. Prints what differs; the exit status is 1 when anything does.
    python3 bench/same_outputs.py A B"""
import os
import struct
import sys
import zlib


def png_parts(data):
    """The chunks of a PNG with its IDAT data inflated into one part."""
    pos, parts, idat = 8, [], []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            if not idat:
                parts.append((b"IDAT", None))
            idat.append(body)
        else:
            parts.append((kind, body))
        pos += 12 + length
    return data[:8], parts, zlib.decompress(b"".join(idat)) if idat else b""


def same(a, b, name):
    if a == b:
        return True
    if name.lower().endswith(".png") and a[:8] == b[:8] == b"\x89PNG\r\n\x1a\n":
        return png_parts(a) == png_parts(b)
    return False


def pak_entries(data):
    offset, length = struct.unpack("<ii", data[4:12])
    out = {}
    for at in range(offset, offset + length, 64):
        name, pos, size = struct.unpack("<56sii", data[at:at + 64])
        out[name.rstrip(b"\0").decode()] = data[pos:pos + size]
    return list(out.items())


def files(root):
    if os.path.isfile(root):
        with open(root, "rb") as f:
            return pak_entries(f.read())
    found = []
    for r, _, names in os.walk(root):
        for n in names:
            path = os.path.join(r, n)
            with open(path, "rb") as f:
                found.append((os.path.relpath(path, root), f.read()))
    return sorted(found)


def main():
    a, b = files(sys.argv[1]), files(sys.argv[2])
    bad = 0
    if [n for n, _ in a] != [n for n, _ in b]:
        print("the names (or their order) differ")
        bad += 1
    for (name, x), (_, y) in zip(a, b):
        if not same(x, y, name):
            print("differs:", name)
            bad += 1
    print(f"{len(a)} files, {bad} differences")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
