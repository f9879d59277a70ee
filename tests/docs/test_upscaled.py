"""The upscaled textures' commands as README.md, the manual and the man page
give them: the same commands for each engine (-K -C, -D1, -D2) in all
three; the game's, run on a small game where one picture was upscaled: the
pack holds that texture alone, at its original's size and with its
original's fields."""
import os
import re
import shlex
import shutil
import sys
import unittest

from docs_support import MAN_PAGE, MANUAL, ROOT
from m8test import (NO_PNG, ProgramTest, files_below, m32_bytes, m8_bytes, mip_chain, pak_bytes, parse_m8,
                    pattern, png_available, read_pak, rgba_pattern)

sys.path.insert(0, os.path.join(ROOT, "tests", "cli"))
import test_malformed as pictures  # noqa: E402  (the 8-bit picture encoders)

README = os.path.join(ROOT, "README.md")


def readme_commands():
    """The commands of the README's block for each engine, in order, without their comments."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Upscaled textures"):]
    section = section[:section.index("\n## ", 1)]
    block = re.search(r"```sh\n(.*?)```", section, re.S)
    assert block, "no commands in the README's upscaled textures"
    return [shlex.split(re.sub(r"\s+#.*$", "", line)) for line in block.group(1).splitlines() if line.strip()]


def manual_commands():
    """The commands of the manual's part on upscaled textures (in its section 5, before the steps)."""
    with open(MANUAL, encoding="utf-8") as f:
        text = f.read()
    part = text[text.index("Upscaled textures: what the game and its ports show"):text.index("\n1. Make pictures")]
    return [shlex.split(c) for c in re.findall(r"^ {4,}(m8tool .*)$", part, re.M)]


def man_page_command():
    """The man page's example of upscaled pictures back for the game and for its ports."""
    with open(MAN_PAGE, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"Upscaled pictures back for the game itself.*?\.EX\n(.*?)\.EE", text, re.S)
    assert block, "no upscaled example in the man page"
    plain = block.group(1).replace("\\-", "-").replace("\\(aq", "'").replace("\\%", "")
    return [shlex.split(line) for line in plain.splitlines() if line.strip()]


class OneCommandForEachEngine(unittest.TestCase):
    def test_the_readme_the_manual_and_the_man_page_give_the_same_commands(self):
        readme = readme_commands()
        self.assertEqual([c[1] for c in readme], ["-K", "-D1", "-D2"])
        self.assertEqual(manual_commands(), readme)
        self.assertEqual(man_page_command(), readme)


@unittest.skipUnless(png_available(), NO_PNG)
class ForTheGame(ProgramTest):
    def test_the_pack_holds_the_upscaled_texture_alone_at_its_originals_size(self):
        self.write("base/textures/castle/wall01.m8", m8_bytes(mip_chain(16, 16, 1), name=b"castle/wall01", flags=5))
        self.write("base/textures/castle/wall02.m8", m8_bytes(mip_chain(8, 8, 2), name=b"castle/wall02"))
        self.write("base/htic2-0.pak", pak_bytes([("models/imp/skin.m32", m32_bytes([(4, 4, rgba_pattern(4, 4, 5))]))]))
        status, out = self.run_tool("-F5", "-S", "-Opng", "base/*.m*", "base/*.pak/*.m*")
        self.assertEqual(status, 0, out)
        shutil.copytree(self.path("png"), self.path("upscaled"))
        self.write("upscaled/textures/castle/wall01.png", pictures.png_bytes(64, 64, pattern(64, 64, 3)))  # 4x
        game = readme_commands()[0]
        status, out = self.run_tool(*game[1:])
        self.assertEqual(status, 0, out)
        entries = dict(read_pak(self.read("mod/Htic2-9.pak")))
        self.assertEqual(sorted(entries), ["textures/castle/wall01.m8"])
        m8 = parse_m8(entries["textures/castle/wall01.m8"])
        self.assertEqual((m8["levels"][0][:2], m8["name"].rstrip(b"\0"), m8["flags"][0]), ((16, 16), b"castle/wall01", 5))
        self.assertNotIn("Notice", out)
        self.assertEqual(sorted(files_below(self.path("mod"))), ["Htic2-9.pak"])


if __name__ == "__main__":
    unittest.main()
