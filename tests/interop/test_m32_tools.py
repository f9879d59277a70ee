"""M32 files and real tools: the RGBA PNG and 32-bit TGA pictures written from
M32 levels decode in ImageMagick and Pillow to the level's exact RGBA, and PNG
and TGA pictures written by them, RGBA and RGB, become M32 files exactly."""
import io
import os
import random
import shutil
import subprocess
import unittest

from m8test import NO_PNG, ProgramTest, m32_bytes, parse_m32, png_available

try:
    from PIL import Image
except ImportError:  # pragma: no cover - the tests below say so
    Image = None

# The real ImageMagick 6 binary, not a wrapper of the same name on PATH.
CONVERT = next((p for p in ("/usr/bin/convert", "/usr/bin/convert-im6.q16") if os.path.exists(p)),
               shutil.which("magick") or shutil.which("convert"))
NO_PILLOW = "Pillow is not installed"
NO_MAGICK = "ImageMagick is not installed"


def magick_rgba(path):
    """The picture as ImageMagick decodes it: 8-bit red, green, blue, alpha, upright
    (ImageMagick 6 keeps a TGA's row order as an orientation: -auto-orient applies it)."""
    return subprocess.run([CONVERT, path, "-auto-orient", "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


def noisy_rgba(width, height, seed, opaque=False):
    rnd = random.Random(seed)
    return bytes(255 if opaque and k % 4 == 3 else rnd.randrange(256) for k in range(width * height * 4))


def levels_of(width, height, seed):
    """A full chain of levels of noise (the file need not be filtered to be read)."""
    levels = []
    while True:
        levels.append((width, height, noisy_rgba(width, height, seed + len(levels))))
        if width == 1 or height == 1:
            return levels
        width, height = round(width / 2), round(height / 2)


class M32ToPictures(ProgramTest):
    def setUp(self):
        super().setUp()
        self.levels = levels_of(23, 14, 7)
        self.write("skin.m32", m32_bytes(self.levels))

    def extract(self, option, ratio, ext):
        status, out = self.run_tool(option, f"-R{ratio}", "skin.m32")
        self.assertEqual(status, 0, out)
        return self.path("skin." + ext)

    @unittest.skipIf(Image is None, NO_PILLOW)
    def test_pillow_reads_png_and_tga_exactly(self):
        for option, ext in (("-F5", "png"), ("-F2", "tga")):
            if ext == "png" and not png_available():
                continue
            for ratio in (1, 2, 4):
                with self.subTest(option=option, ratio=ratio):
                    w, h, px = self.levels[ratio - 1]
                    with Image.open(self.extract(option, ratio, ext)) as im:
                        self.assertEqual(im.mode, "RGBA")
                        self.assertEqual(im.size, (w, h))
                        self.assertEqual(im.tobytes(), px)

    @unittest.skipIf(CONVERT is None, NO_MAGICK)
    def test_imagemagick_reads_png_and_tga_exactly(self):
        for option, ext in (("-F5", "png"), ("-F2", "tga")):
            if ext == "png" and not png_available():
                continue
            for ratio in (1, 3):
                with self.subTest(option=option, ratio=ratio):
                    self.assertEqual(magick_rgba(self.extract(option, ratio, ext)), self.levels[ratio - 1][2])


class PicturesToM32(ProgramTest):
    def make(self, name, data):
        self.write(name, data)
        status, out = self.run_tool("-M32", name)
        self.assertEqual(status, 0, out)
        return parse_m32(self.read(name.rsplit(".", 1)[0] + ".m32"))["levels"][0]

    def pillow_file(self, image, fmt, **options):
        out = io.BytesIO()
        image.save(out, fmt, **options)
        return out.getvalue()

    @unittest.skipIf(Image is None, NO_PILLOW)
    def test_pictures_pillow_writes(self):
        w, h = 17, 9
        rgba = noisy_rgba(w, h, 3)
        opaque = noisy_rgba(w, h, 4, opaque=True)
        im_rgba = Image.frombytes("RGBA", (w, h), rgba)
        im_rgb = Image.frombytes("RGBA", (w, h), opaque).convert("RGB")
        cases = [("tga", "TGA", im_rgba, {}, rgba), ("tga", "TGA", im_rgba, {"compression": "tga_rle"}, rgba),
                 ("tga", "TGA", im_rgb, {}, opaque), ("tga", "TGA", im_rgb, {"compression": "tga_rle"}, opaque),
                 # Pillow stores RGBA as 32 bits uncompressed, alpha in the fourth byte (and reads
                 # it back as RGB); RGB as 24 bits.
                 ("bmp", "BMP", im_rgba, {}, rgba), ("bmp", "BMP", im_rgb, {}, opaque)]
        if png_available():
            cases += [("png", "PNG", im_rgba, {}, rgba), ("png", "PNG", im_rgb, {}, opaque),
                      ("png", "PNG", im_rgba, {"optimize": True}, rgba)]
        for i, (ext, fmt, image, options, want) in enumerate(cases):
            with self.subTest(fmt=fmt, mode=image.mode, options=options):
                self.assertEqual(self.make(f"p{i}.{ext}", self.pillow_file(image, fmt, **options)), (w, h, want))

    @unittest.skipIf(CONVERT is None, NO_MAGICK)
    def test_pictures_imagemagick_writes(self):
        w, h = 11, 6
        rgba = noisy_rgba(w, h, 5)
        opaque = noisy_rgba(w, h, 6, opaque=True)
        self.write("src.rgba", rgba)
        self.write("src-opaque.rgba", opaque)
        cases = [("src.rgba", "tga", [], rgba), ("src.rgba", "tga", ["-compress", "RLE"], rgba),
                 ("src-opaque.rgba", "tga", ["-alpha", "off", "-type", "TrueColor"], opaque),
                 ("src.rgba", "tga", ["-orient", "TopLeft"], rgba)]
        if png_available():
            cases += [("src.rgba", "png", [], rgba),
                      ("src-opaque.rgba", "png", ["-alpha", "off", "-define", "png:color-type=2"], opaque),
                      ("src.rgba", "png", ["-define", "png:bit-depth=16"], rgba)]
        for i, (source, ext, options, want) in enumerate(cases):
            with self.subTest(ext=ext, options=options):
                target = self.path(f"m{i}.{ext}")
                subprocess.run([CONVERT, "-size", f"{w}x{h}", "-depth", "8", "rgba:" + self.path(source),
                                *options, target], check=True, capture_output=True)
                with open(target, "rb") as f:
                    data = f.read()
                if ext == "tga":
                    # ImageMagick 6 stores the rows top row first in a file that declares
                    # the bottom-left origin (unless told -orient TopLeft): the declared
                    # layout counts, as Pillow follows it.
                    if Image is None:
                        continue
                    with Image.open(io.BytesIO(data)) as im:
                        want = im.convert("RGBA").tobytes()
                    if "-orient" in options:
                        self.assertEqual(want, rgba)
                else:
                    self.assertEqual(magick_rgba(target), want, "ImageMagick wrote another picture")
                self.assertEqual(self.make(f"m{i}.{ext}", data), (w, h, want))

    @unittest.skipIf(CONVERT is None, NO_MAGICK)
    def test_bmp_pictures_imagemagick_writes(self):
        w, h = 11, 6
        rgba = noisy_rgba(w, h, 7)
        opaque = noisy_rgba(w, h, 8, opaque=True)
        self.write("src.rgba", rgba)
        self.write("src-opaque.rgba", opaque)
        cases = [
            ("src.rgba", "BMP", [], rgba),    # 124-byte header, 32 bits with bit masks and alpha
            ("src.rgba", "BMP3", ["-define", "bmp3:alpha=true"], rgba),  # 40 bytes, alpha in the fourth byte
            ("src-opaque.rgba", "BMP", ["-alpha", "off"], opaque),       # 24 bits
            ("src-opaque.rgba", "BMP3", ["-alpha", "off"], opaque),
        ]
        for i, (source, kind, options, want) in enumerate(cases):
            with self.subTest(kind=kind, options=options):
                target = self.path(f"m{i}.bmp")
                subprocess.run([CONVERT, "-size", f"{w}x{h}", "-depth", "8", "rgba:" + self.path(source),
                                *options, f"{kind}:{target}"], check=True, capture_output=True)
                self.assertEqual(magick_rgba(target), want, "ImageMagick wrote another picture")
                with open(target, "rb") as f:
                    self.assertEqual(self.make(f"m{i}.bmp", f.read()), (w, h, want))

    @unittest.skipUnless(png_available(), NO_PNG)
    @unittest.skipIf(Image is None, NO_PILLOW)
    def test_png_round_trip_gives_level_0_back_exactly(self):
        rgba = noisy_rgba(31, 20, 9)
        png = self.pillow_file(Image.frombytes("RGBA", (31, 20), rgba), "PNG")
        self.write("tex.png", png)
        status, out = self.run_tool("-M32", "tex.png")
        self.assertEqual(status, 0, out)
        os.remove(self.path("tex.png"))
        status, out = self.run_tool("-F5", "tex.m32")
        self.assertEqual(status, 0, out)
        with Image.open(self.path("tex.png")) as im:
            self.assertEqual(im.tobytes(), rgba)


if __name__ == "__main__":
    unittest.main()
