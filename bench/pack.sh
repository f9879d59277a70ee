#!/usr/bin/env bash
# Writing a .pak against writing loose files: the loose M8 textures of a
# generated game (bench/make_game.py) as BMP pictures into a folder and into
# one archive (-O NAME.pak), one at a time and on every core, with the time
# and the peak memory of each. An archive's entries are streamed into it, so
# its peak memory stays that of a folder run however many files it takes.
#   bench/pack.sh [build-dir] [count]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${2:-3000}"
. bench/common.sh
$py bench/make_game.py "$work/base" "$count"
cd "$work"
files=$(find base/textures -name '*.m8' | wc -l)

measure() {  # best wall time of 3 runs and the peak resident memory (kB): measure OUTPUT command...
  local out="$1" best="" peak=0
  shift
  for _ in 1 2 3; do
    rm -rf "$out"
    local t0 t1 kb
    t0=$(date +%s.%N)
    /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    kb=$(cat rss.txt)
    [ "$kb" -gt "$peak" ] && peak=$kb
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best $peak"
}

echo "$files M8 textures of 256 x 256 to BMP (best of 3 s, peak memory)"
for jobs in -J1 ""; do
  for target in loose pack.pak; do
    read -r t kb < <(measure "$target" "$tool" -F1 -I0 $jobs -S "-O$target" 'base/textures/*.m8')
    printf '  %-4s -O%-9s %8.3f s %8d kB\n' "${jobs:--Jn}" "$target" "$t" "$kb"
  done
done
half=$((files / 2))
read -r t kb < <(measure half.pak "$tool" -F1 -I0 -S -Ohalf.pak $(find base/textures -name '*.m8' | sort | head -n "$half"))
printf '  %-4s -O%-9s %8.3f s %8d kB  (half the files)\n' "-Jn" "half.pak" "$t" "$kb"
