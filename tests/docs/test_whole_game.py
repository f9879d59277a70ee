"""The whole-game round trip as README.md, the manual and the man page give it: one sequence of
commands in all three (the manual may add -L), run in the order given on a generated game (loose
textures and an archive, M8 and M32): every file lands where the README says, and the game's own
folder is left as it was."""
import os
import re
import shlex
import shutil
import unittest

from docs_support import MAN_PAGE, MANUAL, ROOT
from m8test import (NO_PNG, ProgramTest, files_below, m8_bytes, m32_bytes, mip_chain, pak_bytes, png_available,
                    read_pak, rgba_pattern)

README = os.path.join(ROOT, "README.md")


def whole_game_commands():
    """The commands of the README's whole-game block, in order, without their comments."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## The whole game at once"):]
    section = section[:section.index("\n## ", 1)]
    block = re.search(r"The whole game to PNG.*?```sh\n(.*?)```", section, re.S)
    assert block, "no whole-game block in the README"
    commands = []
    for line in block.group(1).splitlines():
        line = re.sub(r"\s+#.*$", "", line).strip()
        if line:
            commands.append(shlex.split(line))
    return commands


def all_m32_command():
    """The README's step 3 that makes every texture an M32 file."""
    with open(README, encoding="utf-8") as f:
        found = re.search(r"every texture an M32 file instead, step 3 is\s+`([^`]*)`", f.read())
    assert found, "no all-M32 step 3 in the README"
    return shlex.split(found.group(1))


def manual_commands():
    """The manual's numbered steps of the whole game (its section 5), in order: the first command of
    each step (step 2's in its parentheses), and every command of the last, the pack step."""
    with open(MANUAL, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n5. A whole game") + 1:text.index("\n6. What is refused")]
    steps = re.split(r"\n(?=\d\. )", section)[1:]
    assert [step[0] for step in steps] == ["1", "2", "3", "4"], [step[:20] for step in steps]
    commands = []
    for number, step in enumerate(steps, 1):
        found = re.findall(r"^ {4,}(m8tool .*)$", step, re.M) or re.findall(r"\((cp -r [^)]*)\)", step)
        assert found, f"no command in step {number} of the manual's whole game"
        commands += found if number == len(steps) else found[:1]
    return [shlex.split(c) for c in commands]


def man_page_commands():
    """The commands of the man page's whole-game example."""
    with open(MAN_PAGE, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"The whole game to PNG.*?\.EX\n(.*?)\.EE", text, re.S)
    assert block, "no whole-game example in the man page"
    plain = block.group(1).replace("\\-", "-").replace("\\(aq", "'").replace("\\%", "")
    return [shlex.split(line) for line in plain.splitlines() if line.strip()]


class OneSequence(unittest.TestCase):
    def test_the_readme_the_manual_and_the_man_page_give_the_same_commands(self):
        readme = whole_game_commands()
        manual = manual_commands()
        self.assertIn("-L", manual[0])  # the log of the whole game's pictures
        manual[0].remove("-L")
        self.assertEqual(manual, readme)
        self.assertEqual(man_page_commands(), readme)
        # The manual's way back for all M32 files is the README's too.
        with open(MANUAL, encoding="utf-8") as f:
            lines = [shlex.split(line) for line in f.read().splitlines() if line.strip().startswith("m8tool -M32 -S")]
        self.assertIn(all_m32_command(), lines)


@unittest.skipUnless(png_available(), NO_PNG)
class WholeGame(ProgramTest):
    def setUp(self):
        super().setUp()
        # The textures of a game: loose ones, and others only in its archive.
        self.loose = {
            "textures/castle/wall01.m8": m8_bytes(mip_chain(16, 16, 1), name=b"castle/wall01"),
            "textures/castle/wall02.m8": m8_bytes(mip_chain(8, 8, 2), name=b"castle/wall02"),
            "models/corvus/skin.m32": m32_bytes([(8, 4, rgba_pattern(8, 4, 3))], name=b"models/corvus/skin"),
        }
        self.packed = {
            "textures/sky/cloud.m8": m8_bytes(mip_chain(8, 8, 4), name=b"sky/cloud"),
            "models/imp/skin.m32": m32_bytes([(4, 4, rgba_pattern(4, 4, 5))], name=b"models/imp/skin"),
        }
        for name, data in self.loose.items():
            self.write("base/" + name, data)
        self.write("base/htic2-0.pak", pak_bytes(list(self.packed.items())))

    def run_step(self, command):
        if command[:2] == ["cp", "-r"]:
            shutil.copytree(self.path(command[2]), self.path(command[3]))
            return
        self.assertEqual(command[0], "m8tool", command)
        status, out = self.run_tool(*command[1:])
        self.assertEqual(status, 0, f"{shlex.join(command)}\n{out}")

    def test_the_readme_commands_put_every_file_where_it_says(self):
        commands = whole_game_commands()
        self.assertEqual([c[0] for c in commands], ["m8tool", "cp", "m8tool", "m8tool", "m8tool"])
        game = files_below(self.path("base"))
        textures = {**self.loose, **self.packed}
        # Their paths in the game: what png/, upscaled/ and mod/ are laid out by.
        stems = sorted(name.rsplit(".", 1)[0] for name in textures)

        self.run_step(commands[0])  # 1. into png/
        self.assertEqual(sorted(files_below(self.path("png"))), sorted(s + ".png" for s in stems))
        self.run_step(commands[1])  # 2. the copies to edit
        self.assertEqual(files_below(self.path("upscaled")), files_below(self.path("png")))
        self.run_step(commands[2])  # 3. back into mod/, each of its original's kind
        back = files_below(self.path("mod"))
        self.assertEqual(sorted(back), sorted(name for name in textures))
        # Nothing was edited: the game's own files, byte for byte.
        for name, data in textures.items():
            self.assertEqual(back[name], data, name)
        # The game's folder is as it was: the way back never writes there.
        self.assertEqual(files_below(self.path("base")), game)
        self.run_step(commands[3])  # 4. the same, packed into one archive
        entries = {name.lower(): data for name, data in read_pak(self.read("mod/Htic2-9.pak"))}
        # Every texture at its path in the game, the game's own bytes.
        self.assertEqual(entries, textures)
        self.assertEqual(files_below(self.path("base")), game)
        self.run_step(commands[4])  # 5. the pack's textures, M8 and M32, read back into check/
        # The same pictures as step 1 made: the M32 entries are checked too.
        self.assertEqual(files_below(self.path("check")), files_below(self.path("png")))
        # Step 3 for all M32 files: the same paths in mod/, each an .m32.
        all_m32 = all_m32_command()
        self.assertEqual(all_m32, commands[2][:1] + ["-M32"] + commands[2][1:])
        shutil.rmtree(self.path("mod"))
        self.run_step(all_m32)
        self.assertEqual(sorted(files_below(self.path("mod"))), sorted(s + ".m32" for s in stems))
        self.assertEqual(files_below(self.path("base")), game)

if __name__ == "__main__":
    unittest.main()
