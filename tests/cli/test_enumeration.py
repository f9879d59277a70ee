"""The input list: quoted wildcards, names expanded by the shell, several folders."""
import os
import shutil
import subprocess
import unittest

from m8test import M8TOOL, RUNNER, ProgramTest, m8_bytes, mip_chain, under_runner, windows_program

# Stands in for a folder the system fails to read to its end (a disk error,
# a network share gone): reading a folder fails with EIO where it would give
# the entry named "unreadable-from-here".
READDIR_FAILS = r"""
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#define FAILING(name, type)                                         \
  type *name(DIR *dir) {                                            \
    static type *(*real)(DIR *);                                    \
    if (!real) real = (type * (*)(DIR *)) dlsym(RTLD_NEXT, #name);  \
    type *entry = real(dir);                                        \
    if (entry && strcmp(entry->d_name, "unreadable-from-here") == 0) { \
      errno = EIO;                                                  \
      return NULL;                                                  \
    }                                                               \
    return entry;                                                   \
  }
FAILING(readdir, struct dirent)
FAILING(readdir64, struct dirent64)
"""


def readdir_failing(test):
    """The environment in which reading a folder fails where it would give
    an entry named "unreadable-from-here"; skips `test` where that cannot be."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if under_runner() or windows_program() or not compiler:
        test.skipTest("needs a C compiler and m8tool started directly")
    source = test.write("shim/readdir.c", READDIR_FAILS.encode())
    shim = test.path("shim/readdir.so")
    subprocess.run([compiler, "-shared", "-fPIC", "-o", shim, source, "-ldl"], check=True)
    return {"LD_PRELOAD": shim, "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}


class Enumeration(ProgramTest):
    def setUp(self):
        super().setUp()
        data = m8_bytes(mip_chain(4, 4))
        for name in ("one/a.m8", "one/B.M8", "one/c.txt", "two/d.m8", "two/.hidden.m8"):
            self.write(name, data)

    def log_messages(self):
        log = self.read("M8TOOL.LOG").decode()
        return [line[22:] for line in log.split("\r\n") if line]

    def test_quoted_wildcard_shell_names_and_two_folders_agree(self):
        runs = {
            "wildcards": ["-L", "-F1", "one/*.m8", "two/*.M8"],
            "expanded": ["-L", "-F1", "one/a.m8", "one/B.M8", "two/d.m8"],
        }
        for label, args in runs.items():
            status, out = self.run_tool(*args)
            self.assertEqual(status, 0, label + out)
            self.assertIn("┌─ Reading file directory... Ok (3 files)\n", out)
            self.assertEqual(out.count("├─ Cheking "), 3)
            messages = self.log_messages()
            self.assertEqual(messages[:2], ["Reading file directory", "   3 file(s) found"], label)
            self.assertEqual(sorted(m for m in messages if m.startswith("MipMap8=")),
                             ["MipMap8=B.M8", "MipMap8=a.m8", "MipMap8=d.m8"])
            for output in ("one/a.bmp", "one/B.BMP", "two/d.bmp"):
                self.assertTrue(self.read(output).startswith(b"BM"), output)
            self.remove_log()

    def remove_log(self):
        import os
        os.remove(self.path("M8TOOL.LOG"))

    def test_a_specification_that_matches_nothing_is_reported_and_fails_the_run(self):
        status, out = self.run_tool("-F1", "one/a.m8", "three/*.m8")
        self.assertEqual(status, 1)
        self.assertIn("No file matches three/*.m8.", out)
        self.assertTrue(self.read("one/a.bmp").startswith(b"BM"))

    def test_a_folder_that_cannot_be_read_to_its_end_is_reported_and_fails_the_run(self):
        self.write("three/unreadable-from-here", b"")
        env = readdir_failing(self)
        status, out = self.run_tool("-L", "one/*.m8", "three/*.m8", env=env)
        self.assertEqual(status, 1, out)
        self.assertIn("├─ File specification....... Error\n│\n"
                      "│ Could not read all of the folder of three/*.m8: Input/output error.\n│\n", out)
        self.assertNotIn("No file matches", out)
        self.assertIn("   Could not read all of the folder of three/*.m8 (Input/output error)", self.log_messages())
        self.assertIn("├─ Cheking A.M8", out)  # the rest of the batch goes on

    def test_one_file_says_file(self):
        status, out = self.run_tool("-F1", "two/*.m8")
        self.assertEqual(status, 0)
        self.assertIn("Ok (1 file)\n", out)


if __name__ == "__main__":
    unittest.main()
