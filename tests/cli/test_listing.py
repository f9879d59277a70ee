"""The listing of a run's textures (-F7): one report line each and the table
TEXTURES.TSV, read back here with Python's csv module and compared with the
header fields of files made byte by byte from the header layouts."""
import csv
import io
import os
import struct
import unittest

from m8test import ProgramTest, pak_bytes, windows_program

M8_LAYOUT = struct.Struct("<i32s16i16i16i32s768sIII")
M32_LAYOUT = struct.Struct("<i128s128s128s128s16I16I16Iiiiffi128sfffffii80s")


def m8_file(sizes, name=b"", anim=b"", flags=0, contents=0, value=0, palette=None):
    """An M8 file of levels of the given sizes, stored one after the other."""
    widths, heights, offsets = [0] * 16, [0] * 16, [0] * 16
    pos, data = 1040, b""
    for i, (w, h) in enumerate(sizes):
        widths[i], heights[i], offsets[i] = w, h, pos
        data += bytes((x + y) % 256 for y in range(h) for x in range(w))
        pos += w * h
    palette = palette if palette is not None else bytes(range(256)) * 3
    return M8_LAYOUT.pack(2, name, *widths, *heights, *offsets, anim, palette, flags, contents, value) + data


def m32_file(sizes, **fields):
    """An M32 file with every header field given (or a default of its type)."""
    widths, heights, offsets = [0] * 16, [0] * 16, [0] * 16
    pos, data = 968, b""
    for i, (w, h) in enumerate(sizes):
        widths[i], heights[i], offsets[i] = w, h, pos
        data += bytes(v for y in range(h) for x in range(w) for v in (x, y, 7, 255))
        pos += w * h * 4
    f = dict(name=b"", altName=b"", animName=b"", damageName=b"", flags=0, contents=0, value=0, scaleX=0.0,
             scaleY=0.0, mipScale=0, detailName=b"", detailScaleX=0.0, detailScaleY=0.0, detailU=0.0, detailV=0.0,
             detailAlpha=0.0, detailSrcBlend=0, detailDstBlend=0, reserved=b"")
    f.update(fields)
    head = M32_LAYOUT.pack(4, f["name"], f["altName"], f["animName"], f["damageName"], *widths, *heights, *offsets,
                           f["flags"], f["contents"], f["value"], f["scaleX"], f["scaleY"], f["mipScale"],
                           f["detailName"], f["detailScaleX"], f["detailScaleY"], f["detailU"], f["detailV"],
                           f["detailAlpha"], f["detailSrcBlend"], f["detailDstBlend"], f["reserved"])
    return head + data


