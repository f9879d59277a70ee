#!/usr/bin/env python3
"""Draws the Windows program's icon, packaging/windows/m8tool.ico: a brick
texture and its smaller ratios beside it, as a MipMap holds them. The
sizes below 256 pixels are stored as bitmaps, which every Windows shows;
the 256-pixel one as PNG, as Windows keeps large icons.

  scripts/make-icon.py [output]   (needs Pillow)
"""
import io
import os
import struct
import sys

from PIL import Image, ImageDraw

SIZES = (16, 24, 32, 48, 64, 128, 256)


def brick_tile(size):
    tile = Image.new("RGBA", (size, size), (70, 40, 28, 255))
    draw = ImageDraw.Draw(tile)
    rows = 4
    height = size / rows
    for row in range(rows):
        top = row * height
        x = -(height if row % 2 else 0)
        while x < size:
            shade = 150 + ((row * 37 + int(x) * 13) % 50)
            draw.rectangle([x + size * 0.02, top + size * 0.02, x + 2 * height - size * 0.02,
                            top + height - size * 0.02], fill=(shade, int(shade * 0.45), int(shade * 0.25), 255))
            x += 2 * height
    draw.rectangle([0, 0, size - 1, size - 1], outline=(30, 18, 12, 255), width=max(1, size // 32))
    return tile


def picture():
    image = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
    image.alpha_composite(brick_tile(160), (8, 48))
    top = 48
    for side in (80, 40, 20, 10):
        image.alpha_composite(brick_tile(side), (176, top))
        top += side + 6
    return image


def bitmap(image):
    """An icon image as a DIB: the header (twice the height: colours and
    mask), the BGRA rows bottom up, then the AND mask (all shown: alpha
    decides)."""
    side = image.size[0]
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(side)):
        row = bytearray()
        for x in range(side):
            r, g, b, a = image.getpixel((x, y))
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row = ((side + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * side)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "packaging", "windows", "m8tool.ico")
    big = picture()
    images = []
    for side in SIZES:
        image = big.resize((side, side), Image.LANCZOS)
        if side == 256:
            out = io.BytesIO()
            image.save(out, "PNG")
            images.append((side, out.getvalue()))
        else:
            images.append((side, bitmap(image)))
    data = struct.pack("<HHH", 0, 1, len(images))
    at = 6 + 16 * len(images)
    for side, blob in images:
        data += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(blob), at)
        at += len(blob)
    data += b"".join(blob for _, blob in images)
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
