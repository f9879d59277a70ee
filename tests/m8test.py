"""Shared pieces of the whole-program tests: M8 fixtures and running m8tool."""
import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

M8TOOL = os.environ.get("M8TOOL", "m8tool")
# A command to run the program with (for example "wine" for the Windows build).
RUNNER = shlex.split(os.environ.get("M8TOOL_RUNNER", ""))
FIXTURES = os.environ.get("M8TOOL_FIXTURES", os.path.join(os.path.dirname(__file__), "fixtures"))


def under_runner():
    """Whether m8tool is started through M8TOOL_RUNNER: the process the tests
    start is then the runner's, and a terminal or a signal reaches the program
    only as far as the runner passes it on."""
    return bool(RUNNER)


def windows_program():
    """Whether M8TOOL is the Windows build, m8tool.exe."""
    return M8TOOL.lower().endswith(".exe")


def under_wine():
    """Whether the Windows build runs under Wine (M8TOOL_RUNNER=wine)."""
    return windows_program() and any(os.path.basename(r).startswith("wine") for r in RUNNER)


def png_available():
    """Whether the program has PNG pictures: M8TOOL_PNG=0 says it was built without them."""
    return os.environ.get("M8TOOL_PNG", "1") != "0"


NO_PNG = "built without PNG pictures (M8TOOL_PNG=0)"


def gray_palette():
    return bytes(b for i in range(256) for b in (i, (i * 3) % 256, 255 - i))


def pattern(width, height, seed=0):
    """A picture whose every pixel differs from its neighbours: rows can't be mixed up."""
    return bytes((x * 7 + y * 13 + seed) % 256 for y in range(height) for x in range(width))


def rle_row(row):
    """A PCX row as other encoders write it: whole runs of up to 63 equal bytes,
    values 192 and up always in a pair."""
    out = bytearray()
    x = 0
    while x < len(row):
        n = 1
        while n < 63 and x + n < len(row) and row[x + n] == row[x]:
            n += 1
        if n > 1 or row[x] >= 0xC0:
            out += bytes((0xC0 + n, row[x]))
        else:
            out.append(row[x])
        x += n
    return bytes(out)


def m8_bytes(levels, palette=None, name=b"", anim=b"", version=2, flags=0, contents=0, value=0,
             offsets=None, extra=b""):
    """An M8 file from a list of (width, height, pixels) levels, stored one after the other."""
    palette = palette if palette is not None else gray_palette()
    widths = [0] * 16
    heights = [0] * 16
    offs = [0] * 16
    pos = 1040
    data = b""
    for i, (w, h, px) in enumerate(levels):
        widths[i], heights[i] = w, h
        offs[i] = pos
        data += px
        pos += len(px)
    if offsets is not None:
        offs = list(offsets) + [0] * (16 - len(offsets))
    head = struct.pack("<i32s16i16i16i32s768sIII", version, name, *widths, *heights, *offs, anim,
                       palette, flags, contents, value)
    assert len(head) == 1040
    return head + data + extra


def mip_chain(width, height, seed=0):
    """The levels the program itself builds from a full-size pattern."""
    levels = [(width, height, pattern(width, height, seed))]
    while True:
        w, h, px = levels[-1]
        nw = round(w / 2)
        nh = round(h / 2)
        rows = [px[y * w:(y + 1) * w] for y in range(0, h, 2)]
        levels.append((nw, nh, b"".join(r[0::2] for r in rows)))
        if nw == 1 or nh == 1:
            return levels


def parse_m8(data):
    fields = struct.unpack("<i32s16i16i16i32s768sIII", data[:1040])
    version, name = fields[0], fields[1]
    widths, heights, offs = fields[2:18], fields[18:34], fields[34:50]
    anim, palette = fields[50], fields[51]
    levels = []
    for i in range(16):
        if widths[i] == 0 or heights[i] == 0 or offs[i] == 0:
            break
        size = widths[i] * heights[i]
        levels.append((widths[i], heights[i], data[offs[i]:offs[i] + size]))
    return {"version": version, "name": name, "anim": anim, "palette": palette, "levels": levels,
            "offsets": offs, "flags": fields[52:55]}


M32_HEADER = struct.Struct("<i128s128s128s128s16I16I16Iiiiffi128sfffffii80s")
assert M32_HEADER.size == 968


