"""Writing a PACK archive: -O naming a .pak file makes the run's outputs the
archive's entries. The archive is read here by a parser of its own, written
from the format (not from the program's reader), and by m8tool itself."""
import os
import re
import shutil
import signal
import struct
import unittest

from m8test import (FIXTURES, ProgramTest, files_below, m32_bytes, m8_bytes, mip_chain, pak_bytes, pattern,
                    png_available, read_pak, rgba_pattern, truecolour_tga_bytes, under_runner, under_wine,
                    windows_program)
from test_faults import TEMPORARY, FaultTest, Running, big_m8
from test_malformed import pcx_bytes
from test_trees import checked, name_order

TEMPORARY_PREFIX = ".m8tool-"


def masked(report):
    """The report without what differs from run to run: the time and the rate."""
    report = re.sub(r"Work finished in \d+\.\d+ seconds", "Work finished in T seconds", report)
    return re.sub(r"Input Speed of \d+ ", "Input Speed of R ", report)


def without_text_chunks(png):
    """A PNG file without its tEXt, zTXt and iTXt chunks."""
    out, pos = png[:8], 8
    while pos < len(png):
        length = struct.unpack_from(">I", png, pos)[0]
        chunk = png[pos:pos + 12 + length]
        if chunk[4:8] not in (b"tEXt", b"zTXt", b"iTXt"):
            out += chunk
        pos += 12 + length
    return out


def read_pak2(data):
    """The entries of a PAK2 archive as (name, bytes), in directory order:
    "PAK2", the directory's offset and length (little-endian 32-bit words),
    the directory last and ending the file, each record a name NUL-padded
    to 128 bytes and two 32-bit words, its offset and length (136 bytes);
    the entries' data fills bytes 12 to the directory."""
    assert data[:4] == b"PAK2", data[:4]
    dir_offset, dir_length = struct.unpack_from("<ii", data, 4)
    assert dir_length % 136 == 0, dir_length
    assert dir_offset + dir_length == len(data), (dir_offset, dir_length, len(data))
    entries, spans = [], []
    for at in range(dir_offset, dir_offset + dir_length, 136):
        raw = data[at:at + 128]
        offset, length = struct.unpack_from("<ii", data, at + 128)
        name, nul, rest = raw.partition(b"\0")
        assert nul and rest == bytes(len(rest)), raw
        assert 12 <= offset and offset + length <= dir_offset, (name, offset, length)
        entries.append((name.decode("utf-8"), data[offset:offset + length]))
        spans.append((offset, length))
    pos = 12
    for offset, length in sorted(spans):
        assert offset == pos, (offset, pos)
        pos += length
    assert pos == dir_offset, (pos, dir_offset)
    return entries


def temporaries(root):
    return [os.path.join(d, n) for d, _, names in os.walk(root) for n in names if n.startswith(TEMPORARY_PREFIX)]


