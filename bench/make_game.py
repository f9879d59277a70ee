"""Writes a whole game's texture tree for the benchmark under FOLDER: COUNT
textures, five in six M8 files of 256 x 256 under textures/ and one in six
M32 files of 512 x 512 under models/ (each with its mip chain), in folders of
50. Half of each kind is loose, half inside FOLDER/htic2-0.pak at the same
kind of paths (textures/packed/..., models/packed/...). The two halves hold
the same pictures, so a file from the archive can be set against the same
file loose. Without M32 helpers (a build before M32) every texture is M8."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from m8test import m8_bytes, mip_chain  # noqa: E402

try:
    from m8test import m32_bytes  # noqa: E402
except ImportError:
    m32_bytes = None


def pak_bytes(items):
    """A PACK archive: the data of every (name, data) item, then the directory."""
    entries, chunks, pos = [], [], 12
    for name, data in items:
        entries.append(struct.pack("<56sii", name.encode(), pos, len(data)))
        chunks.append(data)
        pos += len(data)
    directory = b"".join(entries)
    return b"PACK" + struct.pack("<ii", pos, len(directory)) + b"".join(chunks) + directory


def m32_texture(side, seed):
    """An M32 file of side x side with its chain of halved levels."""
    levels = []
    w = side
    while True:
        row = bytes((x * 7 + seed) % 256 for x in range(w * 4))
        levels.append((w, w, row * w))
        if w == 1:
            return m32_bytes(levels)
        w //= 2


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    m32 = count // 6 if m32_bytes else 0
    m8 = count - m32
    kinds = [("textures/area{:02d}/tex{:04d}.m8", m8, [m8_bytes(mip_chain(256, 256, s)) for s in range(8)])]
    if m32:
        kinds.append(("models/model{:02d}/skin{:04d}.m32", m32, [m32_texture(512, s) for s in range(4)]))
    packed = []
    for form, n, blobs in kinds:
        half = n // 2
        for i in range(n - half):
            name = form.format(i // 50, i)
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(blobs[i % len(blobs)])
        for i in range(half):
            top, rest = form.format(i // 50, i).split("/", 1)
            packed.append((top + "/packed/" + rest, blobs[i % len(blobs)]))
    with open(os.path.join(folder, "htic2-0.pak"), "wb") as f:
        f.write(pak_bytes(packed))


if __name__ == "__main__":
    main()