def rgba_pattern(width, height, seed=0):
    """RGBA pixels whose channels differ from each other and from the neighbours'."""
    return bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 7 + y * 13 + seed) % 256, (x * 3 + y * 5 + 2 * seed) % 256,
                           (x * 11 + y * 17 + 40) % 256, (x * 29 + y * 23 + seed + 100) % 256))


def m32_bytes(levels, name=b"", anim=b"", offsets=None, version=4, extra=b""):
    """An M32 file from a list of (width, height, rgba) levels, stored one after the other."""
    widths, heights, offs = [0] * 16, [0] * 16, [0] * 16
    pos, data = 968, b""
    for i, (w, h, px) in enumerate(levels):
        widths[i], heights[i], offs[i] = w, h, pos
        data += px
        pos += len(px)
    if offsets is not None:
        offs = list(offsets) + [0] * (16 - len(offsets))
    head = M32_HEADER.pack(version, name, b"", anim, b"", *widths, *heights, *offs, 0, 0, 0, 1.0, 1.0,
                           0, b"", 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, b"")
    return head + data + extra


def parse_m32(data):
    f = M32_HEADER.unpack(data[:968])
    widths, heights, offs = f[5:21], f[21:37], f[37:53]
    levels = []
    for i in range(16):
        if widths[i] == 0 or heights[i] == 0 or offs[i] == 0:
            break
        size = widths[i] * heights[i] * 4
        levels.append((widths[i], heights[i], data[offs[i]:offs[i] + size]))
    return {"version": f[0], "name": f[1], "altName": f[2], "anim": f[3], "damage": f[4],
            "levels": levels, "offsets": offs, "flags": f[53:56], "scale": f[56:58], "mipScale": f[58],
            "detail": f[59:67], "reserved": f[67]}


def truecolour_tga_bytes(width, height, rgba, bits=32, rle=False, top_first=False):
    """A TGA of type 2 (or 10 with rle), 24 or 32 bits, from RGBA pixels."""
    bpp = bits // 8
    pixels = []
    for y in range(height):
        for x in range(width):
            r, g, b, a = rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            pixels.append(bytes((b, g, r, a))[:bpp])
    rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
    if not top_first:
        rows.reverse()
    stored = [p for row in rows for p in row]
    if rle:  # runs of equal pixels as repeat packets, the rest raw, across rows
        out, i = bytearray(), 0
        while i < len(stored):
            n = 1
            while n < 128 and i + n < len(stored) and stored[i + n] == stored[i]:
                n += 1
            if n > 1:
                out += bytes((0x80 | (n - 1),)) + stored[i]
            else:
                j = i + 1
                while j < len(stored) and j - i < 128 and (j + 1 >= len(stored) or stored[j + 1] != stored[j]):
                    j += 1
                out += bytes((j - i - 1,)) + b"".join(stored[i:j])
                n = j - i
            i += n
        data = bytes(out)
    else:
        data = b"".join(stored)
    descriptor = (8 if bits == 32 else 0) | (0x20 if top_first else 0)
    head = struct.pack("<BBBHHBhhhhBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, bits, descriptor)
    return head + data


class ProgramTest(unittest.TestCase):
    """Runs m8tool in a fresh temporary directory."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="m8tool-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        path = os.path.join(self.dir, name)
        if windows_program() and not os.path.exists(path):
            # Windows tells names apart without regard to case, as the
            # program's outputs there (extensions in capitals) expect.
            folder, bare = os.path.split(path)
            if os.path.isdir(folder):
                for entry in os.listdir(folder):
                    if entry.lower() == bare.lower():
                        return os.path.join(folder, entry)
        return path

    def write(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_tool(self, *args, env=None, cwd=None):
        full_env = dict(os.environ)
        full_env.pop("NO_COLOR", None)
        if env:
            full_env.update(env)
        proc = subprocess.run([*RUNNER, M8TOOL, *args], cwd=cwd or self.dir, env=full_env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def files(self):
        return sorted(os.listdir(self.dir))

    def output(self, name):
        """The name m8tool gives an output: on Windows its extension is in capitals."""
        if windows_program() and "." in name:
            stem, ext = name.rsplit(".", 1)
            return stem + "." + ext.upper()
        return name
