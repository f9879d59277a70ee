"""Runs on several workers: how many there are, what a signal or a full disk
leaves behind with several outputs under way, and the live view on a
terminal, whose final screen is the one of a run one file at a time."""
import glob
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "cli"))

import test_faults as faults  # noqa: E402  (its test classes are not run again here)
from m8test import (M8TOOL, NO_PNG, ProgramTest, m8_bytes, mip_chain, png_available, program_environment,  # noqa: E402
                    rgba_pattern, run_on_terminal, under_runner, under_wine)

Running = faults.Running

TEMPORARY = faults.TEMPORARY
NEEDS_DIRECT_START = "needs m8tool started directly, not through M8TOOL_RUNNER"


def workers_of(pid):
    """The worker threads of a process (by the name the program gives them)."""
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/comm") as f:
            names.append(f.read().strip())
    return names.count("m8tool-worker")


def stop_with_temporaries(run, folder, count):
    """Stops the program once `count` temporary outputs exist at once; False
    when it ended first."""
    return run.stop_while(os.path.join(folder, TEMPORARY), count=count)


@unittest.skipIf(under_runner(), NEEDS_DIRECT_START)
class Workers(faults.FaultTest):
    def big_inputs(self, count):
        data = faults.big_m8()
        names = [f"big{i}.m8" for i in range(count)]
        for name in names:
            self.write(name, data)
        return names

    def test_as_many_workers_as_asked_or_as_processors_the_program_may_use(self):
        usable = sorted(os.sched_getaffinity(0))
        if len(usable) < 3:
            self.skipTest("needs three processors")
        cases = [
            # options, processors the program may run on, workers expected
            (["-J1"], usable, 0),            # one at a time, on the main thread
            (["-J3"], usable, 3),
            ([], usable[:2], 2),             # one per processor of the affinity mask
            ([], usable[:1], 0),
            (["-J16"], usable[:1], 4),       # -J wins over the mask; no more workers than files
        ]
        names = self.big_inputs(4)
        for options, cpus, workers in cases:
            with self.subTest(options=options, cpus=len(cpus)):
                for attempt in range(5):
                    for leftover in glob.glob(self.path("*.bmp")):
                        os.remove(leftover)
                    proc = subprocess.Popen([M8TOOL, "-F1", *options, *names], cwd=self.dir,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            preexec_fn=lambda c=cpus: os.sched_setaffinity(0, c))
                    run = Running.__new__(Running)
                    run.proc = proc
                    if stop_with_temporaries(run, self.dir, max(workers, 1)):
                        seen = workers_of(proc.pid)
                        proc.send_signal(signal.SIGCONT)
                        proc.wait(timeout=120)
                        self.assertEqual(seen, workers)
                        break
                    proc.wait(timeout=120)
                else:
                    self.skipTest("the conversions always ended before they could be caught")

    def test_the_quantiser_is_loaded_only_when_a_picture_is_quantised(self):
        # libimagequant, and the OpenMP it brings, cost a worker nothing until a
        # true-colour picture is to be made an M8 file.
        for i in range(3):
            self.write(f"wall{i}.m8", m8_bytes(mip_chain(16, 8, seed=i)))
        if png_available():
            from PIL import Image
            for i in range(2):
                Image.frombytes("RGBA", (16, 8), rgba_pattern(16, 8, seed=i)).save(self.path(f"photo{i}.png"))
        cases = [(["-F1", "-J2", "-Obmp", "*.m8"], False)]
        if png_available():
            cases.append((["-J2", "-Oback", "photo*.png"], True))
        for args, quantises in cases:
            with self.subTest(args=args):
                proc = subprocess.run([M8TOOL, *args], cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=program_environment({"LD_DEBUG": "files"}))
                self.assertEqual(proc.returncode, 0, proc.stdout.decode("utf-8", "replace"))
                loaded = set(re.findall(r"file=(\S+?) \[", proc.stderr.decode("utf-8", "replace")))
                self.assertTrue(any(name.startswith("libc.so") for name in loaded), loaded)
                for library in ("libimagequant", "libgomp"):
                    self.assertEqual(any(name.startswith(library) for name in loaded), quantises, (library, loaded))

    def test_signals_remove_every_workers_unfinished_output(self):
        cases = [(signal.SIGTERM, ["-F1"]), (signal.SIGHUP, ["-F2", "-P2"]), (signal.SIGINT, ["-F0", "-I2"])]
        for sig, options in cases:
            with self.subTest(signal.Signals(sig).name):
                if under_wine() and sig != signal.SIGINT:
                    self.skipTest("Windows has no SIGTERM or SIGHUP from outside")
                for name in self.files():
                    os.remove(self.path(name))
                names = self.big_inputs(6)
                ext = {"-F0": "pcx", "-F1": "bmp", "-F2": "tga"}[options[0]]
                older = {f"big{i}.{ext}": f"older output {i}".encode() for i in range(6)}
                for attempt in range(5):
                    for name, data in older.items():
                        self.write(name, data)
                    run = Running(["-J4", *options, *names], self.dir)
                    caught = stop_with_temporaries(run, self.dir, 2)
                    run.proc.send_signal(sig)
                    run.proc.send_signal(signal.SIGCONT)
                    status, out = run.finish()
                    if caught:
                        break
                    for leftover in glob.glob(self.path(TEMPORARY)):
                        os.remove(leftover)
                else:
                    self.skipTest("the conversions always ended before they could be interrupted")
                self.assertEqual(status, 128 + sig, out[-300:])
                # Every output is the older file or a whole new one; no temporary is left.
                self.assertEqual(self.files(), sorted(names + list(older)))
                side = faults.BIG_SIDE
                whole = {"bmp": 1078 + side * side, "tga": 18 + 768 + side * side}
                for name, data in older.items():
                    got = self.read(name)
                    if got != data and ext in whole:
                        self.assertEqual(len(got), whole[ext], name)
                self.assertTrue(out.endswith("\n"), repr(out[-40:]))
                self.assertNotIn("\x1b", out)
                # The report ends with a line of its own: stopped, and how many files were done.
                self.assertRegex(out, r"\nStopped: [0-5] of 6 files done\.\n\Z")

    def linked_inputs(self, side, count, folder=""):
        """`count` inputs of one M8 file of side x side, hard links of one another."""
        first = self.write(folder + "in0.m8", m8_bytes([(side, side, bytes(range(256)) * (side * side // 256))]))
        names = [f"in{i}.m8" for i in range(count)]
        for name in names[1:]:
            os.link(first, self.path(folder + name))
        return names

    def test_a_signal_with_more_outputs_under_way_than_a_few_removes_every_one(self):
        if under_wine():
            self.skipTest("Windows has no SIGTERM from outside")
        if not png_available():
            self.skipTest(NO_PNG)
        names = self.linked_inputs(2048, 24)  # PNG: long enough for twelve to be under way at once
        for attempt in range(5):
            for leftover in glob.glob(self.path("*.png")):
                os.remove(leftover)
            run = Running(["-J16", "-F5", *names], self.dir)
            if stop_with_temporaries(run, self.dir, 12):
                run.proc.send_signal(signal.SIGTERM)
                run.proc.send_signal(signal.SIGCONT)
                status, out = run.finish()
                break
            # Ended first: every output found room to be noted for removal.
            status, out = run.finish()
            self.assertEqual(status, 0, out[-600:])
        else:
            self.skipTest("the conversions always ended before twelve were under way at once")
        self.assertEqual(status, 128 + signal.SIGTERM, out[-600:])
        self.assertEqual(glob.glob(self.path(TEMPORARY)), [])
        for made in glob.glob(self.path("*.png")):
            self.assertTrue(self.read(made).endswith(b"IEND\xaeB`\x82"), made)  # whole

    def test_a_long_run_stopped_late_leaves_no_temporary(self):
        # Every output gives back its room for removal on a signal when it is
        # put in place: far more outputs than workers are made before the
        # signal comes, and the temporaries under way then go with it.
        if under_wine():
            self.skipTest("Windows has no SIGTERM from outside")
        side, count, late = 512, 400, 150
        names = self.linked_inputs(side, count, "in/")
        run = Running(["-J2", "-F1", "-Oout", *["in/" + n for n in names]], self.dir)
        out_dir = self.path("out")
        caught = False
        deadline = time.time() + 120
        while run.proc.poll() is None and time.time() < deadline:
            if os.path.isdir(out_dir) and sum(n.endswith(".bmp") for n in os.listdir(out_dir)) >= late:
                run.proc.send_signal(signal.SIGSTOP)
                caught = True
                break
            time.sleep(0.0005)
        run.proc.send_signal(signal.SIGTERM)
        run.proc.send_signal(signal.SIGCONT)
        status, out = run.finish()
        made = sorted(n for n in os.listdir(out_dir) if n.endswith(".bmp")) if os.path.isdir(out_dir) else []
        self.assertTrue(caught, f"the run ended with {len(made)} outputs, status {status}: {out[-600:]}")
        self.assertEqual(status, 128 + signal.SIGTERM, out[-600:])
        self.assertLess(len(made), count)
        self.assertEqual(sorted(set(os.listdir(out_dir)) - set(made)), [])  # no temporary
        for name in made:
            self.assertEqual(os.path.getsize(os.path.join(out_dir, name)), 1078 + side * side, name)

    def test_full_disk_fails_the_files_that_find_no_room_and_leaves_nothing_partial(self):
        mnt = self.mount_tmpfs("mnt", "size=512k")
        small = m8_bytes(mip_chain(64, 64))  # a 4 kB picture each
        level = bytes(range(256)) * (256 * 256 // 256)
        inputs = {f"big{i}.m8": m8_bytes([(256, 256, level)]) for i in range(3)}
        inputs.update({f"small{i}.m8": small for i in range(6)})
        for name, data in inputs.items():
            with open(os.path.join(mnt, name), "wb") as f:
                f.write(data)
        free = os.statvfs(mnt).f_bfree
        faults.FullDisk.fill(self, mnt, "filler", leave=160 * 1024)
        status, out = self.run_tool("-J4", "-F1", *sorted(inputs), cwd=mnt)
        self.assertEqual(status, 1, out)
        made = sorted(f for f in os.listdir(mnt) if f.endswith(".bmp"))
        self.assertEqual([f for f in os.listdir(mnt) if f.startswith(".")], [])
        for name in sorted(inputs):
            part = self.section(out, name)
            output = name[:-3] + ".bmp"
            if output in made:
                self.assertIn("├─── Closing Files.......... Ok\n", part)
                with open(os.path.join(mnt, output), "rb") as f:
                    data = f.read()
                side = 256 if name.startswith("big") else 64
                self.assertEqual(len(data), 1078 + side * side, output)
            else:
                self.assertIn("No space left on device.", part)
        self.assertLess(len(made), len(inputs))
        os.remove(os.path.join(mnt, "filler"))
        self.assertGreater(os.statvfs(mnt).f_bfree, free - 512 // 4)


def final_screen(text):
    """What a terminal shows at the end: every cell with its colour, lines
    counted from the last clearing of the screen, without the scrolling band
    (the program's own model of the screen)."""
    cells = {}
    row, col, colour = 0, 1, 37
    saved = (0, 1)
    i = 0
    csi = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])")
    while i < len(text):
        if text[i] == "\x1b":
            m = csi.match(text, i)
            if m:
                params, code = m.group(1), m.group(2)
                n = int(params) if params.isdigit() else 1
                if code == "A":
                    row -= n
                elif code == "B":
                    row += n
                elif code == "G":
                    col = n
                elif code == "H":
                    row, col = 0, 1
                elif code == "J":
                    cells.clear()
                elif code == "m":
                    colour = n if params else 0
                i = m.end()
                continue
            if text[i + 1:i + 2] == "7":
                saved = (row, col)
            elif text[i + 1:i + 2] == "8":
                row, col = saved
            i += 2
            continue
        ch = text[i]
        if ch == "\r":
            col = 1
        elif ch == "\n":
            row += 1
        else:
            cells[(row, col)] = (ch, colour)
            col += 1
        i += 1
    lines = {}
    for (r, c), (ch, colour) in sorted(cells.items()):
        lines.setdefault(r, []).append((c, ch, colour))
    shown = []
    for r in sorted(lines):
        line = "".join(ch for _, ch, _ in lines[r])
        if line.startswith(("Work finished", "Input Speed")):
            shown.append((r, re.sub(r"\d+", "#", line)))
            continue
        shown.append((r, lines[r]))
    return shown


@unittest.skipIf(under_runner(), NEEDS_DIRECT_START)
class LiveView(ProgramTest):
    def test_terminal_ends_with_the_screen_of_a_run_one_file_at_a_time(self):
        # Large and small files mixed, so that finished blocks wait behind a
        # live one; a refusal and an existing output among them.
        for i in range(12):
            side = 1024 if i % 4 == 0 else 32
            self.write(f"t{i:02d}.m8", m8_bytes(mip_chain(side, side, i)))
        self.write("t05.m8", b"not a texture")
        self.write("t07.bmp", b"older")
        for options in (["-X"], ["-X", "-I2", "-P2"], ["-X", "-I0"]):
            with self.subTest(options=options):
                screens = []
                for jobs in ("-J1", "-J6"):
                    for f in glob.glob(self.path("*.bmp")):
                        os.remove(f)
                    self.write("t07.bmp", b"older")
                    status, text = run_on_terminal([jobs, "-F1", *options, "*.m8"], self.dir)
                    self.assertEqual(status, 1)
                    screens.append(final_screen(text))
                    self.assertTrue(text.endswith("\x1b7\x1b[r\x1b8\x1b[0m\x1b[?25h"), repr(text[-40:]))
                self.assertEqual(screens[1], screens[0])
                self.assertGreater(len(screens[0]), 40)

    def test_ctrl_c_on_a_terminal_gives_it_back_and_leaves_no_output_of_any_worker(self):
        data = faults.big_m8()
        names = [f"big{i}.m8" for i in range(6)]
        for name in names:
            self.write(name, data)
        for attempt in range(5):
            caught = []

            def interrupt(proc, _terminal):
                run = Running.__new__(Running)
                run.proc = proc
                caught.append(stop_with_temporaries(run, self.dir, 2))
                proc.send_signal(signal.SIGINT)
                proc.send_signal(signal.SIGCONT)

            status, text = run_on_terminal(["-J4", "-F1", "-P2", *names], self.dir, meanwhile=interrupt)
            if caught[0]:
                break
            for f in glob.glob(self.path("*.bmp")):
                os.remove(f)
        else:
            self.skipTest("the conversions always ended before they could be interrupted")
        self.assertEqual(status, 130)
        # The terminal given back, the count's row cleared, then a line of its own for the stop.
        self.assertRegex(text, r"\x1b7\x1b\[r\x1b8\x1b\[0m\x1b\[\?25h\x1b7\x1b\[\d+;1H\x1b\[K\x1b8"
                               r"Stopped: [0-5] of 6 files done\.\r\r\n\Z")
        left = sorted(set(self.files()) - set(names))
        self.assertEqual([f for f in left if not f.endswith(".bmp")], [])  # no temporary
        for f in left:  # what was finished is whole
            self.assertEqual(len(self.read(f)), 1078 + faults.BIG_SIDE * faults.BIG_SIDE, f)


if __name__ == "__main__":
    unittest.main()
