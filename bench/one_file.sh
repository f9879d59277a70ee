#!/usr/bin/env bash
# The cost of one small file: the processor time (user and system, of the
# process and what it starts) of one m8tool run on a 64 x 64 M8 file, both
# ways, against cp of the same file; the mean of many runs. Scripts that
# call m8tool once per file (build systems, find -exec) pay it per file.
#   bench/one_file.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
runs="${2:-200}"

$py bench/make_fixtures.py "$work/one" 1 64
(cd "$work/one" && "$tool" -F1 -I0 tex0000.m8 >/dev/null && mv tex0000.bmp pic.bmp)

$py - "$tool" "$work/one" "$runs" <<'PY'
import os, resource, subprocess, sys

tool, folder, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def cpu_ms(args):
    """Mean processor time of a run of args, in milliseconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run(args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return 1000 * used / runs

cases = [
    ("cp of the M8 file", ["cp", "tex0000.m8", "copy.m8"]),
    ("m8tool M8 -> BMP", [tool, "-F1", "-I0", "tex0000.m8"]),
    ("m8tool BMP -> M8", [tool, "-I0", "pic.bmp"]),
]
results = {name: cpu_ms(args) for name, args in cases}
print(f"One 64 x 64 file, processor time per run (mean of {runs}, ms)")
for name, ms in results.items():
    print(f"  {name:<28} {ms:8.2f}")
cp = results["cp of the M8 file"]
print(f"  ratio to cp: {results['m8tool M8 -> BMP'] / cp:.2f} (M8 -> BMP), "
      f"{results['m8tool BMP -> M8'] / cp:.2f} (BMP -> M8); the goal is at most 2")
PY
