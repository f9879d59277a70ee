"""Shared pieces of the whole-program tests: M8 fixtures and running m8tool."""
import hashlib
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

M8TOOL = os.environ.get("M8TOOL", "m8tool")
# A command to run the program with (for example "wine" for the Windows build).
RUNNER = shlex.split(os.environ.get("M8TOOL_RUNNER", ""))
FIXTURES = os.environ.get("M8TOOL_FIXTURES", os.path.join(os.path.dirname(__file__), "fixtures"))


# Settings of the test run itself; the program reads none of them.
HARNESS_VARIABLES = {"M8TOOL_RUNNER", "M8TOOL_FIXTURES", "M8TOOL_PNG", "M8TOOL_NATIVE"}


def files_below(root):
    """Every file below root, by its path below root with "/", with its bytes."""
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return out


def program_environment(extra=None):
    """The caller's environment without what would change the program's
    behaviour (NO_COLOR and the program's own M8TOOL_ settings), plus `extra`
    (a variable given as None is left out): no test depends on the
    environment it was started from."""
    env = {k: v for k, v in os.environ.items()
           if k != "NO_COLOR" and not (k.startswith("M8TOOL_") and k not in HARNESS_VARIABLES)}
    env.update(extra or {})
    return {k: v for k, v in env.items() if v is not None}


