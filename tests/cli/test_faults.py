"""The system failing under the program: unreadable and vanished inputs, read-only
folders, a full disk, and the program killed or interrupted in mid-conversion.

Whatever happens, each failure is reported for its own file, the batch goes
on, no file under a final name is ever partial, an older output stays as it
was until the new one is complete, and the terminal is given back as found.
Tests that need root (mounts) or an unprivileged user (permissions) skip
with a message where they cannot have them.
"""
import glob
import os
import pty
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from m8test import (M8TOOL, NO_PNG, RUNNER, ProgramTest, m8_bytes, mip_chain, parse_m8, pattern, png_available,
                    program_environment, run_on_terminal, under_runner, under_wine, windows_program)
from test_malformed import bmp_bytes, pcx_bytes, tga_bytes

NOBODY = 65534
# The temporary file of an output being written, in the output's folder.
TEMPORARY = ".m8tool-*.tmp"
BIG_SIDE = 4096  # a conversion that lasts long enough to be caught in the middle
# Why a file cannot be created on a read-only mount: Wine reports it as
# access denied.
READ_ONLY_FS = "Permission denied" if under_wine() else "Read-only file system"


# The size of big_bmp(), and more than the program reads ahead of what it has
# written (its read and write buffers).
BIG_BMP = 1078 + BIG_SIDE * BIG_SIDE
IN_FLIGHT = 1 << 20


def amid_big_bmp(size):
    """Whether a temporary of `size` bytes is big_bmp() in the making with rows
    of the input still to read (and not the output of a small file beside it)."""
    return IN_FLIGHT <= size <= BIG_BMP - IN_FLIGHT


