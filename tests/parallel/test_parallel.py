"""Every whole-program scenario once more, each run made twice: one file at a
time (-J1) in a copy of the test's folder, and on eight workers (-J8) where
the test itself looks. Both runs must give the same exit status, the same
report apart from the time and rate figures, the same log apart from its
time stamps, and the same files, byte for byte, with the same modes.

The scenarios are the tests of tests/cli and tests/interop (every format
both ways, refusals, malformed and failing inputs, batches, faults, and
whatever joins them there), taken as they are; their own checks then hold
for the run on eight workers.
"""
import importlib
import os
import re
import shutil
import stat
import sys
import tempfile
import unittest

from m8test import ProgramTest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
SCENARIO_FOLDERS = [os.path.join(TESTS, "cli"), os.path.join(TESTS, "interop")]
LOG = "M8TOOL.LOG"
STAMP = 22  # "MM-DD-YYYY HH:MM:SS - "


def masked(report):
    """The report without what differs from run to run: the time and the rate."""
    report = re.sub(r"Work finished in \d+\.\d+ seconds", "Work finished in T seconds", report)
    return re.sub(r"Input Speed of \d+ ", "Input Speed of R ", report)


def log_messages(data):
    return [line[STAMP:] for line in data.decode("utf-8", "surrogateescape").split("\r\n")]


class NotCopied(Exception):
    """A folder that a copy cannot stand for (a mount point, a special file)."""


def copy_tree(source, target, roots):
    """Copies a folder with its modes, symbolic links (those pointing into a
    copied root follow the copy) and hard links (kept as links)."""
    inodes = {}

    def retarget(path):
        for real, twin in roots.items():
            if path == real or path.startswith(real + os.sep):
                return twin + path[len(real):]
        return path

    def walk(src, dst):
        os.mkdir(dst)
        for entry in sorted(os.listdir(src)):
            s, d = os.path.join(src, entry), os.path.join(dst, entry)
            st = os.lstat(s)
            if stat.S_ISLNK(st.st_mode):
                os.symlink(retarget(os.readlink(s)), d)
            elif stat.S_ISDIR(st.st_mode):
                if os.path.ismount(s):
                    raise NotCopied(s)
                walk(s, d)
            elif stat.S_ISREG(st.st_mode):
                if st.st_nlink > 1 and (st.st_dev, st.st_ino) in inodes:
                    os.link(inodes[(st.st_dev, st.st_ino)], d)
                    continue
                shutil.copy2(s, d)
                inodes[(st.st_dev, st.st_ino)] = d
            else:
                raise NotCopied(s)
        shutil.copystat(src, dst)

    walk(source, target)


def tree_state(root, unmap):
    """Every file below root: its kind, mode and content (the log by its messages)."""
    state = {}
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                state[rel] = ("link", unmap(os.readlink(path)))
            elif stat.S_ISDIR(st.st_mode):
                state[rel] = ("folder", mode)
            else:
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError as e:
                    data = f"unreadable: {e.strerror}".encode()
                if name == LOG:
                    data = [unmap(m) for m in log_messages(data)]
                state[rel] = ("file", mode, data)
    return state


def inside(path, root):
    path, root = os.path.realpath(path), os.path.realpath(root)
    return path == root or path.startswith(root + os.sep)


class TwinRuns:
    """Mixed in before a scenario test: its every run of m8tool is made twice."""

    def run_tool(self, *args, env=None, cwd=None):
        upper = [a.upper() for a in args]
        if (not [a for a in args if a.strip()] or any(a.startswith("-J") for a in upper)
                or any(a in ("--HELP", "-H", "-?", "--VERSION") for a in upper)):
            return super().run_tool(*args, env=env, cwd=cwd)  # nothing to convert, or -J chosen by the test
        base = cwd or self.dir
        roots = [self.dir] + ([base] if not inside(base, self.dir) else [])
        twins_home = tempfile.mkdtemp(prefix="m8tool-twin-")
        self.addCleanup(shutil.rmtree, twins_home, True)
        mapping = {os.path.realpath(r): os.path.join(twins_home, str(i)) for i, r in enumerate(roots)}
        mapping.update({r: os.path.join(twins_home, str(i)) for i, r in enumerate(roots)})
        try:
            for real, twin in list(mapping.items())[:len(roots)]:
                copy_tree(real, twin, mapping)
        except (NotCopied, OSError):
            return super().run_tool("-J8", *args, env=env, cwd=cwd)

        def to_twin(text):
            for real, twin in sorted(mapping.items(), key=lambda kv: -len(kv[0])):
                text = text.replace(real, twin)
            return text

        def unmap(text):
            for real, twin in mapping.items():
                text = text.replace(twin, real)
            return text

        one = super().run_tool("-J1", *map(to_twin, args), env=env, cwd=to_twin(base))
        one_files = [tree_state(mapping[os.path.realpath(r)], unmap) for r in roots]
        eight = super().run_tool("-J8", *args, env=env, cwd=cwd)
        eight_files = [tree_state(os.path.realpath(r), lambda t: t) for r in roots]
        what = " ".join(args)
        self.assertEqual(eight[0], one[0], f"exit status of {what}\n-J1 printed:\n{unmap(one[1])}\n-J8 printed:\n{eight[1]}")
        self.assertEqual(masked(eight[1]), masked(unmap(one[1])), f"report of {what}")
        self.assertEqual(eight_files, one_files, f"files after {what}")
        return eight


def scenario_classes():
    """The whole-program test classes of the scenario folders, each made to run twice."""
    made = {}
    for folder in SCENARIO_FOLDERS:
        if folder not in sys.path:
            sys.path.insert(0, folder)
        for file in sorted(os.listdir(folder)):
            if not (file.startswith("test_") and file.endswith(".py")):
                continue
            module = importlib.import_module(file[:-3])
            for name, cls in sorted(vars(module).items()):
                if (isinstance(cls, type) and issubclass(cls, ProgramTest) and cls.__module__ == module.__name__
                        and any(n.startswith("test") for n in dir(cls))):
                    twin = type(f"{module.__name__}.{name}", (TwinRuns, cls), {"__module__": __name__})
                    made[twin.__name__] = twin
    return made


def load_tests(loader, standard_tests, pattern):
    suite = unittest.TestSuite()
    for cls in scenario_classes().values():
        suite.addTests(loader.loadTestsFromTestCase(cls))
    return suite


if __name__ == "__main__":
    unittest.main()