def real_tool(*names):
    """The first of `names` that is the program itself, an executable binary,
    looked for on PATH and then in /usr/bin; a script of the same name standing
    in for it (as a sandbox may put first on PATH) or GraphicsMagick's convert
    does not count. None when there is none."""
    folders = os.environ.get("PATH", "").split(os.pathsep) + ["/usr/bin"]
    for name in names:
        for folder in folders:
            path = os.path.join(folder, name)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                continue
            real = os.path.realpath(path)
            if os.path.basename(real) == "gm":
                continue
            with open(real, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    return real
    return None


# ImageMagick, as a command line to put the arguments after: version 7's
# magick, or version 6's convert and identify (Debian: convert-im6.q16).
_MAGICK = real_tool("magick")
_CONVERT6 = real_tool("convert-im6.q16", "convert")
_IDENTIFY6 = real_tool("identify-im6.q16", "identify")
CONVERT = [_MAGICK] if _MAGICK else [_CONVERT6] if _CONVERT6 else None
IDENTIFY = [_MAGICK, "identify"] if _MAGICK else [_IDENTIFY6] if _IDENTIFY6 else None
NO_IMAGEMAGICK = "ImageMagick is not installed"


def magick(*args):
    """Runs ImageMagick's convert; what it wrote to standard output."""
    return subprocess.run([*CONVERT, *args], check=True, capture_output=True).stdout


def magick_rgb(path):
    """The picture's pixels as ImageMagick decodes them: 8-bit red, green, blue."""
    return magick(path, "-depth", "8", "rgb:-")


class Terminal:
    """The pseudo-terminal as the user sees it: what the program has written
    so far, keys to type, and its mode."""

    def __init__(self, master):
        self.master = master
        self.chunks = []

    def output(self):
        return b"".join(self.chunks)

    def type(self, keys):
        os.write(self.master, keys)

    def mode(self):
        import termios
        return termios.tcgetattr(self.master)  # a pseudo-terminal's two ends share it


def run_on_terminal(args, cwd, env=None, meanwhile=None, controlling=False):
    """Runs m8tool on a pseudo-terminal, in the environment of
    program_environment(env): its exit status and all it wrote. The terminal
    is read all along, as a terminal window reads it. `meanwhile(proc,
    terminal)` runs while the program does. With `controlling`, the terminal
    is the controlling terminal of the program's own session, so that keys
    such as Ctrl-C reach it as signals."""
    import fcntl
    import pty
    import termios
    import threading
    master, slave = pty.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen([M8TOOL, *args], stdin=slave, stdout=slave, stderr=slave, cwd=cwd,
                            env=program_environment(env), preexec_fn=take_terminal if controlling else None)
    os.close(slave)
    terminal = Terminal(master)

    def drain():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            terminal.chunks.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        if meanwhile:
            meanwhile(proc, terminal)
        proc.wait(timeout=300)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        reader.join(timeout=30)
        os.close(master)
    return proc.returncode, terminal.output().decode("utf-8", "replace")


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


# The standard Quake 2 palette as published (red, green, blue of entry 0,
# then of entry 1, ...): what the program's built-in palette must be, pinned
# by the SHA-256 of its 768 bytes.
QUAKE2_PALETTE = bytes.fromhex(
    "0000000f0f0f1f1f1f2f2f2f3f3f3f4b4b4b5b5b5b6b6b6b7b7b7b8b8b8b9b9b9babababbbbbbbcbcbcbdbdbdbebebeb"
    "634b235b431f533f1f4f3b1b47371b3f2f173b2b173327132f23132b1f13271b0f23170f1b130b170f0b130f070f0b07"
    "5f5f6f5b5b675b535f574f5b534b534f474b473f433f3b3b3b3737332f2f2f2b2b2727272323231b1b1b171717131313"
    "8f77537b6343735b3b674f2fcf974ba77b3b8b672f6f5327eb9f27cb8b23af771f93631b774f175b3b0f3f270b231707"
    "a73b2b9f2f23972b1b8b27137f1f0f73170b6717075713004b0f00430f003b0f00330b002b0b00230b001b0700130700"
    "7b5f4b7357436b533f674f3b5f4737574333533f2f4b372b4333273f2f2337271b2f2317271b131f170f170f0b0f0b07"
    "6f3b175f3717532f17432b17372313271b0f1b130b0f0b07b35b4fbf7b6fcb9b93d7bbb7cbd7dfb3c7d39fb7c387a7b7"
    "7397a75b879b47778b2f677f17536f134b670f435b0b3f5307374b072f3f072733001f2b00171f000f1300070b000000"
    "8b5757834f4f7b47477343436b3b3b6333335b2f2f572b2b4b23233f1f1f331b1b2b13131f0f0f130b0b0b0707000000"
    "979f7b8f9773878b6b7f8363777b5f7373576b6b4f6363475b5b434f4f3b43433337372b2f2f2323231b1717130f0f0b"
    "9f4b3f9343378b3b2f7f3727772f236b2b1b632317571f134f1b0f43170b37130b2b0f071f0b071707000b0000000000"
    "777bcf6f73c3676bb76363a75b5b9b53578f4b4f7f4747733f3f673737572f2f4b27273f231f2f1b1723130f170b0707"
    "9bab7b8f9f6f8797637b8b5773834b6777435f6f3b5767334b5b273f4f1b3743132f3b0b232f071b23001317000b0f00"
    "00ff0023e70f3fd31b53bb275fa72f5f8f335f7b33ffffffffffd3ffffa7ffff7fffff53ffff27ffeb1fffd717ffbf0f"
    "ffab07ff9300ef7f00e36b00d35700c74700b73b00ab2b009b1f008f17007f0f007307005f00004700002f00001b0000"
    "ef00003737ffff00000000ff2b2b231b1b1713130feb977fc373539f57337b3f1bebd3c7c7ab9ba78b77876b579f5b53"
)
QUAKE2_SHA256 = "5b27187f27c0c8251d6a8717def5014d0fb6f615141130f1373c3013e9cb7849"
assert len(QUAKE2_PALETTE) == 768 and hashlib.sha256(QUAKE2_PALETTE).hexdigest() == QUAKE2_SHA256


def quake2_nearest(colour):
    """The Quake 2 palette index nearest to a colour: the least sum of
    channel differences, the lowest index on a tie (an exact colour is its
    own first index)."""
    return min(range(256), key=lambda t: (sum(abs(c - QUAKE2_PALETTE[3 * t + k]) for k, c in enumerate(colour)), t))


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


def level_tables(levels, start):
    """The width, height and offset tables (16 slots each) and the pixel data
    of (width, height, pixels) levels stored one after the other from `start`."""
    widths, heights, offs = [0] * 16, [0] * 16, [0] * 16
    pos, data = start, b""
    for i, (w, h, px) in enumerate(levels):
        widths[i], heights[i], offs[i] = w, h, pos
        data += px
        pos += len(px)
    return widths, heights, offs, data


def m8_bytes(levels, palette=None, name=b"", anim=b"", version=2, flags=0, contents=0, value=0,
             offsets=None, extra=b""):
    """An M8 file from a list of (width, height, pixels) levels, stored one after the other."""
    palette = palette if palette is not None else gray_palette()
    widths, heights, offs, data = level_tables(levels, 1040)
    if offsets is not None:
        offs = list(offsets) + [0] * (16 - len(offsets))
    head = struct.pack("<i32s16i16i16i32s768sIII", version, name, *widths, *heights, *offs, anim,
                       palette, flags, contents, value)
    assert len(head) == 1040
    return head + data + extra


def chain_sizes(width, height):
    """The sizes of the ratios the program makes: sides halved rounded down,
    never below 1, down to 1 x 1."""
    sizes = [(width, height)]
    while sizes[-1] != (1, 1):
        w, h = sizes[-1]
        sizes.append((max(1, w // 2), max(1, h // 2)))
    return sizes


def mip_chain(width, height, seed=0):
    """The levels the program itself builds from a full-size pattern: pixel
    (x, y) of each is pixel (2x, 2y) of the one before."""
    levels = [(width, height, pattern(width, height, seed))]
    for nw, nh in chain_sizes(width, height)[1:]:
        w, h, px = levels[-1]
        levels.append((nw, nh, b"".join(px[2 * y * w:(2 * y + 1) * w][0:2 * nw:2] for y in range(nh))))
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


def srgb_to_linear(v):
    """An 8-bit sRGB value in linear light (0 to 1), by the exact curve."""
    v /= 255
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def linear_to_srgb(l):
    """Linear light (0 to 1) as the nearest 8-bit sRGB value."""
    v = 12.92 * l if l <= 0.0031308 else 1.055 * l ** (1 / 2.4) - 0.055
    return min(255, max(0, round(v * 255)))


def rgba_pattern(width, height, seed=0):
    """RGBA pixels whose channels differ from each other and from the neighbours'."""
    return bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 7 + y * 13 + seed) % 256, (x * 3 + y * 5 + 2 * seed) % 256,
                           (x * 11 + y * 17 + 40) % 256, (x * 29 + y * 23 + seed + 100) % 256))


def m32_bytes(levels, name=b"", anim=b"", offsets=None, version=4, extra=b""):
    """An M32 file from a list of (width, height, rgba) levels, stored one after the other."""
    widths, heights, offs, data = level_tables(levels, 968)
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


def pak_bytes(items, directory_first=False, pak2=False):
    """A PACK archive of (name, data) items: the data, then the directory
    (or the directory right after the header). With pak2 a PAK2 archive:
    names of 128 bytes, records of 136."""
    names = [name.encode() if isinstance(name, str) else name for name, _ in items]
    record, signature = ("<128sii", b"PAK2") if pak2 else ("<56sii", b"PACK")
    directory_size = struct.calcsize(record) * len(items)
    pos = 12 + (directory_size if directory_first else 0)
    entries, data = [], b""
    for name, (_, blob) in zip(names, items):
        entries.append(struct.pack(record, name, pos, len(blob)))
        data += blob
        pos += len(blob)
    directory = b"".join(entries)
    if directory_first:
        return signature + struct.pack("<ii", 12, directory_size) + directory + data
    return signature + struct.pack("<ii", 12 + len(data), directory_size) + data + directory


def read_pak(data):
    """The entries of a PACK archive as (name, bytes), in directory order,
    after checking the layout m8tool writes: "PACK", the directory's offset
    and length, the entries' data packed one after the other from byte 12 in
    some order, the directory last and ending the file, each record a name
    NUL-padded to 56 bytes and its offset and length."""
    assert data[:4] == b"PACK", data[:4]
    dir_offset, dir_length = struct.unpack_from("<ii", data, 4)
    assert dir_length % 64 == 0, dir_length
    assert dir_offset + dir_length == len(data), (dir_offset, dir_length, len(data))
    entries, spans = [], []
    for at in range(dir_offset, dir_offset + dir_length, 64):
        raw, offset, length = struct.unpack_from("<56sii", data, at)
        name, nul, rest = raw.partition(b"\0")
        assert nul and rest == bytes(len(rest)), raw
        assert 12 <= offset and offset + length <= dir_offset, (name, offset, length)
        entries.append((name.decode("utf-8"), data[offset:offset + length]))
        spans.append((offset, length))
    # No gap and no overlap: the data fills bytes 12 to the directory exactly.
    pos = 12
    for offset, length in sorted(spans):
        assert offset == pos, (offset, pos)
        pos += length
    assert pos == dir_offset, (pos, dir_offset)
    return entries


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


def truecolour_bmp_bytes(width, height, rgba, bits=24, info=40, masks=None, top_down=False, zero_fourth=False):
    """A BMP of 24 or 32 bits from RGBA pixels: uncompressed, or with `masks`
    (red, green, blue, alpha; compression 3) of 32 bits. A 40-byte header has
    the first three masks after it, a longer one holds all four."""
    bpp = bits // 8
    stride = (width * bpp + 3) // 4 * 4
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b, a = rgba[(y * width + x) * 4:(y * width + x) * 4 + 4]
            if masks:
                v = 0
                for c, m in zip((r, g, b, a), masks if info >= 56 else masks[:3]):
                    if m:
                        v |= c << ((m & -m).bit_length() - 1)
                row += struct.pack("<I", v)
            else:
                row += bytes((b, g, r, 0 if zero_fourth else a))[:bpp]
        rows.append(bytes(row) + bytes(stride - len(row)))
    if not top_down:
        rows.reverse()
    extra = info - 40
    after = b""
    if masks:
        packed = struct.pack("<4I", *masks)
        if info == 40:
            after = packed[:12]
        else:
            extra_bytes = bytearray(extra)
            extra_bytes[:min(16, extra)] = packed[:min(16, extra)]
    head_size = 14 + info + len(after)
    header = b"BM" + struct.pack("<IHHI", head_size + stride * height, 0, 0, head_size)
    header += struct.pack("<IiiHHIIiiII", info, width, -height if top_down else height, 1, bits,
                          3 if masks else 0, stride * height, 0, 0, 0, 0)
    if masks and info > 40:
        header += bytes(extra_bytes)
    else:
        header += bytes(extra)
    return header + after + b"".join(rows)


class ProgramTest(unittest.TestCase):
    """Runs m8tool in a fresh temporary directory."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="m8tool-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        path = os.path.join(self.dir, name)
        if windows_program() and not os.path.exists(path):
            # Windows tells names apart without regard to case.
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
        # Wine now and then fails to start a program while many start at
        # once: the program then has printed nothing at all (every run of
        # m8tool begins with its banner). Such a start, and only that, is
        # tried again; whatever the program itself did counts as it is.
        for attempt in range(3):
            proc = subprocess.run([*RUNNER, M8TOOL, *args], cwd=cwd or self.dir, env=program_environment(env),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            if not (under_wine() and proc.returncode != 0 and not proc.stdout):
                break
            sys.stderr.write(f"wine did not start m8tool (status {proc.returncode}, "
                             f"{proc.stderr.decode('utf-8', 'replace').strip()!r}); starting it again\n")
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def files(self):
        return sorted(os.listdir(self.dir))

