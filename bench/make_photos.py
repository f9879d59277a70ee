"""Writes N true-colour PNG pictures of SIZE x SIZE that quantise like
photographs: smooth gradients under soft shapes, fine texture and noise,
each picture its own (seeded, so every run gets the same files)."""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter


def photo(size, seed):
    rnd = random.Random(seed)
    base = Image.new("RGB", (size, size))
    px = base.load()
    c0 = [rnd.randrange(256) for _ in range(3)]
    c1 = [rnd.randrange(256) for _ in range(3)]
    fx, fy = rnd.uniform(1, 4), rnd.uniform(1, 4)
    for y in range(size):
        for x in range(size):
            t = (x + y) / (2 * size)
            w = 0.5 + 0.5 * math.sin(fx * x / size * math.pi) * math.cos(fy * y / size * math.pi)
            px[x, y] = tuple(int(c0[k] * (1 - t) * w + c1[k] * t + 40 * (1 - w)) % 256 for k in range(3))
    shapes = ImageDraw.Draw(base)
    for _ in range(24):
        x0, y0 = rnd.randrange(size), rnd.randrange(size)
        r = rnd.randrange(size // 16, size // 3)
        colour = tuple(rnd.randrange(256) for _ in range(3))
        if rnd.random() < 0.5:
            shapes.ellipse((x0 - r, y0 - r, x0 + r, y0 + r), fill=colour)
        else:
            shapes.rectangle((x0, y0, x0 + r, y0 + r // 2), fill=colour)
    base = base.filter(ImageFilter.GaussianBlur(size / 64))
    noise = Image.effect_noise((size, size), 24).convert("RGB")
    return Image.blend(base, noise, 0.12)


def main():
    folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        random.seed(i)
        photo(size, i).save(os.path.join(folder, f"photo{i:03d}.png"))


if __name__ == "__main__":
    main()
