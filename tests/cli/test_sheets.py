"""Contact sheets (-F6): one PNG per game folder below -O, read back with
Pillow; each cell's picture against a scaling of the texture made here
with Pillow in linear light, the labels, the layout of a large folder, and
a folder's loose and packed textures on one sheet."""
import math
import os
import re
import unittest

from m8test import ProgramTest, linear_to_srgb, m32_bytes, m8_bytes, pak_bytes, png_available, srgb_to_linear

try:
    from PIL import Image
except ImportError:  # pragma: no cover
    Image = None

# The layout the sheets are made in: 16 cells across, a box of 128 x 128
# pixels each with two lines of text 10 pixels high below it.
MARGIN, BOX, PITCH_X, PITCH_Y = 4, 128, 132, 154
GROUND, BOX_GROUND = (24, 24, 24), (44, 44, 44)


def cell_box(index):
    return MARGIN + (index % 16) * PITCH_X, MARGIN + (index // 16) * PITCH_Y


def cell_size(w, h):
    """The size a texture takes in its cell: the longer side 128, or twice
    itself when that is less, the other in proportion."""
    longer = max(w, h)
    to = min(128, 2 * longer)
    return max(1, int(w * to / longer + 0.5)), max(1, int(h * to / longer + 0.5))


def reference(w, h, rgba, size):
    """The texture scaled with Pillow by the area each new pixel covers:
    each side first multiplied (each pixel repeated) to a common multiple of
    the old and the new length, then reduced by a whole factor with BOX, so
    that every new pixel is the mean of exactly the area it covers; colour
    in linear light weighted by alpha. (red, green, blue, alpha) a pixel."""
    up = (size[0] // math.gcd(w, size[0]), size[1] // math.gcd(h, size[1]))

    def scaled(values):
        plane = Image.new("F", (w, h))
        plane.putdata(values)
        return list(plane.resize((w * up[0], h * up[1]), Image.NEAREST).resize(size, Image.BOX).getdata())

    alpha = scaled(list(rgba[3::4]))
    planes = [scaled([srgb_to_linear(v) * a for v, a in zip(rgba[c::4], rgba[3::4])]) for c in range(3)]
    return [tuple(linear_to_srgb(p[i] / a) if a > 0 else 0 for p in planes) + (a,) for i, a in enumerate(alpha)]


def mean(pixels):
    n = len(pixels)
    return tuple(sum(p[c] for p in pixels) / n for c in range(3))


def m8_of(w, h, seed):
    """An M8 file of one level whose colours vary smoothly (its palette a
    ramp, its pixels a gradient)."""
    palette = bytes(v for i in range(256) for v in (i, (i * 2 + seed) % 256, 255 - i))
    pixels = bytes((x * 255 // max(1, w - 1) + y * 64 // max(1, h - 1) + seed) % 256
                   for y in range(h) for x in range(w))
    return m8_bytes([(w, h, pixels)], palette=palette), [
        (palette[3 * p], palette[3 * p + 1], palette[3 * p + 2], 255) for p in pixels]


@unittest.skipUnless(png_available() and Image is not None, "needs PNG and Pillow")
class Sheets(ProgramTest):
    def sheet(self, name):
        return Image.open(self.path(name)).convert("RGB")

    def cell_pixels(self, sheet, index, size):
        x0, y0 = cell_box(index)
        ox, oy = (BOX - size[0]) // 2, (BOX - size[1]) // 2
        return [sheet.getpixel((x0 + ox + x, y0 + oy + y)) for y in range(size[1]) for x in range(size[0])]

    def list_order(self, out):
        """The listed files as the report names them, in the order of their blocks."""
        return [m.group(1).lower() for m in re.finditer(r"├─ Cheking (\S+?)\.+ ", out)]

    def test_cells_are_the_textures_scaled_with_their_labels(self):
        textures = {}
        for name, (w, h) in {"big.m8": (256, 256), "wide.m8": (100, 30), "small.m8": (48, 20),
                             "tall.m8": (16, 200)}.items():
            data, rgba = m8_of(w, h, seed=len(textures) * 40)
            self.write("tex/" + name, data)
            textures[name] = (w, h, [v for p in rgba for v in p])
        # An M32 file with alpha: its left half opaque, its right half transparent.
        w, h = 64, 48
        rgba = [v for y in range(h) for x in range(w)
                for v in (x * 4, y * 5, 200 - x, 255 if x < 32 else 0)]
        long_name = "a_name_longer_than_its_cell_holds.m32"
        self.write("tex/" + long_name, m32_bytes([(w, h, bytes(rgba))]))
        textures[long_name] = (w, h, rgba)

        status, out = self.run_tool("-F6", "-Osheets", "tex/*.m*")
        self.assertEqual(status, 0, out)
        self.assertIn("Output filename........ tex.png", out)
        self.assertIn("├─ Writing sheet............ tex.png (5 textures)", out)
        self.assertEqual(os.listdir(self.path("sheets")), [os.path.basename(self.path("sheets/tex.png"))])
        sheet = self.sheet("sheets/tex.png")
        self.assertEqual(sheet.size, (MARGIN + 5 * PITCH_X, MARGIN + PITCH_Y))
        order = self.list_order(out)
        self.assertEqual(sorted(order), sorted(textures))

        label_widths = {}
        for index, name in enumerate(order):
            w, h, rgba = textures[name]
            size = cell_size(w, h)
            got = self.cell_pixels(sheet, index, size)
            want = reference(w, h, rgba, size)
            if name == long_name:
                opaque = [g for g, r in zip(got, want) if r[3] > 254.5]
                clear = [g for g, r in zip(got, want) if r[3] < 0.5]
                self.assertEqual(len(opaque), len(clear))
                for g, r in zip(mean(opaque), mean([r for r in want if r[3] > 254.5])):
                    self.assertAlmostEqual(g, r, delta=1.5, msg=name)
                # The transparent half: a checkerboard of two greys.
                greys = sorted(set(clear))
                self.assertEqual(len(greys), 2, greys)
                self.assertTrue(all(p[0] == p[1] == p[2] for p in greys), greys)
                self.assertAlmostEqual(clear.count(greys[0]) / len(clear), 0.5, delta=0.1)
            else:
                for g, r in zip(mean(got), mean(want)):
                    self.assertAlmostEqual(g, r, delta=1.5, msg=name)
                # Pixel by pixel too, but for the rounding of sums.
                worst = max(abs(a - b) for p, q in zip(got, want) for a, b in zip(p, q[:3]))
                self.assertLessEqual(worst, 1, name)
            # Around the picture, the box's ground.
            x0, y0 = cell_box(index)
            self.assertEqual(sheet.getpixel((x0, y0 + BOX - 1)) if size[0] < BOX else BOX_GROUND, BOX_GROUND, name)
            # Its two lines of text: ink below the box, within its width.
            for line in (0, 1):
                inked = [x for y in range(y0 + BOX + 2 + 10 * line, y0 + BOX + 12 + 10 * line)
                         for x in range(x0, x0 + PITCH_X) if sheet.getpixel((x, y)) != GROUND]
                self.assertGreater(len(inked), 20, (name, line))
                self.assertLess(max(inked) - x0, BOX, (name, line))
                if line == 0:
                    label_widths[name] = max(inked) - x0
        # The long name fills its line (cut, "~" last); a short one does not.
        self.assertGreater(label_widths[long_name], 118)
        self.assertLess(label_widths["big.m8"], 60)

    def test_three_hundred_textures_make_two_sheets_in_list_order(self):
        colours = {}
        for i in range(300):
            colour = (i % 256, (i * 7) % 256, (i * 13) % 256)
            palette = bytes(colour) * 256
            name = "t%03d.m8" % i
            self.write("base/textures/many/" + name, m8_bytes([(2, 2, bytes(4))], palette=palette))
            colours[name] = colour
        status, out = self.run_tool("-F6", "-S", "-I0", "-Osheets", "base/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(os.listdir(self.path("sheets/textures"))),
                         sorted(os.path.basename(self.path("sheets/textures/" + n)) for n in ("many.png", "many.2.png")))
        first, second = self.sheet("sheets/textures/many.png"), self.sheet("sheets/textures/many.2.png")
        self.assertEqual(first.size, (MARGIN + 16 * PITCH_X, MARGIN + 16 * PITCH_Y))
        self.assertEqual(second.size, (MARGIN + 16 * PITCH_X, MARGIN + 3 * PITCH_Y))  # 44 cells
        order = [n.split("/")[-1] for n in self.list_order(out)]
        self.assertEqual(sorted(order), sorted(colours))
        for index, name in enumerate(order):
            sheet, at = (first, index) if index < 256 else (second, index - 256)
            x0, y0 = cell_box(at)
            self.assertEqual(sheet.getpixel((x0 + 63, y0 + 63)), colours[name], (index, name))
        # The 45th cell of the second sheet is not there.
        x0, y0 = cell_box(44)
        self.assertEqual(second.getpixel((x0 + 63, y0 + 63)), GROUND)
        self.assertEqual(out.count("├─ Writing sheet"), 2)
        self.assertIn("textures/many.2.png (44 textures)", out)

    def test_a_folder_s_loose_and_packed_textures_share_a_sheet(self):
        red = bytes((255, 0, 0)) * 256
        blue = bytes((0, 0, 255)) * 256
        self.write("base/textures/Palace/loose.m8", m8_bytes([(8, 8, bytes(64))], palette=red))
        self.write("base/Htic2-0.pak", pak_bytes([
            ("textures/palace/packed.m8", m8_bytes([(8, 8, bytes(64))], palette=blue)),
            ("textures/other/lone.m8", m8_bytes([(4, 4, bytes(16))], palette=red)),
            ("textures/palace/broken.m8", b"\x02\0\0\0" + bytes(20))]))
        status, out = self.run_tool("-F6", "-S", "-J4", "-Osheets", "base/*.m8", "base/*.pak/*.m8")
        self.assertEqual(status, 1, out)  # the broken one
        palace = self.sheet("sheets/textures/Palace.png")
        self.assertEqual(palace.size, (MARGIN + 3 * PITCH_X, MARGIN + PITCH_Y))
        self.assertEqual(palace.getpixel((cell_box(0)[0] + 63, cell_box(0)[1] + 63)), (255, 0, 0))
        self.assertEqual(palace.getpixel((cell_box(1)[0] + 63, cell_box(1)[1] + 63)), (0, 0, 255))
        # The broken texture's cell says so, in the note's ink, with no picture.
        x0, y0 = cell_box(2)
        box = [palace.getpixel((x, y)) for y in range(y0, y0 + BOX) for x in range(x0, x0 + BOX)]
        self.assertEqual(set(box) - {BOX_GROUND}, {(240, 120, 110)})
        self.assertTrue(os.path.exists(self.path("sheets/textures/other.png")))
        self.assertIn("Output filename........ textures/Palace.png", out)
        self.assertIn("├─ Writing sheet............ textures/Palace.png (3 textures)", out)
        files = sorted(os.path.relpath(os.path.join(d, n), self.path("sheets")).replace(os.sep, "/")
                       for d, _, names in os.walk(self.path("sheets")) for n in names)
        self.assertEqual(sorted(f.lower() for f in files), ["textures/other.png", "textures/palace.png"])

    def test_a_ratio_not_in_a_texture_is_a_cell_that_says_so(self):
        self.write("tex/a.m8", m8_bytes([(8, 8, bytes(64)), (4, 4, bytes(16))]))
        self.write("tex/b.m8", m8_bytes([(8, 8, bytes(64))]))
        status, out = self.run_tool("-F6", "-R2", "-Oout", "tex/*.m8")
        self.assertEqual(status, 0, out)
        self.assertIn("The Picture Ratio 1:2 is not in the file (Maximum Ratio is 1:1): its cell says so.", out)
        self.assertIn("Notices: 1", out)
        sheet = self.sheet("out/tex.png")
        order = [n.split("/")[-1] for n in self.list_order(out)]
        x0, y0 = cell_box(order.index("b.m8"))
        box = [sheet.getpixel((x, y)) for y in range(y0, y0 + BOX) for x in range(x0, x0 + BOX)]
        self.assertEqual(set(box) - {BOX_GROUND}, {(240, 120, 110)})
        x0, y0 = cell_box(order.index("a.m8"))
        self.assertEqual(sheet.getpixel((x0 + 60, y0 + 60)), (0, 0, 255))  # 1:2 of the grey ramp: index 0

    def test_the_current_folder_s_sheet_is_named_after_it(self):
        self.write("here/a.m8", m8_bytes([(8, 8, bytes(64))]))
        status, out = self.run_tool("-F6", "-O../out", "*.m8", cwd=self.path("here"))
        self.assertEqual(status, 0, out)
        self.assertIn("Output filename........ here.png", out)
        self.assertTrue(os.path.isfile(self.path("out/here.png")))


if __name__ == "__main__":
    unittest.main()
