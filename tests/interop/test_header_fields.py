"""The header fields of a texture survive the round trip to PNG and back: the
text chunk PNG pictures carry, and the originals -T takes them from when a
program dropped the chunk; unedited textures come back byte for byte."""
import os
import struct
import unittest
import zlib

from PIL import Image, PngImagePlugin

from m8test import (NO_PNG, ProgramTest, chain_sizes, files_below, level_tables, m8_bytes, mip_chain, pak_bytes,
                    parse_m32, parse_m8, png_available, rgba_pattern, windows_program)

KEYWORD = "Heretic II MipMap header"

# The M32 header with its floats as their bits, so that any bit pattern can be stored.
M32_RAW = struct.Struct("<i128s128s128s128s16I16I16IiiiIIi128sIIIIIii80s")
assert M32_RAW.size == 968


def chunks(data):
    out, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        out.append((kind.decode("latin-1"), data[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def png_of(chunk_list):
    out = b"\x89PNG\r\n\x1a\n"
    for kind, payload in chunk_list:
        body = kind.encode("latin-1") + payload
        out += struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))
    return out


def m8_full(seed, name, anim, flags=(0x80000020, 8, 5), size=(16, 8), levels=None):
    levels = levels if levels is not None else mip_chain(*size, seed=seed)
    palette = bytes((i * 7 + seed) % 256 for i in range(768))
    return m8_bytes(levels, palette=palette, name=name, anim=anim, flags=flags[0], contents=flags[1],
                    value=flags[2])


def m32_full(seed, name=b"models/skin\x00\x07after", width=8, height=4, single=False):
    """An M32 file with every field set: names with bytes after a NUL, floats
    that are no numbers, words after the blend modes."""
    sizes = chain_sizes(width, height)[:1] if single else chain_sizes(width, height)
    widths, heights, offs, data = level_tables([(w, h, rgba_pattern(w, h, seed)) for w, h in sizes], 968)
    head = M32_RAW.pack(4, name, b"alt\\name\xff", b"x" * 32 + b"\x00tail", b"damage\x00\x00z", *widths, *heights, *offs,
                        -1, 0x7FFFFFFF, 9, 0x3F800000, 0x7FC00001, 3, b"detail/rock", 0xFF800123, 0x80000000,
                        0x00000001, 0x7F800000, 0x3F000000, 6, 7, bytes(range(1, 81)))
    return head + data


def outside_tables(m32):
    """The header bytes of an M32 file but the level tables."""
    return m32[:516] + m32[708:968]


@unittest.skipUnless(png_available(), NO_PNG)
class ChunkRoundTrip(ProgramTest):
    """-F5 writes the fields into the PNG; the way back reads them."""

    def setUp(self):
        super().setUp()
        self.m8 = m8_full(1, b"Andoria/lbrick3\x00\x01junk", b"an\\im\xff" + b"a" * 26)  # 32 bytes, no NUL
        self.m32 = m32_full(2)
        self.write("tex/lbrick3.m8", self.m8)
        self.write("tex/skin.m32", self.m32)

    def to_png(self, *extra):
        status, out = self.run_tool("-F5", "-S", "-Opng", *extra, "tex/*.m8", "tex/*.m32")
        self.assertEqual(status, 0, out)

    def test_every_field_comes_back_exactly(self):
        self.to_png()
        with Image.open(self.path("png/lbrick3.png")) as image:
            text = image.text[KEYWORD]
        self.assertIn("name Andoria/lbrick3\\x00\\x01junk\n", text)
        self.assertIn("flags 80000020", text)
        with Image.open(self.path("png/skin.png")) as image:
            text = image.text[KEYWORD]
            self.assertEqual(image.mode, "RGBA")
        self.assertIn("scaleY 7FC00001", text)
        self.assertEqual([k for k, _ in chunks(self.read("png/skin.png"))][:2], ["IHDR", "tEXt"])

        # No -M: the kind each chunk names.
        status, out = self.run_tool("-Oback", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... from the picture's header text", out)
        made = self.read("back/lbrick3.m8")
        self.assertEqual(made, self.m8, "every field, the palette and every level")
        made = self.read("back/skin.m32")
        self.assertEqual(outside_tables(made), outside_tables(self.m32))
        self.assertEqual(parse_m32(made)["levels"][0], parse_m32(self.m32)["levels"][0])

    def test_chunk_as_other_programs_store_it(self):
        self.to_png()
        png = self.read("png/lbrick3.png")
        with Image.open(self.path("png/lbrick3.png")) as image:
            text = image.text[KEYWORD]
            pixels = image.copy()
        parts = chunks(png)
        without = [c for c in parts if c[0] != "tEXt"]
        after_data = without[:-1] + [c for c in parts if c[0] == "tEXt"] + without[-1:]
        self.write("other/after.png", png_of(after_data))
        for name, zipped, international in (("ztxt", True, False), ("itxt", False, True), ("itxtz", True, True)):
            info = PngImagePlugin.PngInfo()
            # Lines ended CR LF and decimals dropped, as an editor may leave them.
            edited = text.replace("\n", "\r\n").replace("00000008 8", "00000008")
            if international:
                info.add_itxt(KEYWORD, edited, zip=zipped)
            else:
                info.add_text(KEYWORD, edited, zip=zipped)
            pixels.save(self.path(f"other/{name}.png"), pnginfo=info)
        status, out = self.run_tool("-Oback", "other/*.png")
        self.assertEqual(status, 0, out)
        for name in ("after", "ztxt", "itxt", "itxtz"):
            made = parse_m8(self.read(f"back/{name}.m8"))
            self.assertEqual(made["name"], b"Andoria/lbrick3\x00\x01junk".ljust(32, b"\x00"), name)
            self.assertEqual(made["anim"], b"an\\im\xff" + b"a" * 26, name)
            self.assertEqual(made["flags"], (0x80000020, 8, 5), name)

    def test_across_kinds_the_shared_fields(self):
        self.write("tex/long.m32", m32_full(3, name=b"n" * 33))
        self.to_png()
        status, out = self.run_tool("-M32", "-Oback32", "png/lbrick3.png")
        self.assertEqual(status, 0, out)
        made = parse_m32(self.read("back32/lbrick3.m32"))
        self.assertEqual(made["name"].rstrip(b"\x00"), b"Andoria/lbrick3", "bytes after a NUL do not cross")
        self.assertEqual(made["anim"].rstrip(b"\x00"), b"an\\im\xff" + b"a" * 26)
        self.assertEqual(made["flags"], (-0x7FFFFFE0, 8, 5))
        self.assertEqual(made["scale"], (1.0, 1.0))

        status, out = self.run_tool("-M8", "-Oback8", "png/skin.png", "png/long.png")
        self.assertEqual(status, 1, out)
        made = parse_m8(self.read("back8/skin.m8"))
        self.assertEqual(made["name"], b"models/skin".ljust(32, b"\x00"))
        self.assertEqual(made["anim"], b"x" * 32, "32 bytes fill the field without a NUL")
        self.assertEqual(made["flags"], (0xFFFFFFFF, 0x7FFFFFFF, 9))
        self.assertIn("Name of MipMap is too long (should not exceed 32 chars).", out)
        self.assertIn("Bad: " + "n" * 33, out)
        self.assertNotIn("long.m8", os.listdir(self.path("back8")))

    def test_a_damaged_chunk_refuses_its_file_naming_the_field(self):
        self.to_png()
        with Image.open(self.path("png/lbrick3.png")) as image:
            text = image.text[KEYWORD]
            pixels = image.copy()
        cases = {
            "missing": (text.replace("contents 00000008 8\n", ""), "field contents is missing"),
            "unknown": (text + "colour 00000001\n", 'unknown field "colour"'),
            "digits": (text.replace("value 00000005", "value 5"), "field value: its value is not 8 hex digits"),
            "long": (text.replace("name Andoria", "name " + "A" * 40), "field name: its value is longer than its 32"),
            "decimal": (text.replace("value 00000005 5", "value 00000005 " + "5" * 25),
                        "field value: the decimal after its 8 hex digits is longer than 24 characters"),
        }
        os.makedirs(self.path("bad"))
        for name, (damaged, _) in cases.items():
            info = PngImagePlugin.PngInfo()
            info.add_text(KEYWORD, damaged)
            pixels.save(self.path(f"bad/{name}.png"), pnginfo=info)
        pixels.save(self.path("bad/plain.png"))
        # An 11 kB picture whose text inflates to 8 MiB of two-byte lines:
        # refused by its length alone, the limit named.
        with open(self.path("bad/plain.png"), "rb") as f:
            plain = chunks(f.read())
        lines = (text + "a\n" * ((4 << 20) - 1000)).encode("latin-1")  # just under libpng's own limit
        huge = png_of(plain[:1] + [("zTXt", KEYWORD.encode() + b"\0\0" + zlib.compress(lines, 9))] + plain[1:])
        self.assertLess(len(huge), 12000)
        self.write("bad/huge.png", huge)
        cases["huge"] = (None, "The picture's MipMap header text cannot be read: it is longer than 16 KiB "
                               "(16384 bytes), more than any MipMap header gives.")
        status, out = self.run_tool("-Oback", "bad/*.png")
        self.assertEqual(status, 1, out)
        for name, (_, message) in cases.items():
            self.assertIn(message, out, name)
        # The list of the files not converted, which shows the first line of
        # each reason, names the field too.
        self.assertIn("  bad/missing.png: The picture's MipMap header text is damaged: field contents is missing.\n",
                      out)
        self.assertEqual(os.listdir(self.path("back")), ["plain.m8"], "nothing written for the refused")


@unittest.skipUnless(png_available(), NO_PNG)
class BothKinds(ProgramTest):
    """A tree of M8 and M32 files, NAME.m8 and NAME.m32 side by side among
    them, to one PNG folder and back in one run each."""

    def test_a_tree_of_both_kinds_and_back(self):
        files = {
            "menu/digit.m8": m8_full(1, b"menu/digit", b""),
            "menu/digit.m32": m32_full(2, name=b"menu/digit"),
            "menu/plain.m32": m32_full(3, name=b"menu/plain"),
            "castle/wall.m8": m8_full(4, b"castle/wall", b"castle/wall2", (1, 2, 3)),
        }
        for name, data in files.items():
            self.write("game/" + name, data)
        # The M32 file listed first, then after its twin: the same names either way.
        for specs in (("game/*.m32", "game/*.m8"), ("game/*.m8", "game/*.m32")):
            with self.subTest(specs=specs):
                status, out = self.run_tool("-F5", "-S", "-Opng", *specs)
                self.assertEqual(status, 0, out)
                self.assertEqual(sorted(os.listdir(self.path("png/menu"))),
                                 sorted(n for n in ("digit.png", "digit.m32.png", "plain.png")))
                self.assertEqual(out.count("Kind in name......... an M8 file of this name is in the run"), 1)
                status, out = self.run_tool("-S", "-Oback", "png/*.png")
                self.assertEqual(status, 0, out)
                for name, data in files.items():
                    made = self.read("back/" + name)
                    if name.endswith(".m8"):
                        self.assertEqual(made, data, name)
                    else:
                        self.assertEqual(outside_tables(made), outside_tables(data), name)
                        self.assertEqual(parse_m32(made)["levels"][0], parse_m32(data)["levels"][0], name)
        # -M8 typed: the name's kind gives way.
        status, out = self.run_tool("-M8", "-Oforced", "png/menu/digit.m32.png")
        self.assertEqual(status, 0, out)
        self.assertEqual(parse_m8(self.read("forced/digit.m32.m8"))["name"],
                         b"menu/digit".ljust(32, b"\x00"))


@unittest.skipUnless(png_available(), NO_PNG)
class Originals(ProgramTest):
    """-T: a game's textures, loose and in archives, to PNG, through a program
    that drops the chunk, and back."""

    def setUp(self):
        super().setUp()
        self.lava = m8_full(1, b"textures/castle/lava1", b"castle/lava2", (0x20, 8, 5))
        self.wall = m8_full(2, b"Andoria/lbrick3", b"", (0, 1, 0))
        self.menu = m8_full(3, b"pics/menu", b"", (0, 0, 0), levels=mip_chain(20, 10, seed=3)[:1])  # one ratio
        self.skin = m32_full(4)
        self.flat = m32_full(5, b"pics/flat", single=True)  # one ratio
        self.write("base/Textures/Castle/Lava1.m8", self.lava)
        self.write("base/Htic2-0.pak", pak_bytes([("textures/andoria/lbrick3.m8", m8_full(9, b"old", b"")),
                                            ("pics/menu.m8", self.menu), ("models/skin.m32", self.skin),
                                            ("pics/flat.m32", self.flat)]))
        self.write("base/Htic2-1.pak", pak_bytes([("textures/andoria/lbrick3.m8", self.wall)]))

    def to_png(self):
        for spec in ("base/*.m8", "base/Htic2-0.pak/*.m8", "base/Htic2-0.pak/*.m32", "base/Htic2-1.pak/*.m8"):
            status, out = self.run_tool("-F5", "-S", "-Opng", spec)
            self.assertEqual(status, 0, out)

    def resaved(self):
        """The pictures as Pillow writes them again, without their text, in
        folders and files of lower-case names."""
        self.to_png()
        for folder, _, names in os.walk(self.path("png")):
            for n in names:
                below = os.path.relpath(os.path.join(folder, n), self.path("png")).lower()
                with Image.open(os.path.join(folder, n)) as image:
                    image.load()
                    self.assertIn(KEYWORD, image.text)
                    os.makedirs(os.path.dirname(self.path(os.path.join("edit", below))), exist_ok=True)
                    image.save(self.path(os.path.join("edit", below)))
        with Image.open(self.path("edit/textures/castle/lava1.png")) as image:
            self.assertNotIn(KEYWORD, image.text)

    def test_unedited_textures_are_their_originals_byte_for_byte(self):
        self.resaved()
        status, out = self.run_tool("-S", "-Tbase", "-Tbase/*.pak", "-Omod", "edit/*.png")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("mod/textures/castle/lava1.m8"), self.lava)
        self.assertEqual(self.read("mod/textures/andoria/lbrick3.m8"), self.wall,
                         "Htic2-1.pak before Htic2-0.pak")
        self.assertEqual(self.read("mod/pics/menu.m8"), self.menu)
        self.assertEqual(self.read("mod/models/skin.m32"), self.skin, "the original's kind")
        self.assertIn("Unchanged............ Ok (the original's bytes)", out)
        self.assertIn("Header fields.......... from base/Htic2-1.pak/textures/andoria/lbrick3.m8", out)
        self.assertIn("Header fields.......... from base/Textures/Castle/Lava1.m8", out)

    def test_edited_textures_get_their_originals_fields(self):
        self.resaved()
        for name in ("textures/castle/lava1", "pics/menu", "models/skin", "pics/flat"):
            path = self.path(f"edit/{name}.png")
            with Image.open(path) as image:
                image = image.convert("RGBA")
                image.putpixel((1, 1), (1, 2, 3, 255))
                image.save(path)
        status, out = self.run_tool("-S", "-Tbase", "-Tbase/*.pak", "-Omod", "edit/*.png")
        self.assertEqual(status, 0, out)
        lava = self.read("mod/textures/castle/lava1.m8")
        self.assertNotEqual(lava, self.lava)
        made, original = parse_m8(lava), parse_m8(self.lava)
        for field in ("name", "anim", "flags"):
            self.assertEqual(made[field], original[field], field)
        self.assertEqual(len(made["levels"]), len(original["levels"]))
        menu = parse_m8(self.read("mod/pics/menu.m8"))
        self.assertEqual(len(menu["levels"]), 1, "a texture of one ratio keeps one")
        self.assertEqual(menu["name"], b"pics/menu".ljust(32, b"\x00"))
        skin = self.read("mod/models/skin.m32")
        self.assertEqual(outside_tables(skin), outside_tables(self.skin))
        self.assertEqual(parse_m32(skin)["levels"][0][2][4 * 9:4 * 10], bytes((1, 2, 3, 255)))
        self.assertEqual(len(parse_m32(skin)["levels"]), len(parse_m32(self.skin)["levels"]))
        flat = self.read("mod/pics/flat.m32")
        self.assertEqual(len(parse_m32(flat)["levels"]), 1, "an M32 of one ratio keeps one")
        self.assertEqual(outside_tables(flat), outside_tables(self.flat))

    def test_a_kind_typed_takes_an_original_of_the_other_kind_when_none_of_its_own(self):
        # The README's "every texture an M32 file": the game's M8 originals
        # give the fields both kinds have; an M32 original of the picture's
        # name is still its own kind's and comes back whole.
        self.resaved()
        status, out = self.run_tool("-M32", "-S", "-Tbase", "-Tbase/*.pak", "-Omod32", "edit/*.png")
        self.assertEqual(status, 0, out)
        lava = parse_m32(self.read("mod32/textures/castle/lava1.m32"))
        self.assertEqual((lava["name"].rstrip(b"\x00"), lava["anim"].rstrip(b"\x00"), lava["flags"]),
                         (b"textures/castle/lava1", b"castle/lava2", (0x20, 8, 5)))
        self.assertIn("Header fields.......... from base/Textures/Castle/Lava1.m8", out)
        self.assertEqual(self.read("mod32/models/skin.m32"), self.skin)

        status, out = self.run_tool("-M8", "-S", "-Tbase", "-Tbase/*.pak", "-Omod8", "edit/*.png")
        self.assertEqual(status, 0, out)
        skin = parse_m8(self.read("mod8/models/skin.m8"))
        self.assertEqual((skin["name"], skin["anim"], skin["flags"]),
                         (b"models/skin".ljust(32, b"\x00"), b"x" * 32, (0xFFFFFFFF, 0x7FFFFFFF, 9)))
        self.assertIn("Header fields.......... from base/Htic2-0.pak/models/skin.m32", out)
        self.assertEqual(self.read("mod8/textures/castle/lava1.m8"), self.lava)

    def test_sources_chunk_and_options_in_their_order(self):
        self.to_png()
        lava_png = self.path("png/Textures/Castle/Lava1.png")
        with Image.open(lava_png) as image:
            picture = image.copy()
            info = PngImagePlugin.PngInfo()
            info.add_text(KEYWORD, image.text[KEYWORD].replace("flags 00000020", "flags 00000040"))
        os.makedirs(self.path("own/Textures/Castle"))
        os.makedirs(self.path("plain"))
        # A chunk that says otherwise loses to the original; -N and -A win over both.
        picture.save(self.path("own/Textures/Castle/Lava1.png"), pnginfo=info)
        picture.save(self.path("own/new.png"), pnginfo=info)
        picture.save(self.path("plain/fresh.png"))
        status, out = self.run_tool("-S", "-Tbase", "-Oout", "own/*.png")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.read("out/Textures/Castle/Lava1.m8"), self.lava, "-T over the chunk")
        self.assertEqual(parse_m8(self.read("out/new.m8"))["flags"], (0x40, 8, 5))
        self.assertIn("Header fields.......... from the picture's header text, no original found", out)

        status, out = self.run_tool("-S", "-Tbase", "-Ntex/", "-Anext", "-Oout2", "own/*.png")
        self.assertEqual(status, 0, out)
        made = self.read("out2/Textures/Castle/Lava1.m8")
        self.assertEqual(made[4:36], "tex/lava1.m8".lower().encode().ljust(32, b"\x00"))
        self.assertEqual(made[228:260], b"next".ljust(32, b"\x00"))
        self.assertEqual(made[:4] + made[36:228] + made[260:], self.lava[:4] + self.lava[36:228] + self.lava[260:])
        self.assertIn("Ok (the original's bytes, name from -N, animation name from -A)", out)
        new = parse_m8(self.read("out2/new.m8"))
        self.assertEqual((new["name"].rstrip(b"\x00"), new["anim"].rstrip(b"\x00"), new["flags"]),
                         (b"tex/new.m8", b"next", (0x40, 8, 5)))

        # An unedited M32: its 128-byte names set, every other byte its original's.
        status, out = self.run_tool("-S", "-Tbase/Htic2-0.pak", "-Nskins/", "-Anext/skin", "-Oout4", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Ok (the original's bytes, name from -N, animation name from -A)", out)
        made = self.read("out4/models/skin.m32")
        self.assertEqual(made[4:132], "skins/skin.m32".lower().encode().ljust(128, b"\x00"))
        self.assertEqual(made[260:388], b"next/skin".ljust(128, b"\x00"))
        self.assertEqual(made[:4] + made[132:260] + made[388:], self.skin[:4] + self.skin[132:260] + self.skin[388:])

        status, out = self.run_tool("-Tbase", "-Oout3", "plain/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... no original found", out)
        self.assertEqual(parse_m8(self.read("out3/fresh.m8"))["flags"], (0, 0, 0))

    def test_a_wal_picture_takes_its_originals_fields_not_its_own(self):
        status, out = self.run_tool("-F3", "-S", "-Owal", "base/*.m8")
        self.assertEqual(status, 0, out)
        wal = bytearray(self.read("wal/Textures/Castle/Lava1.wal"))
        wal[0:32] = b"wal/own/name".ljust(32, b"\x00")
        wal[56:88] = b"wal/own/next".ljust(32, b"\x00")
        wal[88:100] = struct.pack("<III", 0x400, 0x10, 77)
        self.write("wal/Textures/Castle/Lava1.wal", bytes(wal))
        status, out = self.run_tool("-S", "-Tbase", "-Oback", "wal/*.wal")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... from base/Textures/Castle/Lava1.m8", out)
        made, original = parse_m8(self.read("back/Textures/Castle/Lava1.m8")), parse_m8(self.lava)
        for field in ("name", "anim", "flags"):
            self.assertEqual(made[field], original[field], field)

    def test_damaged_or_doubtful_originals_refuse_their_picture(self):
        self.to_png()
        self.write("broken/Textures/Castle/Lava1.m8", self.lava[:1100])
        status, out = self.run_tool("-S", "-Tbroken", "-Tnosuch/*.pak", "-Oout", "png/*.png")
        self.assertEqual(status, 1, out)
        self.assertIn("Nothing matches........ nosuch/*.pak\n", out)
        self.assertIn("The original broken/Textures/Castle/Lava1.m8 is refused: ratio 1:1 lies outside the file.", out)
        self.assertFalse(os.path.exists(self.path("out/Textures/Castle/Lava1.m8")))
        if windows_program():
            return
        self.write("twice/Textures/castle/Lava1.m8", self.lava)
        self.write("twice/Textures/Castle/Lava1.m8", self.lava)
        status, out = self.run_tool("-S", "-Ttwice", "-Oout", "png/*.png")
        self.assertEqual(status, 1, out)
        self.assertRegex(out, "twice/Textures/[Cc]astle and twice/Textures/[Cc]astle differ only in letter case")

    def test_a_source_that_names_nothing_stops_the_run_before_anything_is_written(self):
        self.to_png()
        before = files_below(self.dir)
        cases = [
            (("-T", "base"), "The source of originals -T needs a name (-Tfolder, no blank between)"),
            (("-Tbase", "-T"), "The source of originals -T needs a name (-Tfolder, no blank between)"),
            (("-Tnosuch",), "-Tnosuch names no folder or archive"),
            (("-Tbase", "-Tbase/Htic2-5.pak"), "-Tbase/Htic2-5.pak names no folder or archive"),
            (("-Tbase/Textures/Castle/Lava1.m8",), "-Tbase/Textures/Castle/Lava1.m8 names no folder or archive"),
        ]
        for sources, why in cases:
            for out_to in ("-Omod", "-Omod.pak"):
                with self.subTest(sources=sources, out_to=out_to):
                    status, out = self.run_tool("-S", *sources, out_to, "png/*.png")
                    self.assertEqual(status, 1, out)
                    self.assertIn(f"Aborted: {why}.", out)
                    self.assertNotIn("Cheking", out)
                    self.assertEqual(files_below(self.dir), before, "nothing written")

    def test_a_pattern_that_matches_no_archive_is_said_and_the_run_goes_on(self):
        self.to_png()
        self.write("loose/Textures/Castle/Lava1.m8", self.lava)  # a game of loose files
        status, out = self.run_tool("-L", "-S", "-Tloose", "-Tloose/*.pak", "-Omod", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("├─ Originals................ Ok (1 folder or archive)\n"
                      "├─── Nothing matches........ loose/*.pak\n├─ Cheking", out)
        self.assertNotIn("Not converted", out)
        self.assertIn("Header fields.......... from loose/Textures/Castle/Lava1.m8", out)
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn("Originals: 1 folder(s) and archive(s)\r\n", log)
        self.assertIn(" -    No folder or archive matches loose/*.pak\r\n", log)
        # Nothing at all to search is no failure either.
        status, out = self.run_tool("-S", "-Tnone*", "-Omod2", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Originals................ Ok (0 folders and archives)\n├─── Nothing matches........ none*\n", out)

    def test_in_an_archive_the_first_entry_of_a_name_in_any_letter_case_is_the_original(self):
        self.to_png()
        other = m8_full(7, b"the/second", b"", (0x40, 2, 1))
        for second in ("textures/castle/lava1.m8", "Textures/Castle/LAVA1.M8"):
            with self.subTest(second=second):
                self.write("twice.pak", pak_bytes([("textures/castle/lava1.m8", self.lava), (second, other)]))
                status, out = self.run_tool("-S", "-Ttwice.pak", "-Oout", "png/*.png")
                self.assertEqual(status, 0, out)
                self.assertIn("Header fields.......... from twice.pak/textures/castle/lava1.m8", out)
                self.assertEqual(self.read("out/Textures/Castle/Lava1.m8"), self.lava)


@unittest.skipUnless(png_available(), NO_PNG)
class FieldOrder(ProgramTest):
    """Where a created texture's fields come from when its sources differ:
    an original of the kind made, then the picture's text, then an original
    of the other kind, then the defaults, which the block names."""

    def test_an_m32s_text_wins_over_an_m8_original(self):
        # Every M32-only field set: alternate and damage names, scales, a
        # detail texture, blend words.
        hero = m32_full(6, name=b"skins/hero")
        self.write("game/skins/hero.m32", hero)
        status, out = self.run_tool("-F5", "-S", "-Opng", "game/*.m32")
        self.assertEqual(status, 0, out)
        self.write("base/skins/hero.m8", m8_full(7, b"skins/hero8", b"next8", (1, 2, 3), size=(8, 4)))

        status, out = self.run_tool("-S", "-Tbase", "-Omod", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... from the picture's header text\n", out)
        made = self.read("mod/skins/hero.m32")
        self.assertEqual(outside_tables(made), outside_tables(hero), "every field of the text, none of the M8's")

        # Made as an M8, the M8 original is of the kind made and wins over the text.
        status, out = self.run_tool("-M8", "-S", "-Tbase", "-Omod8", "png/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... from base/skins/hero.m8", out)
        made8 = parse_m8(self.read("mod8/skins/hero.m8"))
        self.assertEqual((made8["name"].rstrip(b"\x00"), made8["anim"].rstrip(b"\x00"), made8["flags"]),
                         (b"skins/hero8", b"next8", (1, 2, 3)))

    def test_a_picture_without_its_text_says_the_defaults_were_used(self):
        wall = m8_full(8, b"textures/wall", b"textures/wall2", (0x800, 1, 2))
        self.write("game/wall.m8", wall)
        for code in ("-F5", "-F0"):
            status, out = self.run_tool(code, "-Opics", "game/*.m8")
            self.assertEqual(status, 0, out)
        with Image.open(self.path("pics/wall.png")) as image:
            image.load()
            os.makedirs(self.path("edited"))
            image.save(self.path("edited/wall.png"))

        # A PNG whose text an editor dropped says so; a PCX never holds one.
        status, out = self.run_tool("-Oback", "edited/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... nothing known, the defaults used\n", out)
        self.assertIn("\nNotices: 1\n  edited/wall.png: Header fields: nothing known, the defaults used\n", out)
        self.assertEqual(parse_m8(self.read("back/wall.m8"))["flags"], (0, 0, 0))
        status, out = self.run_tool("-Oback", "pics/*.pcx")
        self.assertEqual(status, 0, out)
        self.assertNotIn("Header fields", out)
        # With -T the block says what -T found instead.
        status, out = self.run_tool("-Tgame", "-Oback2", "edited/*.png")
        self.assertEqual(status, 0, out)
        self.assertIn("Header fields.......... from game/wall.m8", out)
        self.assertNotIn("defaults", out)
        self.assertNotIn("Notices", out)


if __name__ == "__main__":
    unittest.main()
