#!/usr/bin/env bash
# Seeing a whole game: contact sheets (-F6) and the listing (-F7) of a
# generated game of 3000 textures (bench/make_game.py: M8 of 256 x 256 and
# M32 of 512 x 512 in folders of 50, half of them in a .pak), on every
# core and one file at a time, beside the PNG of every texture (-F5) that
# one would otherwise make to look at them.
#   bench/sheets.sh [build-dir] [count]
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

game=('base/*.m*' 'base/*.pak/*.m*')
t_sheets=$(best_of_3 sheets "$tool" -F6 -I0 -S -Osheets "${game[@]}")
sheets=$(find sheets -name '*.png' | wc -l)
t_sheets1=$(best_of_3 sheets "$tool" -F6 -I0 -J1 -S -Osheets "${game[@]}")
t_list=$(best_of_3 list "$tool" -F7 -I0 -S -Olist "${game[@]}")
rows=$(($(wc -l < list/TEXTURES.TSV) - 1))
t_list1=$(best_of_3 list "$tool" -F7 -I0 -J1 -S -Olist "${game[@]}")
t_png=$(best_of_3 png "$tool" -F5 -I0 -S -Opng "${game[@]}")
pngs=$(find png -name '*.png' | wc -l)

echo "Seeing a game: $count textures, half in a .pak (best of 3, seconds, $(nproc) processors)"
printf '  %-52s %8.3f\n' "-F6 contact sheets ($sheets sheets), every core" "$t_sheets" \
  "-F6 contact sheets, -J1" "$t_sheets1" \
  "-F7 listing ($rows rows), every core" "$t_list" \
  "-F7 listing, -J1" "$t_list1" \
  "-F5 a PNG of every texture ($pngs files), every core" "$t_png"