class Packs(ProgramTest):
    def tree(self):
        """Pictures and textures of each kind in a small tree."""
        for i, name in enumerate(["src/a.pcx", "src/walls/b.pcx", "src/walls/deep/c.pcx"]):
            self.write(name, pcx_bytes(16 + 8 * i, 16, pattern(16 + 8 * i, 16, seed=i)))
        for i, name in enumerate(["src/d.m8", "src/walls/e.m8"]):
            self.write(name, m8_bytes(mip_chain(32, 16, seed=i)))
        for i, name in enumerate(["src/f.tga", "src/walls/g.tga"]):
            self.write(name, truecolour_tga_bytes(8, 8 * (i + 1), rgba_pattern(8, 8 * (i + 1), seed=i)))
        self.write("src/h.m32", m32_bytes([(8, 8, rgba_pattern(8, 8)), (4, 4, rgba_pattern(4, 4, 1))]))

    def runs(self):
        return [["-S", "src/*.pcx"], ["-S", "-F1", "src/*.m8"], ["-S", "-M32", "src/*.tga"],
                ["-S", "-F2", "src/*.m32"]]

    def test_the_archive_holds_what_a_folder_run_writes_entry_for_entry(self):
        self.tree()
        for args in self.runs():
            with self.subTest(args=args):
                shutil.rmtree(self.path("loose"), ignore_errors=True)
                status, out = self.run_tool(*args[:-1], "-Oloose", args[-1])
                self.assertEqual(status, 0, out)
                loose = files_below(self.path("loose"))
                self.assertTrue(loose)
                archives = []
                for jobs in ("-J1", "-J8"):
                    if os.path.exists(self.path("pack.pak")):
                        os.remove(self.path("pack.pak"))
                    status, out = self.run_tool(jobs, *args[:-1], "-Opack.pak", args[-1])
                    self.assertEqual(status, 0, out)
                    archives.append(self.read("pack.pak"))
                    entries = read_pak(archives[-1])
                    # The entries are named as the loose files are, on every system.
                    self.assertEqual({name: data for name, data in entries}, loose)
                    # In list order: the order the report checks the inputs in.
                    stems = [name.rsplit(".", 1)[0].lower() for name, _ in entries]
                    self.assertEqual(stems, [c.rsplit(".", 1)[0].lower() for c in checked(out)])
                    # Each output is named by the archive, as typed, and its entry.
                    self.assertIn(("pack.pak/" + entries[0][0]).lower(), out.lower())
                    self.assertEqual(temporaries(self.dir), [])
                self.assertEqual(archives[0], archives[1], "-J1 and -J8 make the same bytes")

    def test_an_archive_is_the_same_whatever_order_a_folder_lists_its_files_in(self):
        """Into an archive every folder is taken in name order (a plain
        pattern's files, -S's folders, the archives a pattern matches), so its
        bytes depend on the inputs alone; into a folder a plain pattern keeps
        the folder's own order."""
        names = [f"p{i}.pcx" for i in range(40)] + ["P5a.pcx", "_p.pcx", "Q.pcx"]
        for folder, order in (("pics", names), ("again", names[::-1])):  # two orders of making them
            for i, name in sorted(enumerate(names), key=lambda n: order.index(n[1])):
                self.write(f"{folder}/{name}", pcx_bytes(8, 8, pattern(8, 8, seed=i)))
        in_name_order = sorted(names, key=name_order)
        for folder in ("pics", "again"):
            status, out = self.run_tool(f"-O{folder}.pak", f"{folder}/*.pcx")
            self.assertEqual(status, 0, out)
            self.assertEqual([n for n, _ in read_pak(self.read(f"{folder}.pak"))],
                             [n[:-4] + ".m8" for n in in_name_order])
            self.assertEqual([c.lower() for c in checked(out)], [n.lower() for n in in_name_order])
        self.assertEqual(self.read("pics.pak"), self.read("again.pak"))
        status, out = self.run_tool("-Oloose", "pics/*.pcx")
        self.assertEqual(status, 0, out)
        if not windows_program():  # Wine lists a folder in an order of its own
            held = [n for n in os.listdir(self.path("pics")) if n.endswith(".pcx")]
            self.assertNotEqual(held, in_name_order, "the folder holds its files in name order: nothing to see")
            self.assertEqual([c.lower() for c in checked(out)], [n.lower() for n in held])
        # -S: each folder's files, then its folders, each in name order.
        for i, name in enumerate(["tree/b/x.pcx", "tree/B.pcx", "tree/a/y.pcx", "tree/_/z.pcx", "tree/a.pcx"]):
            self.write(name, pcx_bytes(8, 8, pattern(8, 8, seed=i)))
        status, out = self.run_tool("-S", "-Otree.pak", "tree/*.pcx")
        self.assertEqual(status, 0, out)
        self.assertEqual([n for n, _ in read_pak(self.read("tree.pak"))],
                         ["a.m8", "B.m8", "_/z.m8", "a/y.m8", "b/x.m8"])
        # The archives a pattern matches, each in its own stored order.
        for name, inner in (("z.pak", ["z2", "z1"]), ("A.pak", ["a2", "a1"]), ("m.pak", ["m1"])):
            self.write(f"archives/{name}", pak_bytes([(f"{n}.m8", m8_bytes(mip_chain(8, 8))) for n in inner]))
        status, out = self.run_tool("-F1", "-Obmps.pak", "archives/*.pak/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual([n for n, _ in read_pak(self.read("bmps.pak"))],
                         ["a2.bmp", "a1.bmp", "m1.bmp", "z2.bmp", "z1.bmp"])

    def test_files_finished_ahead_of_a_slow_first_one_go_in_after_it(self):
        """With -J8 the small files are done long before the first, a noisy
        true-colour picture to quantise: they still go in behind it, in list
        order, and the archive is the one of a run one file at a time."""
        self.write("src/first.tga", truecolour_tga_bytes(512, 512, os.urandom(512 * 512 * 4)))
        small = [f"src/s{i:02d}.pcx" for i in range(12)]
        for i, name in enumerate(small):
            self.write(name, pcx_bytes(8, 8, pattern(8, 8, seed=i)))
        archives = {}
        for jobs in ("-J1", "-J8"):
            status, out = self.run_tool(jobs, f"-O{jobs}.pak", "src/first.tga", *small)
            self.assertEqual(status, 0, out)
            archives[jobs] = self.read(f"{jobs}.pak")
            names = [name.lower() for name, _ in read_pak(archives[jobs])]
            self.assertEqual(names, ["first.m8"] + [name[4:-4] + ".m8" for name in small], jobs)
        self.assertEqual(archives["-J1"], archives["-J8"])
        self.assertEqual(temporaries(self.dir), [])

    def test_the_log_names_each_entry_by_the_archive_as_typed(self):
        self.tree()
        os.mkdir(self.path("sub"))
        status, out = self.run_tool("-S", "-F1", "-L", "-Osub/../Pack.pak", "src/*.m8")
        self.assertEqual(status, 0, out)
        log = self.read("M8TOOL.LOG").decode()
        names = [name for name, _ in read_pak(self.read("Pack.pak"))]
        self.assertEqual(len(names), 2)
        for name in names:
            self.assertIn(" -    Output is " + ("sub/../Pack.pak/" + name).upper() + "\r\n", log)
        self.assertIn(" - Archive is sub/../Pack.pak (2 files)\r\n", log)

    def test_a_second_run_adds_to_the_archive_and_replaces_what_it_makes_again(self):
        self.tree()
        status, out = self.run_tool("-S", "-Omod/pack.pak", "src/*.pcx")
        self.assertEqual(status, 0, out)
        first = read_pak(self.read("mod/pack.pak"))
        status, out = self.run_tool("-S", "-M32", "-Omod/pack.pak", "src/*.tga")
        self.assertEqual(status, 0, out)
        both = read_pak(self.read("mod/pack.pak"))
        self.assertEqual(both[:len(first)], first, "the older entries first, in their order")
        self.assertEqual([n for n, _ in both[len(first):]], ["f.m32", "walls/g.m32"])
        # b.pcx changed: made again, it leaves its old place and comes last.
        self.write("src/walls/b.pcx", pcx_bytes(8, 8, pattern(8, 8, seed=9)))
        status, out = self.run_tool("-S", "-Omod/pack.pak", "src/b*.pcx")
        self.assertEqual(status, 0, out)
        third = read_pak(self.read("mod/pack.pak"))
        self.assertEqual([n for n, _ in third], ["a.m8", "walls/deep/c.m8", "f.m32", "walls/g.m32", "walls/b.m8"])
        self.assertNotEqual(dict(third)["walls/b.m8"], dict(first)["walls/b.m8"])
        self.assertEqual(sorted(os.listdir(self.path("mod"))), ["pack.pak"])

    def test_an_archive_reads_back_as_the_loose_files_it_was_made_from(self):
        self.tree()
        status, out = self.run_tool("-S", "-Opack.pak", "src/*.pcx")
        self.assertEqual(status, 0, out)
        status, out = self.run_tool("-S", "-Oloose", "src/*.pcx")
        self.assertEqual(status, 0, out)
        picture = ["-F5"] if png_available() else ["-F1"]
        status, out = self.run_tool(*picture, "-S", "-Ocheck", "pack.pak/*.m8")
        self.assertEqual(status, 0, out)
        status, out = self.run_tool(*picture, "-S", "-Ofromloose", "loose/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(files_below(self.path("check")), files_below(self.path("fromloose")))
        self.assertEqual(len(files_below(self.path("check"))), 3)

    @unittest.skipUnless(png_available(), "needs PNG pictures")
    def test_the_whole_game_round_trip_ends_in_one_pack_of_the_originals(self):
        """The game's textures to PNG, back with their originals' headers (-T,
        loose and packed) into one .pak: unedited, every entry is its original
        byte for byte, and the pack reads back as the pictures did."""
        originals = {"textures/castle/wall.m8": m8_bytes(mip_chain(16, 16), name=b"castle/wall", flags=3,
                                                         contents=5, value=7),
                     "textures/floor.m8": m8_bytes(mip_chain(8, 8, seed=2), name=b"floor", value=1)}
        for name, data in originals.items():
            self.write("base/" + name, data)
        packed = m8_bytes(mip_chain(8, 8, seed=4), name=b"inpak", flags=9)
        self.write("base/Htic2-0.pak", pak_bytes([("textures/packed.m8", packed)]))
        status, out = self.run_tool("-F5", "-S", "-Opng", "base/*.m8", "base/*.pak/*.m8")
        self.assertEqual(status, 0, out)
        # As an editor may save them: without the text that carries the header.
        for name in files_below(self.path("png")):
            self.write("png/" + name, without_text_chunks(self.read("png/" + name)))
        status, out = self.run_tool("-S", "-Tbase", "-Tbase/*.pak", "-Omod/Htic2-9.pak", "png/*.png")
        self.assertEqual(status, 0, out)
        entries = read_pak(self.read("mod/Htic2-9.pak"))
        expected = dict(originals)
        expected["textures/packed.m8"] = packed
        # (Pictures made on Windows end in .PNG: their entries then in .M8.)
        self.assertEqual({name.lower(): data for name, data in entries}, expected)
        status, out = self.run_tool("-F5", "-S", "-Ocheck", "mod/Htic2-9.pak/*.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual({n: without_text_chunks(d) for n, d in files_below(self.path("check")).items()},
                         files_below(self.path("png")))

    def test_the_archives_in_the_fixtures_are_what_this_writer_makes_on_every_system(self):
        """tests/fixtures/written-*.pak seed the archive reader's fuzz target:
        archives as m8tool writes them. The same inputs make them again byte
        for byte, here and under Wine (an archive is the same everywhere)."""
        def same_as_fixture(name):
            made = self.read("out/Textures.PAK")
            path = os.path.join(FIXTURES, name)
            if os.environ.get("M8TOOL_WRITE_FIXTURES") == "1":  # after a change to what m8tool makes
                with open(path, "wb") as f:
                    f.write(made)
            with open(path, "rb") as f:
                self.assertEqual(made, f.read(), f"{name} differs: if what m8tool makes changed on purpose, "
                                                 "run this test once with M8TOOL_WRITE_FIXTURES=1")

        self.tree()
        status, out = self.run_tool("-S", "-J3", "-Oout/Textures.PAK", "src/*.pcx")
        self.assertEqual(status, 0, out)
        same_as_fixture("written-textures.pak")
        self.write("src/Upper/Wall.PCX", pcx_bytes(8, 8, pattern(8, 8, 5)))  # Wall.M32 everywhere
        status, out = self.run_tool("-S", "-M32", "-Oout/Textures.PAK", "src/*.tga", "src/Upper/*.PCX")
        self.assertEqual(status, 0, out)
        same_as_fixture("written-update.pak")

    def test_refused_at_the_start_with_nothing_written(self):
        self.write("src/a.pcx", pcx_bytes(8, 8, pattern(8, 8)))
        self.write("old.m8", m8_bytes(mip_chain(8, 8)))
        older = pak_bytes([("kept.m8", m8_bytes(mip_chain(8, 8)))])
        self.write("pack.pak", older)
        self.write("bad.pak", b"PACK" + struct.pack("<ii", 40, 64) + b"short")
        cases = [
            (["-F4", "-Opack.pak", "old.m8"], "pack.pak", "The screen (-F4) cannot be written into an archive"),
            (["-Opack.pak", "pack.pak/*.m8"], "pack.pak", "The archive pack.pak is also an input of this run"),
            (["-S", "-Opack.pak", "*.pak"], "pack.pak", None),
            (["-Obad.pak", "src/*.pcx"], "bad.pak", "The archive bad.pak is damaged"),
        ]
        for args, archive, message in cases:
            with self.subTest(args=args):
                before = self.read(archive)
                status, out = self.run_tool(*args)
                self.assertEqual(self.read(archive), before)
                self.assertEqual(temporaries(self.dir), [])
                if message is None:  # "*.pak" lists no file: the archive is no input then
                    continue
                self.assertEqual(status, 1, out)
                self.assertIn("Aborted: " + message, out)
                self.assertNotIn("Cheking", out)

    def test_an_input_listed_through_the_archive_itself_is_refused_whatever_its_spelling(self):
        self.write("pack.pak", pak_bytes([("a.m8", m8_bytes(mip_chain(8, 8)))]))
        os.mkdir(self.path("sub"))
        status, out = self.run_tool("-F1", "-Osub/../pack.pak", "pack.pak/*.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("is also an input of this run", out)

    def test_each_file_the_archive_cannot_take_is_refused_and_the_others_go_in(self):
        long_folder = "f" * 50
        self.write("src/" + long_folder + "/x.pcx", pcx_bytes(8, 8, pattern(8, 8)))   # 50 + 1 + 4 = 55 bytes: fits
        self.write("src/" + long_folder + "/xy.pcx", pcx_bytes(8, 8, pattern(8, 8)))  # 56 bytes: too long
        self.write("src/ok.pcx", pcx_bytes(8, 8, pattern(8, 8, 1)))
        self.write("other/ok.pcx", pcx_bytes(8, 8, pattern(8, 8, 2)))  # the same entry name as src/ok.pcx
        self.write("src/bad.pcx", b"not a picture")
        older = pak_bytes([("bad.m8", b"older bad"), ("ok.m8", b"older ok")])
        self.write("pack.pak", older)
        status, out = self.run_tool("-S", "-Opack.pak", "src/*.pcx", "other/ok.pcx")
        self.assertEqual(status, 1, out)
        entries = read_pak(self.read("pack.pak"))
        names = [n for n, _ in entries]
        # The older entry of the file that failed stays; the others are this run's.
        self.assertEqual(names[0], "bad.m8")
        self.assertEqual(dict(entries)["bad.m8"], b"older bad")
        self.assertEqual(sorted(names[1:]), sorted(["ok.m8", long_folder + "/x.m8"]))
        self.assertNotEqual(dict(entries)["ok.m8"], b"older ok")
        self.assertIn("longer than the 55 bytes", out)
        self.assertIn("Another file of this run was written as pack.pak/ok.m8.", out)
        self.assertEqual(temporaries(self.dir), [])

    def test_an_entry_name_windows_keeps_for_itself_is_refused_on_every_system(self):
        """An archive is the same everywhere: its entries keep to Windows' rule
        for names even where the loose files they come from may be made."""
        if windows_program():
            self.skipTest("such input files cannot be made on Windows to begin with")
        for name in ["src/con.pcx", "src/aux.x.pcx", "src/ok.pcx"]:
            self.write(name, pcx_bytes(8, 8, pattern(8, 8)))
        status, out = self.run_tool("-Opack.pak", "src/*.pcx")
        self.assertEqual(status, 1, out)
        self.assertEqual([n for n, _ in read_pak(self.read("pack.pak"))], ["ok.m8"])
        for name in ("con.m8", "aux.x.m8"):
            self.assertIn(f"pack.pak/{name} cannot be written into an archive: ", out)

    def test_nothing_converted_writes_no_archive_and_keeps_an_older_one(self):
        self.write("src/bad.pcx", b"not a picture")
        status, out = self.run_tool("-Onew.pak", "src/bad.pcx")
        self.assertEqual(status, 1, out)
        self.assertFalse(os.path.exists(self.path("new.pak")))
        older = pak_bytes([("bad.m8", b"older")])
        self.write("old.pak", older)
        status, out = self.run_tool("-Oold.pak", "src/bad.pcx")
        self.assertEqual(status, 1, out)
        self.assertEqual(self.read("old.pak"), older)
        self.assertEqual(temporaries(self.dir), [])

    def test_an_archive_that_would_pass_two_gibibytes_refuses_the_file_and_those_after_it(self):
        # An older archive one entry short of the limit, its bytes mostly a hole in the file.
        big = 2**31 - 1 - 12 - 2 * 64 - 200
        path = self.path("pack.pak")
        with open(path, "wb") as f:
            f.write(b"PACK" + struct.pack("<ii", 12 + big, 64))
            f.seek(12 + big)
            f.write(struct.pack("<56sii", b"huge.m8", 12, big))
        before_size = os.path.getsize(path)
        self.write("src/a.pcx", pcx_bytes(16, 16, pattern(16, 16)))  # more than 200 bytes made
        self.write("src/b.pcx", pcx_bytes(8, 8, pattern(8, 8)))
        status, out = self.run_tool("-J1", "-Opack.pak", "src/a.pcx", "src/b.pcx")
        self.assertEqual(status, 1, out)
        blocks = out.split("└─ Finished.")[0]
        self.assertEqual(blocks.count("would pass 2 GiB"), 2, out)
        self.assertIn("Could not write pack.pak/a.m8: the archive would pass 2 GiB", blocks)
        self.assertEqual(os.path.getsize(path), before_size)
        self.assertEqual(temporaries(self.dir), [])

    def test_pak2_archives_are_read_as_inputs_as_originals_and_updated(self):
        """PAK2 (names of 128 bytes), which the remastered port reads: its
        entries are files as a PACK archive's are, loose files' twins."""
        long_folder = "textures/" + "d" * 60
        items = [(long_folder + "/wall.m8", m8_bytes(mip_chain(16, 8), name=b"wall", flags=3, value=2)),
                 ("skins/s.m32", m32_bytes([(4, 4, rgba_pattern(4, 4)), (2, 2, rgba_pattern(2, 2, 1)),
                                            (1, 1, rgba_pattern(1, 1, 2))], name=b"skins/s"))]
        self.write("in.pak", pak_bytes(items, pak2=True))
        for name, data in items:
            self.write("loose/" + name, data)
        status, out = self.run_tool("-F2", "-S", "-Oout", "in.pak/*.m*")
        self.assertEqual(status, 0, out)
        status, out = self.run_tool("-F2", "-S", "-Ofromloose", "loose/*.m*")
        self.assertEqual(status, 0, out)
        self.assertEqual(files_below(self.path("out")), files_below(self.path("fromloose")))
        self.assertEqual(len(files_below(self.path("out"))), 2)
        # As originals (-T): unedited pictures give the archive's entries back.
        status, out = self.run_tool("-S", "-Tin.pak", "-Oback", "out/*.tga")
        self.assertEqual(status, 0, out)
        self.assertEqual({n: d for n, d in items}, files_below(self.path("back")))
        # Updated: the older entries stay, a long name among them, so it stays PAK2.
        self.write("src/a.pcx", pcx_bytes(8, 8, pattern(8, 8)))
        self.write("upd.pak", pak_bytes(items, pak2=True))
        status, out = self.run_tool("-L", "-Oupd.pak", "src/a.pcx")
        self.assertEqual(status, 0, out)
        entries = read_pak2(self.read("upd.pak"))
        self.assertEqual(entries[:2], items)
        self.assertEqual([n for n, _ in entries[2:]], ["a.m8"])
        notice = "A PAK2 archive (names over 55 bytes): the game cannot read it, the remastered port can"
        self.assertIn("Notice", out)
        self.assertIn(notice, out)
        self.assertIn(" - Notice: upd.pak: " + notice + "\r\n", self.read("M8TOOL.LOG").decode())

    def test_an_archive_holds_at_most_6144_entries_the_older_kept_included(self):
        """The game stops on an archive of more: the file that would pass it
        is refused with the reason, and every file after it."""
        older = [("1.m8", b"older")] + [(f"old/{i}.m8", b"o") for i in range(1, 6140)]
        self.write("pack.pak", pak_bytes(older))
        names = ["1"] + [f"n{i}" for i in range(6)]
        for i, name in enumerate(names):
            self.write(f"src/{name}.pcx", pcx_bytes(8, 8, pattern(8, 8, seed=i)))
        status, out = self.run_tool("-J1", "-Opack.pak", *[f"src/{n}.pcx" for n in names])
        self.assertEqual(status, 1, out)
        entries = read_pak(self.read("pack.pak"))
        self.assertEqual(len(entries), 6144)
        # 1.m8 made again counts once; n0 to n3 fill the archive, n4 and n5 are left out.
        self.assertEqual([n for n, _ in entries[-5:]], ["1.m8", "n0.m8", "n1.m8", "n2.m8", "n3.m8"])
        blocks = out.split("└─ Finished.")[0]
        why = "the archive would pass 6144 entries with it (the game stops on an archive of more)"
        for name in ("n4", "n5"):
            self.assertIn(f"Could not write pack.pak/{name}.m8: {why}", blocks)
        self.assertEqual(blocks.count(why), 2, out)

    def test_files_finished_ahead_of_a_slow_one_and_left_out_read_as_one_at_a_time(self):
        """The files after a slow one finish first on other workers, before
        the archive knows whether they fit: those that do not are refused
        with the reason, their reports and the log as in a run one file at
        a time, and the archive is the same."""
        older = [(f"old/{i}.m8", b"o") for i in range(6139)]
        self.write("src/a.pcx", pcx_bytes(1024, 1024, pattern(1024, 1024, seed=1)))
        names = [f"n{i}" for i in range(8)]
        for i, name in enumerate(names):
            self.write(f"src/{name}.pcx", pcx_bytes(8, 8, pattern(8, 8, seed=i)))
        runs = {}
        for jobs in ("-J1", "-J8"):
            self.write("pack.pak", pak_bytes(older))
            if os.path.exists(self.path("M8TOOL.LOG")):
                os.remove(self.path("M8TOOL.LOG"))
            status, out = self.run_tool(jobs, "-L", "-Opack.pak", "src/*.pcx")
            self.assertEqual(status, 1, out)
            log = [line[22:] for line in self.read("M8TOOL.LOG").decode().split("\r\n")]
            runs[jobs] = (masked(out), log, self.read("pack.pak"))
        self.assertEqual(runs["-J8"][0], runs["-J1"][0])
        self.assertEqual(runs["-J8"][1], runs["-J1"][1])
        self.assertEqual(runs["-J8"][2], runs["-J1"][2])
        entries = read_pak(runs["-J8"][2])
        self.assertEqual([n for n, _ in entries[-5:]], ["a.m8", "n0.m8", "n1.m8", "n2.m8", "n3.m8"])
        why = "the archive would pass 6144 entries with it (the game stops on an archive of more)"
        blocks = runs["-J8"][0].split("└─ Finished.")[0]
        for name in names[4:]:
            self.assertIn(f"Could not write pack.pak/{name}.m8: {why}", blocks)
        self.assertEqual(blocks.count(why), 4, runs["-J8"][0])


@unittest.skipIf(under_runner(), "needs m8tool started directly")
class PackFaults(FaultTest):
    def test_a_stopped_run_leaves_the_older_archive_and_no_temporary(self):
        older = pak_bytes([("kept.bmp", b"older")])
        for i in range(4):
            self.write(f"big{i}.m8", big_m8())
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                if under_wine() and sig != signal.SIGINT:
                    self.skipTest("Windows has no SIGTERM or SIGHUP from outside")
                self.write("out/pack.pak", older)
                run = Running(["-J2", "-F1", "-Oout/pack.pak", *[f"big{i}.m8" for i in range(4)]], self.dir)
                # Caught mid-run: the archive's temporary and an entry's made ahead of its turn.
                caught = run.stop_while(self.path("out/" + TEMPORARY), count=2)
                run.proc.send_signal(sig)
                run.proc.send_signal(signal.SIGCONT)
                status, out = run.finish()
                if not caught:
                    self.skipTest("the run ended before it could be stopped")
                self.assertEqual(status, 128 + sig, out[-300:])
                self.assertEqual(self.read("out/pack.pak"), older)
                self.assertEqual(sorted(os.listdir(self.path("out"))), ["pack.pak"])
                # The stop line, the run's last: how far it came, and that the archive was not written.
                last = out.rstrip("\n").rsplit("\n", 1)[-1]
                self.assertRegex(last, r"^Stopped: \d+ of 4 files done\. No archive was written\.$")

    def test_a_full_disk_leaves_the_older_archive_and_no_temporary(self):
        mnt = self.mount_tmpfs("mnt", "size=256k")
        older = pak_bytes([("kept.bmp", b"older")])
        with open(os.path.join(mnt, "pack.pak"), "wb") as f:
            f.write(older)
        names = [f"in{i}.m8" for i in range(5)]  # 5 x 66 kB of BMP: more than the disk holds
        for name in names:
            self.write(name, m8_bytes([(256, 256, bytes(range(256)) * 256)]))
        status, out = self.run_tool("-F1", "-O" + os.path.join(mnt, "pack.pak"), *names)
        self.assertEqual(status, 1, out)
        with open(os.path.join(mnt, "pack.pak"), "rb") as f:
            self.assertEqual(f.read(), older)
        self.assertEqual(os.listdir(mnt), ["pack.pak"])
