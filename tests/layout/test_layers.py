"""The layer check: every include in src/ points to its own folder or below."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers.py"


def run_check(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    def test_the_source_tree_passes(self):
        result = run_check(ROOT / "src")
        self.assertEqual(result.returncode, 0, result.stderr)

    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for name, text in files.items():
            path = pathlib.Path(folder.name, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return folder.name

    def test_cases(self):
        cases = [
            # (files, passes, what the failure names)
            ({"formats/bmp.cpp": '#include "report/console.h"\n#include "formats/bmp.h"\n'}, True, None),
            ({"report/console.cpp": '#include <string>\n#include "cli/options.h"\n'}, False,
             'report/console.cpp:2: #include "cli/options.h" points up from report/ to cli/'),
            ({"files/file.h": '#pragma once\n#include "pipeline/naming.h"\n'}, False,
             'files/file.h:2: #include "pipeline/naming.h" points up'),
            ({"platform/fs.cpp": '#include "fs.h"\n'}, False, '#include "fs.h" names no layer folder'),
            ({"driver/main.cpp": '#include "cli/batch.h"\n'}, False, "'driver' is not one of the layers"),
            # A test may include what its unit includes, but nothing else from above.
            ({"texture/chain.cpp": '#include "texture/chain.h"\n',
              "texture/chain_test.cpp": '#include "formats/test_support.h"\n'}, False,
             'texture/chain_test.cpp:1: #include "formats/test_support.h" points up'),
            # base/ is below every layer: the bottom one may use it, it uses none.
            ({"platform/fs_posix.cpp": '#include "base/ascii.h"\n'}, True, None),
            ({"base/bytes.h": '#pragma once\n#include "platform/fs.h"\n'}, False,
             'base/bytes.h:2: #include "platform/fs.h" points up from base/ to platform/'),
            ({"palette/palette.h": '#include "texture/m8_header.h"\n',
              "palette/palette_posix_test.cpp": '#include "palette/palette.h"\n#include "texture/m8_header.h"\n'},
             True, None),
        ]
        for files, passes, message in cases:
            with self.subTest(files=sorted(files)):
                result = run_check(self.tree(files))
                self.assertEqual(result.returncode == 0, passes, result.stderr)
                if message:
                    self.assertIn(message, result.stderr)

    def test_a_wrong_include_in_the_real_tree_fails(self):
        # The check reads the real layout: a copy of src/ with one include
        # turned upward must fail, naming that file and include.
        import shutil
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        copy = pathlib.Path(folder.name, "src")
        shutil.copytree(ROOT / "src", copy)
        victim = copy / "texture" / "chain.cpp"
        victim.write_text('#include "pipeline/pipeline.h"\n' + victim.read_text())
        result = run_check(copy)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('texture/chain.cpp:1: #include "pipeline/pipeline.h" points up from texture/ to pipeline/',
                      result.stderr)


if __name__ == "__main__":
    unittest.main()
