#!/usr/bin/env bash
# The whole game at once: a generated tree of 3000 textures (M8 of 256 x 256
# and, in a build with M32, one in 25 an M32), half of them in a .pak, to PNG
# with -S -O and back, and the cost of a file read from the archive against
# the same file loose.
#   bench/whole_game.sh [build-dir] [count]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${2:-3000}"
. bench/common.sh
$py bench/make_game.py "$work/base" "$count"
cd "$work"

best_of_3() {  # best wall time of 3 runs, in seconds: best_of_3 OUTPUT-FOLDER command...
  local out="$1" best=""
  shift
  for _ in 1 2 3; do
    rm -rf "$out"
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
  done
  echo "$best"
}

back() {  # the pictures back to M8 and M32 files, at the same paths
  "$tool" -I0 -S -Oback/textures 'png/textures/*.png'
  if [ -d png/models ]; then "$tool" -M32 -I0 -S -Oback/models 'png/models/*.png'; fi
}

loose_m8=$(find base/textures -name '*.m8' | wc -l)
m32=0
if [ -d base/models ]; then m32=$(find base/models -name '*.m32' | wc -l); fi
t_loose=$(best_of_3 loose "$tool" -F5 -I0 -S -Oloose 'base/textures/*.m8')
t_pak=$(best_of_3 packed "$tool" -F5 -I0 -S -Opacked 'base/htic2-0.pak/textures/*.m8')
t_game=$(best_of_3 png "$tool" -F5 -I0 -S -Opng 'base/*.m*' 'base/*.pak/*.m*')
t_back=$(best_of_3 back back)
made=$(find png -name '*.png' | wc -l)
remade=$(find back -name '*.m8' -o -name '*.m32' | wc -l)

echo "Whole game: $count textures ($((m32 * 2)) of them M32, the rest M8), half in a .pak"
echo "(best of 3, seconds)"
printf '  %-46s %8.3f\n' "M8/M32 -> PNG, -S -O, the whole tree ($made files)" "$t_game" \
  "PNG -> M8/M32, -S -O, back again ($remade files)" "$t_back" \
  "M8 -> PNG, $loose_m8 loose files" "$t_loose" \
  "M8 -> PNG, the same $loose_m8 files in the .pak" "$t_pak"
awk -v l="$t_loose" -v p="$t_pak" -v n="$loose_m8" \
  'BEGIN { printf "  per file: %.3f ms loose, %.3f ms from the archive (%+.1f%%)\n", 1000*l/n, 1000*p/n, 100*(p-l)/l }'
