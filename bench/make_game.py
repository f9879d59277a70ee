"""Writes a whole game's texture tree for the benchmark under FOLDER: COUNT
textures in the game's proportions (2843 textures, 117 of them M32): M8
files under textures/ (most of 256 x 256, some of 128 x 128, and one in ten
not square: 256 x 128 or 64 x 128) and one in 25 an M32 file under models/,
half of 512 x 512 and half of 256 x 256 (each with its mip chain), in
folders of 50; each M32 is a model's !skin.m32 in a folder of its own, as
the game names its skins.
The pictures look like the game's: soft shapes, texture and noise, the M8s
reduced to a palette of 256 colours, the M32s with a soft alpha edge. Half of
each kind is loose, half inside FOLDER/htic2-0.pak at the same kind of paths
(textures/packed/..., models/packed/...). The two halves hold the same
pictures, so a file from the archive can be set against the same file loose.
Without M32 helpers (a build before M32) every texture is M8.
Needs Pillow (python3-pil)."""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from make_photos import photo  # noqa: E402
from m8test import chain_sizes, m8_bytes  # noqa: E402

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


def picked_chain(width, height, pixels, bpp):
    """The levels as the program picks them: pixel (x, y) of each is pixel (2x, 2y) of the one before."""
    levels = [(width, height, pixels)]
    for nw, nh in chain_sizes(width, height)[1:]:
        w, _, px = levels[-1]
        rows = (px[2 * y * w * bpp:(2 * y * w + w) * bpp] for y in range(nh))
        levels.append((nw, nh, b"".join(b"".join(r[x * 2 * bpp:(x * 2 + 1) * bpp] for x in range(nw))
                                        for r in rows)))
    return levels


def m8_texture(width, height, seed):
    """An M8 file: a photo-like picture reduced to 256 colours (dithered), its chain picked."""
    picture = photo(max(width, height), seed).resize((width, height)).quantize(256)
    palette = bytes(picture.getpalette()[:768]).ljust(768, b"\0")
    return m8_bytes(picked_chain(width, height, picture.tobytes(), 1), palette=palette)


def m32_texture(side, seed):
    """An M32 file of side x side: a photo-like skin with a soft alpha edge, its chain picked."""
    rgb = photo(side, seed)
    alpha = Image.new("L", (side, side), 0)
    ImageDraw.Draw(alpha).ellipse((side // 16, side // 16, side - side // 16, side - side // 16), fill=255)
    rgb.putalpha(alpha.filter(ImageFilter.GaussianBlur(side / 32)))
    return m32_bytes(picked_chain(side, side, rgb.tobytes(), 4))


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    m32 = count // 25 if m32_bytes else 0
    m8 = count - m32
    sizes = [(256, 256)] * 7 + [(128, 128)] * 2 + [(256, 128)]
    m8_blobs = [m8_texture(*sizes[s % 10], s) for s in range(20)] + [m8_texture(64, 128, 20)]
    kinds = [("textures/area{:02d}/tex{:04d}.m8", m8, m8_blobs)]
    if m32:
        kinds.append(("models/m{:04d}/!skin.m32", m32, [m32_texture(512 >> (s % 2), 100 + s) for s in range(4)]))
    packed = []
    for form, n, blobs in kinds:
        half = n // 2
        for i in range(n - half):
            name = form.format(i // 50, i) if "area" in form else form.format(i)
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(blobs[i % len(blobs)])
        for i in range(half):
            name = form.format(i // 50, i) if "area" in form else form.format(i)
            top, rest = name.split("/", 1)
            packed.append((top + "/packed/" + rest, blobs[i % len(blobs)]))
    with open(os.path.join(folder, "htic2-0.pak"), "wb") as f:
        f.write(pak_bytes(packed))


if __name__ == "__main__":
    main()