def f32(value):
    """The float a header holds for a Python number."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def escaped(raw):
    """A name as the header text writes it: up to the last non-NUL byte, \\xHH
    for bytes outside 0x20-0x7E, the backslash and a last blank."""
    raw = raw.rstrip(b"\0")
    out = ""
    for i, c in enumerate(raw):
        if c < 0x20 or c > 0x7E or c == 0x5C or (c == 0x20 and i == len(raw) - 1):
            out += "\\x%02X" % c
        else:
            out += chr(c)
    return "'" + out if out[:1] in ("+", "-", "=", "@") else out


class Listing(ProgramTest):
    def table(self, name="TEXTURES.TSV"):
        with open(self.path(name), newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
        return {row["path"].replace("\\", "/"): row for row in rows}

    def test_table_holds_every_header_field(self):
        m8 = dict(name=b"textures/fire/f1.m8", anim=b"fire/f2", flags=0x80000401, contents=0x20, value=300)
        self.write("base/textures/fire/f1.m8", m8_file([(64, 32), (32, 16), (16, 8)], **m8))
        self.write("base/textures/fire/f2.m8", m8_file([(8, 8)], name=b"+0button3", anim=b"FIRE/F3"))
        self.write("base/textures/fire/f3.m8", m8_file([(8, 8)], anim=b"fire/f1", flags=0x10))
        self.write("base/textures/lost.m8", m8_file([(4, 4)], anim=b"fire/nowhere"))
        m32 = dict(name=b"skins/\\odd \t\xc3\xa9 ", altName=b"=1+1", animName=b"", damageName=b"skins/broken",
                   flags=-2, contents=0x1000, value=-7, scaleX=0.1, scaleY=1 / 3, mipScale=3,
                   detailName=b"detail/rock", detailScaleX=1e-45, detailScaleY=3.4028234e38, detailU=-0.0,
                   detailV=2.5, detailAlpha=0.75, detailSrcBlend=6, detailDstBlend=-1, reserved=b"\x01" + b"\0" * 78 + b"\xff")
        self.write("base/skins/hero.m32", m32_file([(16, 8), (8, 4)], **m32))
        status, out = self.run_tool("-F7", "-S", "-Olist", "base/*.m*")
        self.assertEqual(status, 0, out)
        self.assertEqual(os.listdir(self.path("list")), [os.path.basename(self.path("list/TEXTURES.TSV"))])
        rows = self.table("list/TEXTURES.TSV")
        self.assertEqual(len(rows), 5)

        f1 = rows["base/textures/fire/f1.m8"]
        self.assertEqual((f1["kind"], f1["error"], f1["ratios"], f1["frames"]), ("M8", "", "3", "3"))
        self.assertEqual((f1["version"], f1["name"], f1["animName"]), ("2", "textures/fire/f1.m8", "fire/f2"))
        self.assertEqual((f1["flags"], f1["contents"], f1["value"]), ("80000401", "00000020", "300"))
        self.assertEqual([f1["width%d" % i] for i in (1, 2, 3, 4)], ["64", "32", "16", "0"])
        self.assertEqual([f1["offset%d" % i] for i in (1, 2, 3)], ["1040", str(1040 + 2048), str(1040 + 2560)])
        self.assertEqual(f1["palette"], (bytes(range(256)) * 3).hex().upper())
        self.assertEqual(f1["scaleX"], "")
        self.assertEqual(rows["base/textures/fire/f2.m8"]["name"], "'+0button3")
        self.assertEqual(rows["base/textures/fire/f2.m8"]["frames"], "3")  # letter case ignored
        self.assertEqual(rows["base/textures/lost.m8"]["frames"], "?")

        hero = rows["base/skins/hero.m32"]
        self.assertEqual((hero["kind"], hero["ratios"], hero["frames"], hero["version"]), ("M32", "2", "", "4"))
        for field in ("name", "altName", "animName", "damageName", "detailName"):
            self.assertEqual(hero[field], escaped(m32[field]), field)
        self.assertEqual((hero["flags"], hero["contents"]), ("FFFFFFFE", "00001000"))
        for field in ("value", "mipScale", "detailSrcBlend", "detailDstBlend"):
            self.assertEqual(int(hero[field]), m32[field], field)
        for field in ("scaleX", "scaleY", "detailScaleX", "detailScaleY", "detailU", "detailV", "detailAlpha"):
            text = hero[field]
            self.assertEqual(struct.pack("<f", float(text)), struct.pack("<f", f32(m32[field])), field)
            # The shortest that reads back: one digit less does not.
            self.assertNotIn("00000", text, field)
        self.assertEqual(hero["scaleX"], "0.1")
        self.assertEqual(hero["detailU"], "-0")
        self.assertEqual(hero["reserved"], m32["reserved"].hex().upper())
        self.assertEqual([hero["height%d" % i] for i in (1, 2, 3)], ["8", "4", "0"])
        self.assertEqual(hero["palette"], "")

        # The report: one line each, within 80 columns, with what is set.
        lines = [l for l in out.splitlines() if l.startswith(("├─ textures/", "├─ skins/"))]
        self.assertEqual(len(lines), 5, out)
        self.assertTrue(all(len(l) <= 80 for l in out.splitlines()), out)
        f1_line = next(l for l in lines if "fire/f1.m8" in l)
        for part in (" M8 64x32 3 ratios", "animName=fire/f2", "frames=3"):
            self.assertIn(part, f1_line)
        self.assertTrue(f1_line.endswith("~"), f1_line)  # cut: more is set than fits
        f3_line = next(l for l in lines if "fire/f3.m8" in l)
        self.assertTrue(f3_line.endswith(" M8 8x8 1 ratio animName=fire/f1 frames=3 flags=00000010"), f3_line)

    def test_damaged_texture_has_its_error_row_and_the_others_are_listed(self):
        self.write("a.m8", m8_file([(8, 8)]))
        self.write("b.m8", m8_file([(8, 8)])[:1100])  # its level runs past the end
        self.write("c.m8", b"\x02\0\0\0short")
        self.write("d.m8", b"not a texture at all")
        self.write("e.m32", m32_file([(4, 4)], name=b"skins/e"))
        self.write("f.m8", m8_file([]))
        status, out = self.run_tool("-F7", "*.m*")
        self.assertEqual(status, 1, out)
        rows = self.table()
        self.assertEqual(set(rows), {"a.m8", "b.m8", "c.m8", "d.m8", "e.m32", "f.m8"})
        self.assertEqual(rows["a.m8"]["error"], "")
        self.assertEqual(rows["e.m32"]["error"], "")
        self.assertEqual(rows["e.m32"]["name"], "skins/e")
        self.assertEqual(rows["b.m8"]["error"], "The Picture Ratio 1:1 lies outside the file.")
        self.assertEqual(rows["b.m8"]["width1"], "8")  # what the header holds is still shown
        self.assertEqual(rows["c.m8"]["error"], "The file ends inside its header.")
        self.assertEqual(rows["d.m8"]["error"], "The file is not a Heretic II MipMap.")
        self.assertEqual((rows["d.m8"]["kind"], rows["d.m8"]["version"]), ("", ""))
        self.assertEqual(rows["f.m8"]["error"], "The file holds no picture.")
        self.assertIn("Not converted: 4", out)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["a.m8", "b.m8", "c.m8", "d.m8", "e.m32", "f.m8",
                                                              os.path.basename(self.path("TEXTURES.TSV"))]))

    def test_archive_entries_and_long_paths(self):
        long = "textures/a_long_folder_name/and_another/long_name.m8"
        self.write("base/Htic2-0.pak", pak_bytes([(long, m8_file([(8, 8)], anim=b"short")),
                                                  ("textures/short.m8", m8_file([(4, 4)], anim=b"short"))]))
        status, out = self.run_tool("-F7", "-S", "-Olist", "-J4", "base/*.pak/*.m8")
        self.assertEqual(status, 0, out)
        rows = self.table("list/TEXTURES.TSV")
        self.assertEqual(rows["base/Htic2-0.pak/" + long]["frames"], "2")
        self.assertEqual(rows["base/Htic2-0.pak/textures/short.m8"]["frames"], "1")
        self.assertTrue(all(len(l) <= 80 for l in out.splitlines()), out)
        self.assertTrue(any(l.startswith("├─ ~") and l.endswith("name.m8 M8 8x8 1 ratio animName=short frames=2") for l in out.splitlines()),
                        out)

    def test_an_archive_is_listed_into_the_current_folder_without_an_output_folder(self):
        self.write("base/Htic2-0.pak", pak_bytes([("textures/a.m8", m8_file([(8, 8)]))]))
        self.write("base/textures/b.m8", m8_file([(4, 4)]))
        status, out = self.run_tool("-F7", "-S", "base/*.m8", "base/*.pak/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(sorted(self.table()), ["base/Htic2-0.pak/textures/a.m8", "base/textures/b.m8"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["TEXTURES.TSV", "base"])
        # the headers are what the run reads: its input speed counts them
        status, out = self.run_tool("-F7", "-I2", "-S", "base/*.m8", "base/*.pak/*.m8")
        self.assertEqual(status, 0, out)
        self.assertRegex(out, r"Input Speed of [1-9][0-9]* Bytes/sec\.")

    def test_refused_at_the_start(self):
        self.write("a.m8", m8_file([(8, 8)]))
        self.write("a.png", b"\x89PNG")
        for args, words in [
            (("-F7", "a.png"), "The listing (-F7) is made of MipMaps: name M8 or M32 files, not pictures."),
            (("-F7", "-Oout.pak", "a.m8"), "The listing (-F7) is not written into an archive: -Oout.pak must name a folder."),
            (("-F6", "a.png"), "Contact sheets (-F6) are made of MipMaps: name M8 or M32 files, not pictures."),
            (("-F6", "-Oout.pak", "a.m8"), "Contact sheets (-F6) are not written into an archive: -Oout.pak must name a folder."),
            (("-F6", "a.m8"), "Contact sheets (-F6) need an output folder (-Ofolder)."),
        ]:
            with self.subTest(args=args):
                status, out = self.run_tool(*args)
                self.assertEqual(status, 1, out)
                self.assertIn("Aborted: " + words, out)
                self.assertEqual(sorted(os.listdir(self.dir)), ["a.m8", "a.png"])


if __name__ == "__main__":
    unittest.main()
