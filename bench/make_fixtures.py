"""Writes benchmark inputs: N M8 files of a given size (with their mip chain),
or with the word m32 after the size N true-colour TGA pictures (32 bits) of it."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from m8test import m8_bytes, mip_chain  # noqa: E402


def main():
    folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    if sys.argv[4:] == ["m32"]:
        head = struct.pack("<BBBHHBhhhhBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 32, 8)
        for i in range(count):
            with open(os.path.join(folder, f"tex{i:04d}.tga"), "wb") as f:
                f.write(head)
                for y in range(size):
                    f.write(bytes((x * 7 + y * (c + 1)) % 256 for x in range(size) for c in range(4)))
        return
    data = m8_bytes(mip_chain(size, size))
    for i in range(count):
        with open(os.path.join(folder, f"tex{i:04d}.m8"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
