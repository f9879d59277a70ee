#!/usr/bin/env bash
# Speed and memory of m8tool, side by side with plain copying, in one run.
#   bench/run.sh [build-dir]
# 1. 500 M8 files of 256 x 256 to BMP, against cp of the same files;
#    the 500 BMP files back to M8, against cp of the BMP files.
# 2. Peak memory converting one 64 x 64 and one 8192 x 8192 picture, both ways.
# 3. The same for 32-bit MipMaps: a true-colour TGA and an RGBA PNG to M32
#    (filtering every smaller level), and the M32 file to PNG and TGA.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh

$py bench/make_fixtures.py "$work/m8" 500 256
to_bmp() { case $1 in prepare) rm -f "$work"/m8/*.bmp ;; run) (cd "$work/m8" && "$tool" -F1 -I0 '*.m8') ;; esac; }
cp_m8() { case $1 in prepare) rm -rf "$work/copy" && mkdir "$work/copy" ;; run) cp "$work"/m8/*.m8 "$work/copy/" ;; esac; }
t_bmp=$(best_of to_bmp)
t_cp=$(best_of cp_m8)
mkdir -p "$work/bmp" && mv "$work"/m8/*.bmp "$work/bmp/" 2>/dev/null || (cd "$work/m8" && "$tool" -F1 -I0 '*.m8' >/dev/null; mv "$work"/m8/*.bmp "$work/bmp/")
to_m8() { case $1 in prepare) rm -f "$work"/bmp/*.m8 ;; run) (cd "$work/bmp" && "$tool" -I0 '*.bmp') ;; esac; }
cp_bmp() { case $1 in prepare) rm -rf "$work/copy" && mkdir "$work/copy" ;; run) cp "$work"/bmp/*.bmp "$work/copy/" ;; esac; }
t_m8=$(best_of to_m8)
t_cpb=$(best_of cp_bmp)

echo "500 files of 256 x 256 (best of 5, seconds)"
printf '  %-28s %8.3f\n' "m8tool M8 -> BMP" "$t_bmp" "cp of the M8 files" "$t_cp" \
  "m8tool BMP -> M8" "$t_m8" "cp of the BMP files" "$t_cpb"
awk -v a="$t_bmp" -v b="$t_cp" -v c="$t_m8" -v d="$t_cpb" \
  'BEGIN { printf "  ratio to cp: %.2f (M8 -> BMP), %.2f (BMP -> M8)\n", a/b, c/d }'

echo "Peak memory (maximum resident set, KiB)"
for size in 64 8192; do
  $py bench/make_fixtures.py "$work/mem$size" 1 "$size"
  m_out=$( { /usr/bin/time -f %M "$tool" -F1 -I0 "$work/mem$size/tex0000.m8" >/dev/null; } 2>&1 )
  m_in=$( { /usr/bin/time -f %M "$tool" -I0 "$work/mem$size/tex0000.bmp" >/dev/null; } 2>&1 )
  printf '  %5d x %-5d M8 -> BMP %8s   BMP -> M8 %8s\n' "$size" "$size" "$m_out" "$m_in"
done

echo "Peak memory, M32 (maximum resident set, KiB)"
peak() { { /usr/bin/time -f %M "$tool" -I0 "$@" >/dev/null; } 2>&1; }
for size in 64 8192; do
  dir="$work/m32-$size"
  $py bench/make_fixtures.py "$dir" 1 "$size" m32
  m_tga=$(peak -M32 "$dir/tex0000.tga")
  m_png_out=$(peak -F5 "$dir/tex0000.m32")
  rm -f "$dir/tex0000.m32"
  m_png_in=$(peak -M32 "$dir/tex0000.png")
  m_tga_out=$(peak -F2 "$dir/tex0000.m32")
  printf '  %5d x %-5d TGA -> M32 %8s   PNG -> M32 %8s   M32 -> PNG %8s   M32 -> TGA %8s\n' \
    "$size" "$size" "$m_tga" "$m_png_in" "$m_png_out" "$m_tga_out"
done
