"""The Windows build itself: m8tool.exe needs no DLL beyond the system's own,
its PNG pictures and MipMaps are those the Linux program makes from the same
inputs (M8TOOL_NATIVE names the Linux program), and the release archive
holds the program and its documents with Windows line ends."""
import io
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from PIL import Image

from m8test import (M8TOOL, RUNNER, ProgramTest, files_below, m32_bytes, m8_bytes, mip_chain, parse_m8, read_pak,
                    rgba_pattern, under_wine, windows_program)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NATIVE = os.environ.get("M8TOOL_NATIVE", "")

# The DLLs every Windows 10 system has; m8tool.exe may import from these only
# (libpng, zlib, libimagequant, libdeflate and the compiler's own libraries
# are linked in).
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll",
               "ole32.dll", "ntdll.dll", "ucrtbase.dll", "ws2_32.dll", "bcrypt.dll", "comctl32.dll"}


def pe_imports(data):
    """The names of the DLLs a PE32+ program imports, directly or delay-loaded."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not a 64-bit program")
    table = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def name_at(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    names = []
    for directory, entry_size, name_field in ((1, 20, 12), (13, 32, 4)):  # imports, delay-load imports
        rva, size = struct.unpack_from("<II", data, optional + 112 + 8 * directory)
        if not rva:
            continue
        at = offset(rva)
        while True:
            entry = data[at:at + entry_size]
            if entry == bytes(entry_size):
                break
            names.append(name_at(struct.unpack_from("<I", entry, name_field)[0]))
            at += entry_size
    return names


def pe_resources(data):
    """The resources of a PE32+ program: {(type, name): [bytes of each language]}, names and types as
    numbers or strings."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    table = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    root_rva, _ = struct.unpack_from("<II", data, optional + 112 + 8 * 2)  # the resource directory
    if not root_rva:
        return {}
    root = offset(root_rva)

    def entries(at):
        named, numbered = struct.unpack_from("<12xHH", data, at)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, at + 16 + 8 * i)
            if name & 0x80000000:
                length = struct.unpack_from("<H", data, root + (name & 0x7FFFFFFF))[0]
                start = root + (name & 0x7FFFFFFF) + 2
                name = data[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for kind, kind_target in entries(root):
        for name, name_target in entries(root + (kind_target & 0x7FFFFFFF)):
            for _, language_target in entries(root + (name_target & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", data, root + language_target)
                found.setdefault((kind, name), []).append(data[offset(rva):offset(rva) + size])
    return found


def version_info(block):
    """A VS_VERSIONINFO resource: (the fixed part's file and product versions as
    (major, minor, patch, build), {string name: value})."""
    def align(at):
        return (at + 3) & ~3

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - at) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2)
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_size]
        children, child = [], align(value_at + value_size)
        while child < at + length:
            children.append(node(child))
            child = align(child + struct.unpack_from("<H", block, child)[0])
        return key, kind, value, children

    key, _, fixed, children = node(0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("not a version resource")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", fixed, 8)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, _, pairs in tables:
                for name, _, value, _ in pairs:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return split(file_ms, file_ls), split(product_ms, product_ls), strings


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(m8tool\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


@unittest.skipUnless(windows_program(), "needs the Windows m8tool.exe (M8TOOL)")
class Program(unittest.TestCase):
    def test_imports_only_system_dlls(self):
        with open(M8TOOL, "rb") as f:
            imports = pe_imports(f.read())
        self.assertIn("kernel32.dll", [n.lower() for n in imports])
        self.assertEqual([n for n in imports if n.lower() not in SYSTEM_DLLS], [], imports)


@unittest.skipUnless(windows_program(), "needs the Windows m8tool.exe (M8TOOL)")
class VersionResource(unittest.TestCase):
    """Explorer's Properties, Details: m8tool.exe names itself, its version,
    copyright and licence, and has an icon."""

    def check(self, program):
        resources = pe_resources(program)
        self.assertIn((16, 1), resources)  # RT_VERSION
        (fixed_file, fixed_product, strings) = version_info(resources[(16, 1)][0])
        version = project_version()
        numbers = tuple(int(n) for n in version.split(".")) + (0,) * (4 - len(version.split(".")))
        self.assertEqual(strings["ProductName"], "m8tool")
        self.assertEqual(strings["FileVersion"], version)
        self.assertEqual(strings["ProductVersion"], version)
        self.assertEqual((fixed_file, fixed_product), (numbers, numbers))
        self.assertEqual(strings["OriginalFilename"], "m8tool.exe")
        self.assertIn("Heretic II", strings["FileDescription"])
        self.assertIn("GPL-3.0-or-later", strings["LegalCopyright"])
        self.assertIn("GNU General Public License", strings["Comments"])
        # The icon: a group (RT_GROUP_ICON) of the sizes Windows picks from (RT_ICON).
        groups = [k for k in resources if k[0] == 14]
        self.assertEqual(len(groups), 1, groups)
        group = resources[groups[0]][0]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for i in range(count):
            width, height, _, _, _, _, _, icon = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertIn((3, icon), resources)  # RT_ICON
            sizes.add((width or 256, height or 256))
        self.assertTrue({(16, 16), (32, 32), (48, 48), (256, 256)} <= sizes, sizes)

    def test_the_program_and_the_released_program_have_it(self):
        self.check(read(M8TOOL))
        zip_path = os.path.join(os.path.dirname(M8TOOL), f"m8tool-{project_version()}-windows-x86_64.zip")
        with zipfile.ZipFile(zip_path) as z:
            self.check(z.read("m8tool.exe"))  # kept when the debugging information is stripped


@unittest.skipUnless(windows_program(), "needs the Windows m8tool.exe (M8TOOL)")
class ReleaseArchive(unittest.TestCase):
    """scripts/build-windows.sh makes m8tool-VERSION-windows-x86_64.zip beside m8tool.exe."""

    def setUp(self):
        self.zip_path = os.path.join(os.path.dirname(M8TOOL), f"m8tool-{project_version()}-windows-x86_64.zip")
        self.assertTrue(os.path.exists(self.zip_path), f"{self.zip_path} was not made")

    def test_holds_the_program_its_documents_and_licences_with_windows_line_ends(self):
        version = project_version()
        with zipfile.ZipFile(self.zip_path) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(sorted(z.namelist()),
                             sorted(["m8tool.exe", "README.txt", "M8TOOL.TXT", "LICENSE.txt", "THIRD-PARTY.txt"]))
            texts = {name: z.read(name) for name in z.namelist() if name != "m8tool.exe"}
            program = z.read("m8tool.exe")
        for name, text in texts.items():
            self.assertNotIn(b"\n", text.replace(b"\r\n", b""), name)  # CR LF, every line
            self.assertTrue(text.endswith(b"\r\n"), name)
        self.assertEqual(texts["M8TOOL.TXT"], crlf(read(os.path.join(ROOT, "M8TOOL.TXT"))))
        self.assertEqual(texts["LICENSE.txt"], crlf(read(os.path.join(ROOT, "LICENSE"))))
        self.assertIn(b"GNU GENERAL PUBLIC LICENSE\r\n                       Version 3", texts["LICENSE.txt"])
        # The Windows quick start, not the developers' README.
        readme = texts["README.txt"].decode("utf-8")
        self.assertEqual(texts["README.txt"],
                         crlf(read(os.path.join(ROOT, "packaging", "windows", "README.txt"))
                              .replace(b"@VERSION@", version.encode())))
        self.assertIn(f"Version {version}.", readme)
        self.assertIn(f"m8tool-{version}-source.zip", readme)
        self.assertNotIn("@", readme)
        for line in ("m8tool -F5 -S -Opng -L \"base\\*.m*\" \"base\\*.pak\\*.m*\"",
                     "m8tool -S -Tbase \"-Tbase\\*.pak\" -Omod\\Htic2-9.pak \"upscaled\\*.png\""):
            self.assertIn(line, readme)
        self.assertNotIn("-Obase", readme)
        self.assertNotIn("'", "".join(l for l in readme.splitlines() if l.strip().startswith("m8tool ")))
        # Every library linked in, with its licence's own text.
        notices = texts["THIRD-PARTY.txt"].decode("utf-8")
        for says in ("libimagequant (GPL-3.0-or-later), Debian source package libimagequant 2.",
                     "libpng (the PNG Reference Library License version 2), Debian source package libpng1.6 1.6.",
                     "zlib (the zlib licence), Debian source package libz-mingw-w64 1.",
                     "libdeflate (the MIT licence), Debian source package libdeflate 1.",
                     "PNG Reference Library License version 2",  # libpng's LICENSE
                     "This software is provided 'as-is'",  # zlib's terms
                     "Copyright 2016 Eric Biggers",  # libdeflate's COPYING
                     "GNU General Public License",  # libimagequant's COPYRIGHT
                     "GCC RUNTIME LIBRARY EXCEPTION", "winpthreads",
                     "the X11 misc-fixed font of 6 x 10 pixels, public domain",  # the sheets' labels
                     "Public domain font. Share and\r\nenjoy.",
                     f"m8tool-{version}-source.zip"):
            self.assertIn(says, notices)
        self.assertEqual(program[:2], b"MZ")
        self.assertEqual([n for n in pe_imports(program) if n.lower() not in SYSTEM_DLLS], [])

    def test_the_source_archive_holds_the_program_s_and_the_libraries_sources(self):
        version = project_version()
        path = os.path.join(os.path.dirname(M8TOOL), f"m8tool-{version}-source.zip")
        self.assertTrue(os.path.exists(path), f"{path} was not made")
        top = f"m8tool-{version}/"
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())
            names = set(z.namelist())
            self.assertTrue(all(n.startswith(top) for n in names))
            # The program's source as it was built: every file git tracks.
            tracked = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], stdout=subprocess.PIPE,
                                     check=True).stdout.decode().split("\0")
            for name in (n for n in tracked if n and os.path.isfile(os.path.join(ROOT, n))):
                self.assertIn(top + name, names)
            for name in ("CMakeLists.txt", "src/cli/main.cpp", "scripts/mingw-libs.sh", "LICENSE"):
                self.assertEqual(z.read(top + name), read(os.path.join(ROOT, name)), name)
            self.assertFalse([n for n in names if n.startswith(top + "build")], "no build folder")
            # The libraries' sources, exactly those the build used.
            cache_prefix = self.library_prefix()
            used = dict(line.split(None, 1) for line in read(os.path.join(cache_prefix, "VERSIONS"))
                        .decode().splitlines() if line.strip())
            sources = z.read(top + "SOURCES.txt").decode()
            for package, name, sample in (("libpng1.6", "libpng1.6", "png.c"),
                                          ("libimagequant", "libimagequant", "libimagequant.c"),
                                          ("libdeflate", "libdeflate", "lib/deflate_compress.c")):
                folder = f"{top}third-party/{package}_{used[name].strip()}/"
                self.assertIn(f"  {package} {used[name].strip()}: third-party/{package}_{used[name].strip()}/",
                              sources)
                unpacked = os.path.join(os.path.dirname(cache_prefix), "src", f"{package}_{used[name].strip()}")
                inner = [d for d in os.listdir(unpacked) if os.path.isdir(os.path.join(unpacked, d))][0]
                self.assertEqual(z.read(folder + sample), read(os.path.join(unpacked, inner, sample)))
                self.assertIn(folder + "debian/changelog", names)  # as Debian unpacks it, patches applied
            self.assertIn("libz-mingw-w64 " + used["libz-mingw-w64-dev"].strip(), sources)

    @unittest.skipUnless(shutil.which("cmake") and shutil.which("ninja"), "needs cmake and ninja")
    def test_the_source_archive_builds_the_program(self):
        # Complete as it is: unpacked alone, it builds m8tool (here the Linux one).
        version = project_version()
        path = os.path.join(os.path.dirname(M8TOOL), f"m8tool-{version}-source.zip")
        with tempfile.TemporaryDirectory(prefix="m8tool-source-") as folder:
            with zipfile.ZipFile(path) as z:
                z.extractall(folder)
            source = os.path.join(folder, f"m8tool-{version}")
            build = os.path.join(folder, "build")
            for command in (["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DM8TOOL_TESTS=OFF",
                             "-DM8TOOL_SDL=OFF"],
                            ["cmake", "--build", build, "-j4", "--target", "m8tool"]):
                proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
                self.assertEqual(proc.returncode, 0, proc.stdout.decode("utf-8", "replace")[-3000:])
            out = subprocess.run([os.path.join(build, "m8tool"), "--version"], stdout=subprocess.PIPE,
                                 timeout=60).stdout
            self.assertEqual(out, f"m8tool {version}\n".encode())

    def library_prefix(self):
        cache = os.path.join(os.path.dirname(M8TOOL), "CMakeCache.txt")
        for line in read(cache).decode().splitlines():
            if line.startswith("M8TOOL_MINGW_PREFIX:PATH="):
                return line.split("=", 1)[1]
        self.fail("no M8TOOL_MINGW_PREFIX in " + cache)

    @unittest.skipUnless(under_wine(), "needs Wine (M8TOOL_RUNNER=wine)")
    def test_the_archived_program_runs(self):
        with tempfile.TemporaryDirectory(prefix="m8tool-zip-") as folder:
            with zipfile.ZipFile(self.zip_path) as z:
                z.extract("m8tool.exe", folder)
            with open(os.path.join(folder, "brick.m8"), "wb") as f:
                f.write(m8_bytes(mip_chain(32, 32)))
            proc = subprocess.run([*RUNNER, os.path.join(folder, "m8tool.exe"), "-F5", "brick.m8"], cwd=folder,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            out = proc.stdout.decode("utf-8", "replace")
            self.assertEqual(proc.returncode, 0, out)
            self.assertIn(f"Convert Utility {project_version()}", out)
            with Image.open(os.path.join(folder, "brick.png")) as image:
                self.assertEqual((image.format, image.size), ("PNG", (32, 32)))


def photo(width, height, seed):
    """A true-colour picture with smooth areas, edges and noise, as photographs have."""
    rnd = random.Random(seed)
    pixels = []
    for y in range(height):
        for x in range(width):
            r = (x * 255) // (width - 1)
            g = (y * 255) // (height - 1)
            b = 200 if (x // 12 + y // 12) % 2 else 40
            pixels.append(tuple(max(0, min(255, c + rnd.randint(-12, 12))) for c in (r, g, b)))
    image = Image.new("RGB", (width, height))
    image.putdata(pixels)
    return image


def png_bytes(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", **options)
    return out.getvalue()


@unittest.skipUnless(under_wine() and NATIVE, "needs m8tool.exe under Wine and the Linux m8tool (M8TOOL_NATIVE)")
class SameAsLinux(ProgramTest):
    """The same inputs give the same outputs from m8tool.exe and the Linux program."""

    def setUp(self):
        super().setUp()
        self.native_dir = tempfile.mkdtemp(prefix="m8tool-native-")
        self.addCleanup(shutil.rmtree, self.native_dir, True)

    def both(self, inputs, *args):
        """Runs both programs on copies of the inputs; the outputs of each (name: bytes)."""
        results = []
        for program, folder in (([*RUNNER, M8TOOL], self.dir), ([NATIVE], self.native_dir)):
            for name, data in inputs.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            proc = subprocess.run([*program, *args], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=300)
            self.assertEqual(proc.returncode, 0, proc.stdout.decode("utf-8", "replace"))
            outputs = {}
            for name in os.listdir(folder):
                if name not in inputs:
                    with open(os.path.join(folder, name), "rb") as f:
                        outputs[name] = f.read()
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            results.append(outputs)
        self.assertEqual(sorted(results[0]), sorted(results[1]))
        self.assertTrue(results[0])
        return results

    def test_the_names_of_a_tree_both_ways_and_of_a_pack(self):
        """A folder or an archive made on Windows is named as one made on Linux."""
        inputs = {
            "base/textures/Canyon/canyon09.m8": m8_bytes(mip_chain(16, 16, seed=1), name=b"Canyon/canyon09"),
            "base/models/!skin.pcx.m8": m8_bytes(mip_chain(8, 8, seed=2)),
            "base/models/!skin.m32": m32_bytes([(8, 8, rgba_pattern(8, 8, 3))]),
            "base/models/!skin.m8": m8_bytes(mip_chain(8, 8, seed=4)),
            "base/pics/MENU.M8": m8_bytes(mip_chain(8, 8, seed=5)),
        }
        runs = [["-F5", "-S", "-Opng", "base/*.m*"], ["-S", "-Oback", "png/*.png"],
                ["-S", "-Opack.pak", "png/*.png"]]
        made = []
        for program, folder in (([*RUNNER, M8TOOL], self.dir), ([NATIVE], self.native_dir)):
            for name, data in inputs.items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            for args in runs:
                proc = subprocess.run([*program, *args], cwd=folder, stdout=subprocess.PIPE, timeout=300)
                self.assertEqual(proc.returncode, 0, proc.stdout.decode("utf-8", "replace"))
            files = files_below(folder)
            made.append((sorted(files), [name for name, _ in read_pak(files["pack.pak"])]))
        self.assertEqual(made[0], made[1])
        names, entries = made[0]
        self.assertIn("png/textures/Canyon/canyon09.png", names)
        self.assertIn("png/models/!skin.m32.png", names)
        self.assertIn("png/pics/MENU.PNG", names)
        self.assertIn("back/textures/Canyon/canyon09.m8", names)
        self.assertIn("back/models/!skin.pcx.m8", names)
        self.assertIn("back/models/!skin.m32", names)
        self.assertIn("models/!skin.m32", entries)

    def test_m8_to_png(self):
        rnd = random.Random(7)
        palette = bytes(rnd.randrange(256) for _ in range(768))
        m8 = m8_bytes(mip_chain(128, 32, seed=9), palette=palette, name=b"walls/brick")
        for options in (["-F5"], ["-F5", "-R3"], ["-F5", "-P2"], ["-F5", "-R6", "-P1"]):
            with self.subTest(options=options):
                windows, linux = self.both({"brick.m8": m8}, *options, "brick.m8")
                self.assertEqual(windows, linux)

    def test_indexed_png_to_m8(self):
        rnd = random.Random(3)
        image = Image.new("P", (64, 32))
        image.putpalette([rnd.randrange(256) for _ in range(768)])
        image.putdata([rnd.randrange(256) for _ in range(64 * 32)])
        small = Image.new("P", (16, 16))  # 16 colours: 4 bits a pixel
        small.putpalette([rnd.randrange(256) for _ in range(48)])
        small.putdata([rnd.randrange(16) for _ in range(16 * 16)])
        for source in (png_bytes(image), png_bytes(small, bits=4)):
            windows, linux = self.both({"pic.png": source}, "pic.png")
            self.assertEqual(windows, linux)
        # And back: the Windows program's PNG made into a MipMap by both.
        m8 = m8_bytes(mip_chain(64, 64, seed=1), palette=bytes(range(256)) * 3)
        windows, _ = self.both({"brick.m8": m8}, "-F5", "brick.m8")
        windows2, linux2 = self.both({"brick.png": windows["brick.png"]}, "brick.png")
        self.assertEqual(windows2, linux2)
        self.assertEqual(parse_m8(windows2["brick.m8"])["levels"], parse_m8(m8)["levels"])

    def colours(self, m8):
        """Each level of a MipMap as its (width, height) and its pixels' colours."""
        parsed = parse_m8(m8)
        palette = parsed["palette"]
        return [((w, h), [palette[3 * i:3 * i + 3] for i in pixels]) for w, h, pixels in parsed["levels"]]

    def test_quantised_pictures_have_the_same_colours(self):
        # The quantiser's floating point may differ between the builds: the
        # same pixels within a mean difference of half a step per channel.
        grey = photo(64, 32, 2).convert("L")
        cases = [("true colour", photo(128, 64, 1)), ("grey", grey), ("RGBA", photo(64, 64, 4).convert("RGBA")),
                 ("16-bit grey", grey.convert("I;16"))]
        for what, image in cases:
            with self.subTest(what):
                windows, linux = self.both({"photo.png": png_bytes(image)}, "photo.png")
                win_levels, linux_levels = self.colours(windows["photo.m8"]), self.colours(linux["photo.m8"])
                self.assertEqual(windows["photo.m8"][:36], linux["photo.m8"][:36])  # version and name
                self.assertEqual([size for size, _ in win_levels], [size for size, _ in linux_levels])
                for (size, a), (_, b) in zip(win_levels, linux_levels):
                    for channel in range(3):
                        mean = sum(abs(p[channel] - q[channel]) for p, q in zip(a, b)) / len(a)
                        self.assertLessEqual(mean, 0.5, f"level {size}, channel {'RGB'[channel]}")


if __name__ == "__main__":
    unittest.main()