def big_m8():
    return m8_bytes([(BIG_SIDE, BIG_SIDE, bytes(range(256)) * (BIG_SIDE * BIG_SIDE // 256))])


def big_bmp():
    return bmp_bytes(BIG_SIDE, BIG_SIDE, bytes(range(256)) * (BIG_SIDE * BIG_SIDE // 256))


def block(*lines):
    return "Error\n│ \n" + "".join(f"│ {line}\n" for line in lines) + "│ \n"


def step_failed(message):
    """A step's caption, its dots and the error block for `message` (a regular
    expression): nothing left over from the spinner between the two."""
    return re.compile(r"├─+ [A-Z][a-z]+ [A-Za-z]+\.+ Error\n│ \n│ " + message + r"\n│ \n")


class Running:
    """m8tool started in the background, its output collected as it comes."""

    def __init__(self, args, cwd, prefix=(), env=None):
        self.proc = subprocess.Popen([*prefix, *RUNNER, M8TOOL, *args], cwd=cwd, env=program_environment(env),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.chunks = []
        self.reader = threading.Thread(target=self._drain)
        self.reader.start()

    def _drain(self):
        for chunk in iter(lambda: self.proc.stdout.read1(65536), b""):
            self.chunks.append(chunk)

    def stop_while(self, pattern, timeout=60, size=None, count=1):
        """Stops the program (SIGSTOP) once `count` files matching `pattern`
        exist at once and still exist with the program stopped (each with a
        size for which `size` is true, when given); False when the program
        ended first."""
        def found():
            matching = 0
            for name in glob.glob(pattern):
                try:
                    if size is None or size(os.path.getsize(name)):
                        matching += 1
                except OSError:  # renamed or removed in between
                    pass
            return matching >= count

        deadline = time.time() + timeout
        while self.proc.poll() is None and time.time() < deadline:
            if found():
                self.proc.send_signal(signal.SIGSTOP)
                self._wait_stopped()
                if found():
                    return True
                self.proc.send_signal(signal.SIGCONT)
            time.sleep(0.0005)
        return False

    def _wait_stopped(self, timeout=10):
        """Waits until every thread of the program has stopped, where the system
        shows it (a stop signal is delivered to each thread in its own time)."""
        tasks = f"/proc/{self.proc.pid}/task"
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                states = []
                for task in os.listdir(tasks):
                    with open(os.path.join(tasks, task, "stat")) as f:
                        states.append(f.read().rsplit(")", 1)[1].split()[0])
            except OSError:
                return  # no such view of the process, or it has ended
            if all(state in ("T", "t", "Z", "X") for state in states):
                return
            time.sleep(0.0005)

    def finish(self, timeout=120):
        status = self.proc.wait(timeout=timeout)
        self.reader.join(timeout=30)
        self.proc.stdout.close()
        return status, b"".join(self.chunks).decode("utf-8", "replace")


class FaultTest(ProgramTest):
    def unprivileged(self):
        """The command prefix that runs m8tool as a user that permissions bind."""
        if os.geteuid() != 0:
            return []
        if not shutil.which("setpriv"):
            self.skipTest("running as root without setpriv: permissions cannot be tested")
        probe = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                                *RUNNER, M8TOOL, "--version"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot run m8tool as an unprivileged user: " + probe.stderr.decode(errors="replace"))
        os.chmod(self.dir, 0o777)
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]

    def mount_tmpfs(self, name, options):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        path = self.path(name)
        os.mkdir(path)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + done.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", path], capture_output=True)
        return path

    def remount_read_only(self, path):
        done = subprocess.run(["mount", "-o", "remount,ro", path], capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot make the tmpfs read-only: " + done.stderr.decode(errors="replace").strip())

    def section(self, out, name):
        """The report of one input: from its checking line to the next input's."""
        start = out.index("├─ Cheking " + name.upper())
        ends = [i for i in (out.find("├─ Cheking ", start + 1), out.find("└─ Finished", start)) if i >= 0]
        return out[start:min(ends)]

    def hidden(self, folder=None):
        return sorted(f for f in os.listdir(folder or self.dir) if f.startswith("."))

    def run_held_amid_big_bmp(self, files, args, while_held, prefix=()):
        """Runs m8tool with `args` on fresh `files` ({name: bytes}) until a run
        is held (SIGSTOP) while big_bmp() is being written with rows of its
        input still to read; `while_held(run)` acts then, and the run goes on.
        The status and report of that run; skips when every attempt missed it."""
        for attempt in range(20):  # the window is short: a busy machine may miss it a few times
            for name in self.files() + self.hidden():
                os.remove(self.path(name))
            for name, data in files.items():
                self.write(name, data)
            run = Running(args, self.dir, prefix)
            caught = run.stop_while(self.path(TEMPORARY), size=amid_big_bmp)
            if caught:
                while_held(run)
                run.proc.send_signal(signal.SIGCONT)
            status, out = run.finish()
            if caught:
                return status, out
        self.skipTest("the conversion always ended before it could be caught")


class Inputs(FaultTest):
    def test_inputs_made_unreadable_or_removed_after_the_listing(self):
        prefix = self.unprivileged()
        good = m8_bytes(mip_chain(8, 8))

        def change(run):
            os.chmod(self.path("b_locked.m8"), 0)
            os.remove(self.path("c_gone.m8"))

        # One at a time (-J1): the names are listed at the start; the files
        # change while the first converts (at its own temporary, not a later
        # file's that a busy machine may see first), before the others are opened.
        status, out = self.run_held_amid_big_bmp(
            {"a_big.m8": big_m8(), "b_locked.m8": good, "c_gone.m8": good, "d_good.m8": good},
            ["-J1", "-F1", "-L", "a_big.m8", "b_locked.m8", "c_gone.m8", "d_good.m8"], change, prefix)
        self.assertEqual(status, 1, out)
        self.assertIn("├─ Cheking B_LOCKED.M8...... " + block("Could not open b_locked.m8: Permission denied."), out)
        self.assertIn("├─ Cheking C_GONE.M8........ " + block("Could not open c_gone.m8: No such file or directory."), out)
        self.assertEqual(sorted(f for f in self.files() if f.lower().endswith(".bmp")),
                         ["a_big.bmp", "d_good.bmp"])
        log = self.read("M8TOOL.LOG").decode()
        self.assertIn(" - Unreadable=b_locked.m8 / Error (Permission denied)\r\n", log)
        self.assertIn(" - Unreadable=c_gone.m8 / Error (No such file or directory)\r\n", log)
        self.assertEqual(self.hidden(), [])

    def test_input_that_shrinks_in_mid_conversion(self):
        # Cut in the middle of big.m8's output, with rows still to read: not at
        # next.m8's temporary (on more than one worker the two are made at
        # once), nor at big.m8's once its last rows are read.
        status, out = self.run_held_amid_big_bmp(
            {"big.m8": big_m8(), "big.bmp": b"older output", "next.m8": m8_bytes(mip_chain(8, 8))},
            ["-F1", "big.m8", "next.m8"], lambda run: os.truncate(self.path("big.m8"), 1040 + 100))
        self.assertEqual(status, 1, out)
        self.assertRegex(self.section(out, "big.m8"),
                         step_failed(r"Could not read big\.m8: the file ends inside [a-z ]+\."))
        self.assertEqual(self.read("big.bmp"), b"older output")
        self.assertEqual(len(self.read("next.bmp")), 1078 + 64)
        self.assertEqual(self.hidden(), [])


class ReadOnly(FaultTest):
    def test_read_only_folder(self):
        prefix = self.unprivileged()
        self.write("ro/a.m8", m8_bytes(mip_chain(8, 8)))
        self.write("ro/a.bmp", b"older output")
        self.write("ro/b.tga", tga_bytes(8, 8, pattern(8, 8)))
        os.chmod(self.path("ro"), 0o555)
        self.addCleanup(os.chmod, self.path("ro"), 0o755)
        done = subprocess.run([*prefix, *RUNNER, M8TOOL, "-F1", "ro/a.m8"], cwd=self.dir, capture_output=True)
        out = done.stdout.decode()
        self.assertEqual(done.returncode, 1, out)
        self.assertIn("├─── Creating output file... Exist... Deleting... " +
                      block("Could not create a.bmp: Permission denied."), out)
        done = subprocess.run([*prefix, *RUNNER, M8TOOL, "ro/b.tga"], cwd=self.dir, capture_output=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn(block("Could not create b.m8: Permission denied."), done.stdout.decode())
        self.assertEqual(sorted(os.listdir(self.path("ro"))), ["a.bmp", "a.m8", "b.tga"])
        self.assertEqual(self.read("ro/a.bmp"), b"older output")

    def test_a_replaced_output_keeps_the_older_files_mode_and_owner(self):
        if windows_program():
            self.skipTest("Windows files have no mode bits")
        cases = [  # (output, input, option, mode of the older output)
            ("a.bmp", "a.m8", "-F1", 0o600),
            ("b.pcx", "b.m8", "-F0", 0o640),
            ("c.m8", "c.tga", None, 0o604),
            ("d.m8", "d.bmp", None, 0o660),
        ]
        as_root = os.geteuid() == 0
        for output, source, option, mode in cases:
            self.write(source, m8_bytes(mip_chain(8, 8)) if source.endswith(".m8") else
                       tga_bytes(8, 8, pattern(8, 8)) if source.endswith(".tga") else bmp_bytes(8, 8, pattern(8, 8)))
            self.write(output, b"older output")
            os.chmod(self.path(output), mode)
            if as_root:
                os.chown(self.path(output), NOBODY, NOBODY)
        for output, source, option, mode in cases:
            with self.subTest(output):
                status, out = self.run_tool(*([option] if option else []), source)
                self.assertEqual(status, 0, out)
                info = os.stat(self.path(output))
                self.assertNotEqual(self.read(output), b"older output")
                self.assertEqual(oct(info.st_mode & 0o7777), oct(mode))
                if as_root:  # only root may give a file to another user
                    self.assertEqual((info.st_uid, info.st_gid), (NOBODY, NOBODY))
        self.assertEqual(self.hidden(), [])

    def test_a_read_only_older_output_is_refused_and_kept(self):
        # Decided by the mode (the read-only attribute on Windows), not by
        # what the user may do: root is refused too.
        self.write("a.m8", m8_bytes(mip_chain(8, 8)))
        self.write("b.bmp", bmp_bytes(8, 8, pattern(8, 8)))
        self.write("c.m8", m8_bytes(mip_chain(8, 8)))
        for name in ("a.bmp", "b.m8"):
            self.write(name, b"older output")
            os.chmod(self.path(name), 0o444)
            self.addCleanup(os.chmod, self.path(name), 0o644)
        status, out = self.run_tool("-F1", "a.m8", "c.m8")
        self.assertEqual(status, 1, out)
        self.assertIn("├─── Creating output file... Exist... Deleting... " +
                      block("Could not create a.bmp: The older file of that name is read-only "
                            "and is kept."), self.section(out, "a.m8"))
        self.assertIn("├─── Closing Files.......... Ok\n", self.section(out, "c.m8"))
        status, out = self.run_tool("b.bmp")
        self.assertEqual(status, 1, out)
        self.assertIn(block("Could not create b.m8: The older file of that name is read-only "
                            "and is kept."), out)
        for name in ("a.bmp", "b.m8"):
            self.assertEqual(self.read(name), b"older output")
        self.assertEqual(self.hidden(), [])

    def test_read_only_file_system_and_log(self):
        mnt = self.mount_tmpfs("mnt", "size=1m")
        with open(os.path.join(mnt, "a.m8"), "wb") as f:
            f.write(m8_bytes(mip_chain(8, 8)))
        with open(os.path.join(mnt, "a.pcx"), "wb") as f:
            f.write(b"older output")
        self.write("elsewhere.m8", m8_bytes(mip_chain(4, 4)))
        self.remount_read_only(mnt)
        status, out = self.run_tool("-L", "a.m8", os.path.join(self.dir, "elsewhere.m8"), cwd=mnt)
        self.assertEqual(status, 1, out)
        # The log cannot be opened: said once, and the run goes on without it.
        self.assertEqual(out.count(f"│ Log file M8TOOL.LOG cannot be written: {READ_ONLY_FS}.\n"), 1, out)
        self.assertIn(block(f"Could not create a.pcx: {READ_ONLY_FS}."), self.section(out, "a.m8"))
        self.assertIn("├─── Closing Files.......... Ok\n", self.section(out, "elsewhere.m8"))
        self.assertEqual(sorted(os.listdir(mnt)), ["a.m8", "a.pcx"])
        with open(os.path.join(mnt, "a.pcx"), "rb") as f:
            self.assertEqual(f.read(), b"older output")
        self.assertIn("elsewhere.pcx", self.files())


class FullDisk(FaultTest):
    def fill(self, mnt, name, leave=0):
        """Fills the file system but for `leave` bytes."""
        fd = os.open(os.path.join(mnt, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            while os.write(fd, bytes(4096)) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        if leave:
            os.truncate(os.path.join(mnt, name), os.path.getsize(os.path.join(mnt, name)) - leave)

    def test_creation_on_a_full_disk(self):
        mnt = self.mount_tmpfs("mnt", "size=256k")
        # A 512 x 512 picture of long runs: a small PCX, an M8 of 342 kB with its ratios.
        big = pcx_bytes(512, 512, bytes(x // 64 for x in range(512)) * 512)
        files = {"big.pcx": big, "big.m8": b"older M8", "small.pcx": pcx_bytes(8, 8, pattern(8, 8))}
        for name, data in files.items():
            with open(os.path.join(mnt, name), "wb") as f:
                f.write(data)
        free = os.statvfs(mnt).f_bfree
        # One at a time (-J1): the failed output has given its room back before
        # the small one is written (test_parallel has the run on several threads).
        status, out = self.run_tool("-J1", "-I1", "big.pcx", "small.pcx", cwd=mnt)
        self.assertEqual(status, 1, out)
        self.assertRegex(self.section(out, "big.pcx"),
                         step_failed(rf"Could not write {re.escape('big.m8')}: No space left on device\."))
        self.assertIn("100% (4 MipMap Ratios)", self.section(out, "small.pcx"))
        self.assertEqual(sorted(os.listdir(mnt)), sorted(["big.m8", "big.pcx", "small.m8", "small.pcx"]))
        for name, data in files.items():
            with open(os.path.join(mnt, name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        with open(os.path.join(mnt, "small.m8"), "rb") as f:
            self.assertEqual(parse_m8(f.read())["levels"][0][2], pattern(8, 8))
        # Nothing of the failed output is left taking up room.
        self.assertEqual(os.statvfs(mnt).f_bfree, free - 1)

    def test_disk_full_while_the_ratios_are_made(self):
        # Room for ratio 1:1 of a 512 x 512 picture (263184 bytes) but not for
        # its smaller ratios (87381 more): the write that fails is named with
        # the system's reason, where it fails, with nothing of the
        # percentages left before it, with or without -Q.
        for options in ((), ("-Q",)):
            with self.subTest(" ".join(options)):
                mnt = self.mount_tmpfs("mnt" + "".join(options), "size=280k")
                with open(os.path.join(mnt, "big.pcx"), "wb") as f:
                    f.write(pcx_bytes(512, 512, bytes(x // 64 for x in range(512)) * 512))
                status, out = self.run_tool("-J1", "-I1", *options, "big.pcx", cwd=mnt)
                self.assertEqual(status, 1, out)
                # Ratio 1:1 or a smaller one: whichever write finds the disk full.
                self.assertRegex(self.section(out, "big.pcx"), re.compile(
                    r"├─+ [A-Z][a-z]+ [A-Za-z]+\.+ Error\n│ \n"
                    r"│ (Could not create MipMap\.\n│ |Could not write " + re.escape("big.m8") +
                    r": )No space left on device\.\n│ \n$"))
                self.assertEqual(sorted(os.listdir(mnt)), ["big.pcx"])

    def test_extraction_on_a_full_disk(self):
        mnt = self.mount_tmpfs("mnt", "size=256k")
        level = random.Random(1).randbytes(512 * 256)  # beyond every encoder's reach
        files = {"big.m8": m8_bytes([(512, 256, level)]), "small.m8": m8_bytes(mip_chain(8, 8))}
        for name, data in files.items():
            with open(os.path.join(mnt, name), "wb") as f:
                f.write(data)
        for option, ext in (("-F0", "pcx"), ("-F1", "bmp"), ("-F2", "tga"), ("-F5", "png")):
            with self.subTest(option):
                if ext == "png" and not png_available():
                    self.skipTest(NO_PNG)
                self.fill(mnt, "filler", leave=64 * 1024)  # room for 64 kB only
                try:
                    status, out = self.run_tool("-J1", option, "big.m8", "small.m8", cwd=mnt)
                    self.assertEqual(status, 1, out)
                    self.assertRegex(self.section(out, "big.m8"),
                                     step_failed(rf"Could not write {re.escape('big.' + ext)}: No space left on device\."))
                    self.assertIn("├─── Closing Files.......... Ok\n", self.section(out, "small.m8"))
                    self.assertEqual(sorted(os.listdir(mnt)), sorted(["big.m8", "filler", "small." + ext, "small.m8"]))
                    for name, data in files.items():
                        with open(os.path.join(mnt, name), "rb") as f:
                            self.assertEqual(f.read(), data, name)
                finally:
                    for name in os.listdir(mnt):
                        if name not in files:
                            os.remove(os.path.join(mnt, name))

    def test_log_on_a_full_disk(self):
        mnt = self.mount_tmpfs("mnt", "size=64k")
        self.fill(mnt, "filler")
        self.write("a.m8", m8_bytes(mip_chain(8, 8)))
        _, out = self.run_tool("-L", "-F1", os.path.join(self.dir, "a.m8"), cwd=mnt)
        self.assertEqual(out.count("│ Log file M8TOOL.LOG cannot be written: No space left on device.\n"), 1, out)
        self.assertIn("a.bmp", self.files())


class Durable(FaultTest):
    def test_an_output_replacing_an_older_file_is_on_disk_before_the_rename(self):
        """Seen in the system calls: the new data is flushed to disk before a
        rename that replaces an older file (a power cut then leaves one or
        the other, whole); a new name is not flushed."""
        if under_runner() or windows_program() or not shutil.which("strace"):
            self.skipTest("needs strace and m8tool started directly")
        self.write("a.m8", m8_bytes(mip_chain(8, 8)))
        self.write("b.m8", m8_bytes(mip_chain(8, 8)))
        self.write("b.bmp", b"older output")
        self.write("c.tga", tga_bytes(8, 8, pattern(8, 8)))
        self.write("c.m8", b"older output")
        trace = self.path("trace")
        # The leak checker cannot work under a tracer.
        env = program_environment({"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"})
        # One file at a time (-J1): the trace of several threads interleaves
        # its calls, which the reading below does not follow.
        done = subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat,open,fsync,fdatasync,"
                               "rename,renameat,renameat2,close", *RUNNER, M8TOOL, "-J1", "-F1", "a.m8", "b.m8"],
                              cwd=self.dir, capture_output=True, env=env)
        if done.returncode != 0 and not os.path.exists(self.path("a.bmp")):
            self.skipTest("strace cannot trace here: " + done.stderr.decode(errors="replace").strip())
        self.assertEqual(done.returncode, 0, done.stdout.decode())
        done = subprocess.run(["strace", "-f", "-qq", "-o", trace + "2", "-e", "trace=openat,open,fsync,fdatasync,"
                               "rename,renameat,renameat2,close", *RUNNER, M8TOOL, "c.tga"],
                              cwd=self.dir, capture_output=True, env=env)
        self.assertEqual(done.returncode, 0, done.stdout.decode())
        calls = []
        for name in ("trace", "trace2"):
            with open(self.path(name)) as f:
                calls += [line.split(None, 1)[1] for line in f]
        flushed = set()  # temporaries flushed while open
        fds = {}
        renames = {}
        for call in calls:
            opened = re.match(r'open(?:at)?\((?:AT_FDCWD, )?"(\.m8tool-[^"]+)".*= (\d+)$', call)
            if opened:
                fds[opened.group(2)] = opened.group(1)
            synced = re.match(r"f(?:data)?sync\((\d+)\)", call)
            if synced and synced.group(1) in fds:
                flushed.add(fds[synced.group(1)])
            closed = re.match(r"close\((\d+)\)", call)
            if closed:
                fds.pop(closed.group(1), None)
            moved = re.match(r'rename(?:at2?)?\((?:AT_FDCWD, )?"([^"]+)", (?:AT_FDCWD, )?"([^"]+)"', call)
            if moved:
                renames[moved.group(2)] = moved.group(1) in flushed
        self.assertEqual(renames, {"a.bmp": False, "b.bmp": True, "c.m8": True}, calls)


class Killed(FaultTest):
    def test_sigkill_leaves_only_a_recognisable_temporary_that_a_later_run_removes(self):
        # Taken before the kill: Windows may give a new process the id of one just ended.
        running = self.running_process_id()
        alive = [f".m8tool-{running}-4.tmp", f".other.pcx.m8tool-{running}.tmp"]
        self.write("big.m8", big_m8())
        self.write("big.bmp", b"older output")
        for attempt in range(5):
            run = Running(["-F1", "-P2", "big.m8"], self.dir)
            caught = run.stop_while(self.path(TEMPORARY))
            run.proc.send_signal(signal.SIGKILL)
            status, _ = run.finish()
            if caught:
                break
            for name in self.hidden():
                os.remove(self.path(name))
            self.write("big.bmp", b"older output")
        else:
            self.skipTest("the conversion always ended before it could be killed")
        self.assertEqual(status, -signal.SIGKILL)
        # The temporary is named with the program's process id: Windows ids
        # are not those of the runner's process.
        temp = next(iter(self.hidden()), "")
        named = re.fullmatch(r"\.m8tool-(\d+)-0\.tmp", temp)
        self.assertTrue(named, self.files())
        pid = int(named.group(1))
        if not under_runner():
            self.assertEqual(pid, run.proc.pid)
        self.assertEqual(self.files(), sorted([temp, "big.bmp", "big.m8"]))
        self.assertEqual(self.read("big.bmp"), b"older output")  # never touched
        self.assertLess(len(self.read(temp)), 1078 + BIG_SIDE * BIG_SIDE)

        # What a later run must leave: files of live processes, names that only
        # look alike, and folders the run does not convert in. Temporaries
        # named as earlier versions named them (".NAME.m8tool-PID.tmp") go too.
        lookalike = f".notes.m8tool-{pid}x.tmp"
        for name in alive:
            self.write(name, b"still being written")
        self.write(lookalike, b"not ours")
        self.write(f"elsewhere/.m8tool-{pid}-0.tmp", b"not in this run's folders")
        os.mkdir(self.path(f".m8tool-{pid}-1.tmp"))
        self.write("sub/.y.pcx.m8tool-%d-3.tmp" % pid, b"stale, of an earlier version")
        self.write("sub/.m8tool-%d-2.tmp" % pid, b"stale, third attempt")
        self.write("sub/small.m8", m8_bytes(mip_chain(4, 4)))
        self.write("small.m8", m8_bytes(mip_chain(4, 4)))
        status, out = self.run_tool("small.m8", "sub/small.m8")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.hidden(), sorted([*alive, lookalike, f".m8tool-{pid}-1.tmp"]))
        self.assertEqual(sorted(os.listdir(self.path("sub"))), sorted(["small.m8", "small.pcx"]))
        self.assertEqual(os.listdir(self.path("elsewhere")), [f".m8tool-{pid}-0.tmp"])
        self.assertEqual(self.read("big.bmp"), b"older output")

    def running_process_id(self):
        """The id of a process that is still running, as the program knows
        process ids: this one's, or under a runner (Wine) that of another
        m8tool run, held stopped in mid-conversion until the test ends."""
        if not under_runner():
            return os.getpid()
        busy = tempfile.mkdtemp(prefix="m8tool-test-busy-")
        self.addCleanup(shutil.rmtree, busy, True)
        with open(os.path.join(busy, "big.m8"), "wb") as f:
            f.write(big_m8())
        temps = os.path.join(busy, TEMPORARY)
        for attempt in range(5):
            run = Running(["-F1", "big.m8"], busy)
            if run.stop_while(temps):
                self.addCleanup(run.finish)
                self.addCleanup(run.proc.send_signal, signal.SIGKILL)
                name = os.path.basename(glob.glob(temps)[0])
                return int(re.fullmatch(r"\.m8tool-(\d+)-\d+\.tmp", name).group(1))
            run.finish()
        self.skipTest("the other run always ended before it could be held")


class Interrupted(FaultTest):
    """SIGTERM, SIGHUP and SIGINT with plain output; SIGINT on a terminal is in test_startup."""

    def test_signals_remove_the_temporary_and_keep_the_older_file(self):
        cases = [
            (signal.SIGTERM, "big.bmp", "big.m8", big_bmp, []),
            (signal.SIGHUP, "big.m8", "big.tga", big_m8, ["-F2"]),
            (signal.SIGINT, "big.bmp", "big.m8", big_bmp, ["-I2"]),
        ]
        for sig, source, target, make, options in cases:
            with self.subTest(signal.Signals(sig).name):
                if under_wine() and sig != signal.SIGINT:
                    self.skipTest("Windows has no SIGTERM or SIGHUP from outside: under Wine the signal ends "
                                  "the process at once")
                for name in self.files():
                    os.remove(self.path(name))
                self.write(source, make())
                for attempt in range(5):
                    self.write(target, b"older output")
                    run = Running([*options, source], self.dir)
                    caught = run.stop_while(self.path(TEMPORARY))
                    run.proc.send_signal(sig)
                    run.proc.send_signal(signal.SIGCONT)
                    status, out = run.finish()
                    if caught:
                        break
                else:
                    self.skipTest("the conversion always ended before it could be interrupted")
                self.assertEqual(status, 128 + sig, out[-300:])
                self.assertEqual(self.files(), sorted([source, target]))
                self.assertEqual(self.read(target), b"older output")
                self.assertTrue(out.endswith("\n"), repr(out[-40:]))
                self.assertNotIn("\x1b", out)


    def test_the_stopped_line_counts_the_files_done(self):
        # One at a time (-J1): while the fourth file's output is under way,
        # exactly the three before it are done.
        small = m8_bytes(mip_chain(8, 8))
        names = ["a.m8", "b.m8", "c.m8", "d_big.m8", "e.m8"]
        status, out = self.run_held_amid_big_bmp({n: big_m8() if n == "d_big.m8" else small for n in names},
                                                 ["-J1", "-F1", *names], lambda run: run.proc.send_signal(signal.SIGINT))
        self.assertEqual(status, 128 + signal.SIGINT, out[-300:])
        self.assertTrue(out.endswith("\nStopped: 3 of 5 files done.\n"), repr(out[-80:]))
        self.assertEqual(self.files(), sorted(names + [n[0] + ".bmp" for n in names[:3]]))

    @unittest.skipIf(under_runner(), "needs m8tool started directly on a pseudo-terminal, not through M8TOOL_RUNNER")
    def test_sigterm_ends_a_background_job_of_a_terminal(self):
        """`m8tool big.bmp &` then `kill %1`: the job ends, it is not stopped
        by touching the terminal it does not own."""
        self.write("big.bmp", big_bmp())
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        # The job control of a shell: a session on the terminal, the program
        # started in a process group of its own, in the background; each
        # change of the program's state is reported on a line.
        shell = ("import os, sys\n"
                 "os.setsid()\n"
                 "os.close(os.open(os.ttyname(0), os.O_RDWR))\n"
                 "pid = os.fork()\n"
                 "if pid == 0:\n"
                 "    os.setpgid(0, 0)\n"
                 "    os.dup2(0, 1)\n"
                 "    os.execv(sys.argv[1], sys.argv[1:])\n"
                 "print(pid, flush=True)\n"
                 "while True:\n"
                 "    _, status = os.waitpid(pid, os.WUNTRACED)\n"
                 "    if os.WIFSTOPPED(status):\n"
                 "        print('stopped', os.WSTOPSIG(status), flush=True)\n"
                 "    else:\n"
                 "        print('ended', os.waitstatus_to_exitcode(status), flush=True)\n"
                 "        break\n")
        env = program_environment({"TERM": "xterm-256color"})
        proc = subprocess.Popen([sys.executable, "-c", shell, M8TOOL, "big.bmp"], stdin=slave, stdout=subprocess.PIPE,
                                stderr=slave, cwd=self.dir, env=env)
        os.close(slave)
        drain = threading.Thread(target=lambda: [None for _ in iter(lambda: self._read_or_end(master), b"")])
        drain.start()
        self.addCleanup(drain.join, 30)
        pid = int(proc.stdout.readline())
        temps = self.path(TEMPORARY)
        deadline = time.time() + 60
        while not glob.glob(temps) and time.time() < deadline:
            time.sleep(0.0005)
        try:
            os.kill(pid, signal.SIGSTOP)  # held in mid-conversion, the terminal mode untouched
        except ProcessLookupError:
            pass
        if not glob.glob(temps):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # it had ended
            proc.wait(timeout=30)
            proc.stdout.close()
            self.skipTest("the conversion ended before it could be interrupted")
        os.kill(pid, signal.SIGTERM)
        os.kill(pid, signal.SIGCONT)
        events = []
        for line in proc.stdout:
            events.append(line.decode().strip())
            if events[-1] != f"stopped {int(signal.SIGSTOP)}":
                break
        if events[-1].startswith("stopped"):
            os.kill(pid, signal.SIGKILL)
        proc.wait(timeout=30)
        proc.stdout.close()
        self.assertEqual(events[-1], f"ended {128 + signal.SIGTERM}", events)
        self.assertEqual(self.hidden(), [])

    @staticmethod
    def _read_or_end(fd):
        try:
            return os.read(fd, 65536)
        except OSError:
            return b""


class TerminalPreview(FaultTest):
    @unittest.skipIf(under_runner(), "needs m8tool started directly on a pseudo-terminal, not through M8TOOL_RUNNER")
    def test_ctrl_c_during_the_preview_gives_the_terminal_back(self):
        self.write("brick.m8", m8_bytes(mip_chain(64, 64)))
        seen = {}

        def ctrl_c_once_up(proc, terminal):
            deadline = time.time() + 30
            while b"\x1b[?1049h" not in terminal.output() and time.time() < deadline and proc.poll() is None:
                time.sleep(0.05)
            seen["up"] = b"\x1b[?1049h" in terminal.output()
            if not seen["up"]:
                proc.kill()
                return
            time.sleep(0.2)
            terminal.type(b"\x03")  # Ctrl-C, through the terminal
            seen["status"] = proc.wait(timeout=30)
            seen["mode"] = terminal.mode()

        # No window to show it in: the preview is drawn on the terminal.
        env = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "SDL_VIDEODRIVER": None, "TERM": "xterm-256color"}
        _, text = run_on_terminal(["-F4", "brick.m8"], self.dir, env, meanwhile=ctrl_c_once_up, controlling=True)
        if not seen["up"]:
            self.skipTest("the preview did not come up on the terminal")
        self.assertEqual(seen["status"], 130)
        # Out of the preview's screen, the terminal given back, then the stop's own line (the
        # preview shows no count of files).
        self.assertTrue(text.endswith("\x1b[?1049l\r\r\n\x1b7\x1b[r\x1b8\x1b[0m\x1b[?25h"
                                      "Stopped: 0 of 1 files done.\r\r\n"), repr(text[-90:]))
        # Echo and line editing are back, as a new terminal has them.
        lflag = seen["mode"][3]
        self.assertEqual(lflag & (termios.ECHO | termios.ICANON), termios.ECHO | termios.ICANON)

if __name__ == "__main__":
    unittest.main()
