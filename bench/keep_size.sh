#!/usr/bin/env bash
# What -K costs on the way back of a whole game where one picture in ten was
# upscaled 4x (true colour, as upscalers write them) and the rest are the
# game's own pictures unedited: the same run with and without -K, in one
# run (best of 3 wall times, on every processor and on one).
#   bench/keep_size.sh [build-dir] [count]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${2:-1200}"
. bench/common.sh
$py bench/make_game.py "$work/base" "$count"
cd "$work"
"$tool" -F5 -I0 -S -Opng 'base/*.m*' 'base/*.pak/*.m*' >/dev/null
cp -r png up
# Every tenth picture upscaled 4x, bicubic, as true colour (RGBA where it had alpha).
$py - up <<'PY'
import os, sys
from PIL import Image
names = sorted(os.path.join(d, n) for d, _, ns in os.walk(sys.argv[1]) for n in ns if n.endswith(".png"))
for path in names[::10]:
    with Image.open(path) as im:
        im.load()
        rgba = im.convert("RGBA")
        mode = "RGBA" if rgba.getextrema()[3][0] < 255 else "RGB"
        rgba.convert(mode).resize((im.width * 4, im.height * 4), Image.BICUBIC).save(path)
print(f"{len(names[::10])} of {len(names)} pictures upscaled 4x", file=sys.stderr)
PY

best_of_3() {  # best wall time of 3 runs, in seconds: best_of_3 command...
  local best=""
  for _ in 1 2 3; do
    rm -rf mod
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true  # notices and refusals do not stop the measure
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best"
}
plain() { "$tool" -I0 -S -Tbase '-Tbase/*.pak' -Omod 'up/*.png'; }
keep() { "$tool" -K -I0 -S -Tbase '-Tbase/*.pak' -Omod 'up/*.png'; }
t_plain=$(best_of_3 plain)
t_keep=$(best_of_3 keep)
t_plain1=$(best_of_3 taskset -c 0 "$tool" -I0 -S -Tbase '-Tbase/*.pak' -Omod 'up/*.png')
t_keep1=$(best_of_3 taskset -c 0 "$tool" -K -I0 -S -Tbase '-Tbase/*.pak' -Omod 'up/*.png')
keep >/dev/null 2>&1 || true
sizes=$(find mod -name '*.m*' | wc -l)

echo "| whole game of $count textures, 1 in 10 upscaled 4x, back with -T (seconds) | $(nproc) processors | one processor |"
echo "|---|---|---|"
printf '| without -K (the upscaled made at 4x) | %.3f | %.3f |\n' "$t_plain" "$t_plain1"
printf '| -K (the upscaled scaled back to their originals'"'"' sizes) | %.3f | %.3f |\n' "$t_keep" "$t_keep1"
printf -- '-K takes %.2f times the time of the same run without it (%.2f on one processor); %s textures made.\n' \
  "$(echo "$t_keep $t_plain" | awk '{print $1/$2}')" "$(echo "$t_keep1 $t_plain1" | awk '{print $1/$2}')" "$sizes"
