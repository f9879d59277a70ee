"""The Windows examples of the manual (its section 12) and of the Windows
quick start (packaging/windows/README.txt) run as shown in cmd.exe, on a
small game folder: every cmd example with the manual's prompt and the
lines of its whole-game round trip, every example line of the quick start,
in their order. The round trip writes into mod/, check/ and the pack, and
leaves the game's own files in base/ as they were."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from m8test import (M8TOOL, RUNNER, files_below, m32_bytes, m8_bytes, mip_chain, pak_bytes, parse_m8, read_pak,
                    rgba_pattern, under_wine)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MANUAL = os.path.join(ROOT, "M8TOOL.TXT")
QUICK_START = os.path.join(ROOT, "packaging", "windows", "README.txt")
GAME = "C:\\Games\\Heretic II"
PROMPT = re.compile(r"^    (PS )?" + re.escape(GAME) + r"((?:\\[^>]*)?)> (.+)$")
# The lines of the manual's round trip, shown once for both consoles, typed
# in the game's folder.
BOTH = re.compile(r"^    ((?:m8tool|xcopy) .+)$")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def windows_section():
    text = read(MANUAL)
    start = text.index("\n12. Windows\n")
    return text[start:text.index("\n13. ", start)]


def manual_examples():
    """(shell, folder below the game's, command) of each prompt line, and
    ("both", "", command) of each line shown for both consoles, in order."""
    examples = []
    for line in windows_section().splitlines():
        found = PROMPT.match(line)
        if found:
            examples.append(("PowerShell" if found.group(1) else "cmd", found.group(2).lstrip("\\"), found.group(3)))
        elif BOTH.match(line):
            examples.append(("both", "", line.strip()))
    return examples


def quick_start_blocks():
    """The quick start's example blocks: runs of lines indented by five
    blanks that begin with "m8tool ", "xcopy " or "cd "."""
    blocks, block = [], []
    for line in read(QUICK_START).splitlines():
        if re.match(r"^     (m8tool |xcopy |cd )", line):
            block.append(line.strip())
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    return blocks


class Examples(unittest.TestCase):
    """What the documents show, checked without running it."""

    def test_each_cmd_example_is_shown_for_powershell_too_with_double_quotes(self):
        examples = manual_examples()
        self.assertGreaterEqual(len(examples), 10)
        cmd = [e[1:] for e in examples if e[0] == "cmd"]
        powershell = [e[1:] for e in examples if e[0] == "PowerShell"]
        self.assertEqual(cmd, powershell)
        for _, _, command in examples:
            self.assertTrue(command.startswith(("m8tool ", "xcopy ")), command)
            self.assertNotIn("'", command)
        commands = " ".join(command for _, _, command in examples)
        for needed in ("-S -Opng", '"-OMy Pictures"', "/?", "*.pak"):
            self.assertIn(needed, commands)
        # The way back is the whole game's (section 5): never into base.
        self.assertEqual([c for s, _, c in examples if s == "both"], ROUND_TRIP)
        self.assertNotIn("-Obase", commands)

    def test_the_quick_start_quotes_for_cmd(self):
        blocks = quick_start_blocks()
        self.assertEqual([b[0].split()[0] for b in blocks], ["m8tool", "xcopy", "m8tool", "m8tool", "m8tool"])
        for line in (line for block in blocks for line in block):
            self.assertNotIn("'", line)
            self.assertNotIn("-Obase", line)
        self.assertEqual([line for block in blocks[1:3] for line in block], ROUND_TRIP)


# The whole game's way back in cmd's form, the same in the manual and the
# quick start: the copy to edit, back into mod/ with the originals' header
# fields, packed, and the pack read back.
ROUND_TRIP = [
    "xcopy /e /i png upscaled",
    'm8tool -S -Tbase "-Tbase\\*.pak" -Omod "upscaled\\*.png"',
    'm8tool -S -Tbase "-Tbase\\*.pak" -Omod\\Htic2-9.pak "upscaled\\*.png"',
    'm8tool -F5 -S -Ocheck "mod\\Htic2-9.pak\\*.m*"',
]
# Each texture of the game folder below: where it comes from (a loose file,
# or an entry of base/htic2-0.pak) and its path in the game.
TEXTURES = {
    "textures/castle/wall01.m8": "base/textures/castle/wall01.m8",
    "textures/castle/wall02.m8": "base/textures/castle/wall02.m8",
    "models/player/skin.m32": "base/models/player/skin.m32",
    "textures/forest/tree.m8": "base/htic2-0.pak",
    "textures/castle/lava1.m8": "base/htic2-0.pak",
    "models/monster/hide.m32": "base/htic2-0.pak",
}


def below(folder):
    """Each file below folder by its path with "/" in lower case (Windows
    ignores letter case), with its bytes."""
    return {path.lower(): data for path, data in files_below(folder).items()}


def game_folder(root):
    """A small Heretic II folder: loose M8 and M32 files and an archive of
    others (none both loose and archived)."""
    def write(path, data):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    write("base/textures/castle/wall01.m8", m8_bytes(mip_chain(32, 32, seed=1)))
    write("base/textures/castle/wall02.m8", m8_bytes(mip_chain(16, 16, seed=2)))
    write("base/models/player/skin.m32", m32_bytes([(8, 8, rgba_pattern(8, 8))]))
    write("base/htic2-0.pak", pak_bytes([("textures/forest/tree.m8", m8_bytes(mip_chain(16, 16, seed=3))),
                                         ("textures/castle/lava1.m8", m8_bytes(mip_chain(8, 8, seed=4))),
                                         ("models/monster/hide.m32", m32_bytes([(4, 4, rgba_pattern(4, 4, 1))]))]))


@unittest.skipUnless(under_wine(), "needs m8tool.exe run with M8TOOL_RUNNER=wine")
class UnderCmd(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="m8tool-examples-")
        self.addCleanup(shutil.rmtree, self.top, True)
        self.game = os.path.join(self.top, "Heretic II")
        game_folder(self.game)
        # m8tool on PATH, as the quick start says to put it.
        tools = os.path.join(self.top, "tools")
        os.makedirs(tools)
        shutil.copy(M8TOOL, os.path.join(tools, "m8tool.exe"))
        self.env = dict(os.environ, WINEPATH="Z:" + tools.replace("/", "\\"))
        for name in ("NO_COLOR", "M8TOOL_RUNNER", "M8TOOL_FIXTURES", "M8TOOL_NATIVE", "M8TOOL_PNG"):
            self.env.pop(name, None)
        self.base = below(os.path.join(self.game, "base"))
        packed = dict(read_pak(self.base["htic2-0.pak"]))
        self.originals = {name: packed[name] if source.endswith(".pak") else self.base[name]
                          for name, source in TEXTURES.items()}

    def check_round_trip(self):
        """The game's files in base/ as they were (the one-folder examples
        only add pictures beside the castle's textures); mod/ holds each
        texture at its path in the game, and the pack each as an entry, the
        unedited pictures giving back the game's own files byte for byte;
        check/ holds the pack's textures, M8 and M32, as the same pictures
        as png/."""
        base = below(os.path.join(self.game, "base"))
        for path, data in self.base.items():
            self.assertEqual(base.get(path), data, f"base/{path} changed")
        for path in set(base) - set(self.base):
            self.assertTrue(path.startswith("textures/castle/"), f"base/{path} written")
        mod = below(os.path.join(self.game, "mod"))
        self.assertEqual(set(mod), set(TEXTURES) | {"htic2-9.pak"})
        for name, data in self.originals.items():
            self.assertEqual(mod[name], data, f"mod/{name}")
        pack = {name.lower(): data for name, data in read_pak(mod["htic2-9.pak"])}
        self.assertEqual(pack, self.originals)
        pictures = below(os.path.join(self.game, "png"))
        check = below(os.path.join(self.game, "check"))
        wanted = {name.rsplit(".", 1)[0] + ".png" for name in TEXTURES}
        self.assertEqual(set(check), wanted)
        for name in wanted:
            self.assertEqual(check[name], pictures[name], f"check/{name}")
        self.assertEqual(below(os.path.join(self.game, "upscaled")),
                         {path: data for path, data in pictures.items() if path.endswith(".png")})

    def cmd(self, lines, folder=""):
        """Runs lines as typed at cmd's prompt in the folder, one after the
        other while each succeeds: from a batch file, which takes them as they
        are (a command line given to "cmd /c" from here would be quoted again)."""
        script = os.path.join(self.top, "example.bat")
        with open(script, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("@echo off\n")
            for line in lines:
                f.write(line + "\nif errorlevel 1 exit /b %errorlevel%\n")
        proc = subprocess.run([*RUNNER, "cmd", "/c", "Z:" + script.replace("/", "\\")],
                              cwd=os.path.join(self.game, *folder.split("\\")) if folder else self.game,
                              env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def exists(self, path):
        """Whether the game folder holds path, letter case ignored in its folders
        as Windows does, the file's name exactly."""
        folder = self.game
        *folders, name = path.split("/")
        for part in folders:
            names = {n.lower(): n for n in os.listdir(folder)} if os.path.isdir(folder) else {}
            if part.lower() not in names:
                return False
            folder = os.path.join(folder, names[part.lower()])
        return os.path.isdir(folder) and name in os.listdir(folder)

    def test_every_cmd_example_of_the_manual_runs_as_shown(self):
        ran = []
        for shell, folder, command in manual_examples():
            if shell == "PowerShell":
                continue
            status, out = self.cmd([command], folder)
            self.assertEqual(status, 0, f"{folder}> {command}\n{out[-2000:]}")
            self.assertNotIn("Aborted", out, command)
            ran.append(command)
        self.assertGreaterEqual(len(ran), 10)
        # What the examples made, where the manual says (named as on Linux).
        for path in ("base/textures/castle/wall01.png", "base/textures/castle/My Pictures/wall02.bmp",
                     "base/textures/castle/wall01.pcx", "png/textures/castle/wall01.png",
                     "png/textures/forest/tree.png", "png/models/player/skin.png", "png/models/monster/hide.png",
                     "upscaled/textures/forest/tree.png", "mod/textures/forest/tree.m8",
                     "mod/models/monster/hide.m32", "mod/Htic2-9.pak", "check/textures/castle/wall01.png"):
            self.assertTrue(self.exists(path), path)
        self.check_round_trip()
        with open(os.path.join(self.game, "png", "textures", "castle", "wall01.m8"), "rb") as f:
            self.assertEqual(parse_m8(f.read())["name"].rstrip(b"\0"), b"textures/castle/wall01.m8")

    def test_every_example_of_the_quick_start_runs_as_shown(self):
        for block in quick_start_blocks():
            line = "\n".join(block)
            status, out = self.cmd(block)
            self.assertEqual(status, 0, f"{line}\n{out[-2000:]}")
        for path in ("png/textures/castle/wall01.png", "png/models/monster/hide.png",
                     "upscaled/models/monster/hide.png", "mod/textures/forest/tree.m8",
                     "mod/models/player/skin.m32", "mod/Htic2-9.pak", "check/textures/forest/tree.png",
                     "castle/lava1.png", "M8TOOL.LOG", "sheets/textures/castle.png",
                     "sheets/models/monster.png", "list/TEXTURES.TSV"):
            self.assertTrue(self.exists(path), path)
        self.check_round_trip()


if __name__ == "__main__":
    unittest.main()
