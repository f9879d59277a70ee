"""Mean colour error of quantised pictures against their true-colour
originals: the mean over all pixels of the distance in RGB (the square root
of the summed squared channel differences), over every picture.

  colour_error.py m8 ORIGINALS   the M8 files m8tool made beside them
  colour_error.py png ORIGINALS QUANTISED   pngquant's pictures NAME.q.png there
"""
import glob
import os
import struct
import sys

from PIL import Image, ImageChops


def m8_picture(path):
    data = open(path, "rb").read()
    width, height = struct.unpack_from("<i", data, 36)[0], struct.unpack_from("<i", data, 100)[0]
    offset = struct.unpack_from("<i", data, 164)[0]
    palette = data[260:260 + 768]
    im = Image.frombytes("P", (width, height), data[offset:offset + width * height])
    im.putpalette(palette)
    return im.convert("RGB")


def error(original, quantised):
    a = original.convert("RGB").split()
    b = quantised.convert("RGB").split()
    squares = [v * v for v in range(256)]
    total = 0.0
    pixels = original.size[0] * original.size[1]
    da = [ImageChops.difference(x, y).getdata() for x, y in zip(a, b)]
    for r, g, bl in zip(*da):
        total += (squares[r] + squares[g] + squares[bl]) ** 0.5
    return total / pixels


def main():
    kind, originals = sys.argv[1], sys.argv[2]
    errors = []
    for path in sorted(glob.glob(os.path.join(originals, "*.png"))):
        stem = os.path.splitext(os.path.basename(path))[0]
        if kind == "m8":
            quantised = m8_picture(os.path.join(originals, stem + ".m8"))
        else:
            quantised = Image.open(os.path.join(sys.argv[3], stem + ".q.png"))
        errors.append(error(Image.open(path), quantised))
    print(f"{sum(errors) / len(errors):.3f}")


if __name__ == "__main__":
    main()
