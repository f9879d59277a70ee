"""Writes a whole game's texture tree for the benchmark: COUNT M8 files of
256 x 256 (with their mip chain) in folders of 50, half of them loose under
FOLDER/textures/ and half inside FOLDER/htic2-0.pak at the same kind of
paths (textures/...). The two halves hold the same pictures, so the cost of
a file from the archive can be set against the same file loose."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from m8test import m8_bytes, mip_chain  # noqa: E402


def pak_bytes(items):
    """A PACK archive: the data of every (name, data) item, then the directory."""
    entries, chunks, pos = [], [], 12
    for name, data in items:
        entries.append(struct.pack("<56sii", name.encode(), pos, len(data)))
        chunks.append(data)
        pos += len(data)
    directory = b"".join(entries)
    return b"PACK" + struct.pack("<ii", pos, len(directory)) + b"".join(chunks) + directory


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    half = count // 2
    textures = [m8_bytes(mip_chain(256, 256, seed)) for seed in range(8)]
    names = [f"textures/area{i // 50:02d}/tex{i:04d}.m8" for i in range(half)]
    for i, name in enumerate(names):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(textures[i % len(textures)])
    packed = [(name.replace("textures/", "textures/packed/", 1), textures[i % len(textures)])
              for i, name in enumerate(names)]
    with open(os.path.join(folder, "htic2-0.pak"), "wb") as f:
        f.write(pak_bytes(packed))


if __name__ == "__main__":
    main()
