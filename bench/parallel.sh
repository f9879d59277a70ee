#!/usr/bin/env bash
# Speed of batches on every core, in one run (best of 5 wall times each):
#   bench/parallel.sh [build-dir]
# 1. 500 M8 files of 256 x 256 to BMP with the default (one conversion per
#    processor), against cp of the same files.
# 2. The same 500 to PNG, one at a time (-J1) against the default.
# 3. 50 true-colour PNG pictures of 512 x 512 to M8, against
#    `pngquant --nofs 256` of the same files (no dithering, as m8tool), with
#    the mean colour error of both (bench/colour_error.py).
# 4. Peak memory of the 500 to PNG, -J1 and the default, and of 30 files of
#    16 files of 512 x 512 and of 4096 x 4096 to BMP on every core.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
command -v pngquant >/dev/null || scripts/install-deps.sh pngquant

$py bench/make_fixtures.py "$work/m8" 500 256
to_bmp() { case $1 in prepare) rm -f "$work"/m8/*.bmp ;; run) (cd "$work/m8" && "$tool" -F1 -I0 '*.m8') ;; esac; }
cp_m8() { case $1 in prepare) rm -rf "$work/copy" && mkdir "$work/copy" ;; run) cp "$work"/m8/*.m8 "$work/copy/" ;; esac; }
png_one() { case $1 in prepare) rm -f "$work"/m8/*.png ;; run) (cd "$work/m8" && "$tool" -J1 -F5 -I0 '*.m8') ;; esac; }
png_all() { case $1 in prepare) rm -f "$work"/m8/*.png ;; run) (cd "$work/m8" && "$tool" -F5 -I0 '*.m8') ;; esac; }
t_bmp=$(best_of to_bmp)
t_cp=$(best_of cp_m8)
t_png1=$(best_of png_one)
t_pngn=$(best_of png_all)
rm -f "$work"/m8/*.png
mem1=$( { /usr/bin/time -f %M "$tool" -J1 -F5 -I0 "$work/m8/*.m8" >/dev/null; } 2>&1 )
rm -f "$work"/m8/*.png
memn=$( { /usr/bin/time -f %M "$tool" -F5 -I0 "$work/m8/*.m8" >/dev/null; } 2>&1 )

# Memory flat in the picture size on every worker: 16 small and 16 large files.
for size in 512 4096; do
  $py bench/make_fixtures.py "$work/flat$size" 16 "$size"
  eval "flat$size=\$( { /usr/bin/time -f %M \"\$tool\" -F1 -I0 \"\$work/flat$size/*.m8\" >/dev/null; } 2>&1 )"
  rm -rf "$work/flat$size"
done

$py bench/make_photos.py "$work/photo" 50 512
to_m8() { case $1 in prepare) rm -f "$work"/photo/*.m8 ;; run) (cd "$work/photo" && "$tool" -I0 '*.png') ;; esac; }
mkdir "$work/pq" && cp "$work"/photo/*.png "$work/pq/"
quant() { case $1 in prepare) rm -f "$work"/pq/*.q.png ;;
                   run) (cd "$work/pq" && pngquant --nofs --force --ext .q.png 256 photo???.png) ;; esac; }
t_m8=$(best_of to_m8)
t_pq=$(best_of quant)
(cd "$work/photo" && "$tool" -I0 '*.png' >/dev/null) || true
quant prepare && quant run
e_m8=$($py bench/colour_error.py m8 "$work/photo")
e_pq=$($py bench/colour_error.py png "$work/photo" "$work/pq")

echo "Processors the program may use: $(nproc)"
echo "500 M8 files of 256 x 256 (best of 5, seconds)"
printf '  %-34s %8.3f\n' "m8tool M8 -> BMP" "$t_bmp" "cp of the M8 files" "$t_cp" \
  "m8tool M8 -> PNG, -J1" "$t_png1" "m8tool M8 -> PNG, default" "$t_pngn"
awk -v a="$t_bmp" -v b="$t_cp" -v c="$t_png1" -v d="$t_pngn" \
  'BEGIN { printf "  m8tool / cp: %.2f (M8 -> BMP); PNG speed-up on every core: %.1f x\n", a/b, c/d }'
echo "  peak memory of the 500 to PNG (KiB): -J1 $mem1, default $memn"
echo "  peak memory of 16 files to BMP, default (KiB): 512 x 512 $flat512, 4096 x 4096 $flat4096"
echo "50 true-colour PNG pictures of 512 x 512 to M8 (best of 5, seconds)"
printf '  %-34s %8.3f\n' "m8tool PNG -> M8, default" "$t_m8" "pngquant --nofs 256" "$t_pq"
awk -v a="$t_m8" -v b="$t_pq" -v c="$e_m8" -v d="$e_pq" \
  'BEGIN { printf "  pngquant / m8tool: %.1f x; mean colour error m8tool %.3f, pngquant %.3f (%+.1f%%)\n", b/a, c, d, (c/d-1)*100 }'
