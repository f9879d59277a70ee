"""Writes benchmark inputs: N M8 files of a given size (with their mip chain)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from m8test import m8_bytes, mip_chain  # noqa: E402


def main():
    folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    data = m8_bytes(mip_chain(size, size))
    for i in range(count):
        with open(os.path.join(folder, f"tex{i:04d}.m8"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
