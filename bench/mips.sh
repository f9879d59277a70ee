#!/usr/bin/env bash
# What the smaller ratios of M8 files cost, in one run (best of 5 wall times):
#   bench/mips.sh [build-dir]
# 1. The 500 BMP pictures of 256 x 256 of bench/run.sh to M8, with the
#    ratios picked (the default for palette pictures) and filtered (-Q).
# 2. 50 true-colour PNG pictures of 512 x 512 (photo-like) to M8, whose
#    ratios are always filtered, against pngquant run as one process per
#    processor (OMP_NUM_THREADS=1, xargs -P), the fair parallel peer that
#    uses the same library; with the mean colour error of both.
# 3. Peak memory of one BMP of 64 x 64 and one of 8192 x 8192 to M8, with
#    and without -Q: the filter streams, so memory does not grow.
# 4. One such picture at -J1: wall and processor time, and the same with
#    OMP_WAIT_POLICY=active (how the quantiser's threads waited before).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
command -v pngquant >/dev/null || scripts/install-deps.sh pngquant
cpus=$(nproc)

$py bench/make_fixtures.py "$work/m8" 500 256
(cd "$work/m8" && "$tool" -F1 -I0 '*.m8' >/dev/null)
mkdir "$work/bmp" && mv "$work"/m8/*.bmp "$work/bmp/"
picked() { case $1 in prepare) rm -f "$work"/bmp/*.m8 ;; run) (cd "$work/bmp" && "$tool" -I0 '*.bmp') ;; esac; }
filtered() { case $1 in prepare) rm -f "$work"/bmp/*.m8 ;; run) (cd "$work/bmp" && "$tool" -Q -I0 '*.bmp') ;; esac; }
picked1() { case $1 in prepare) rm -f "$work"/bmp/*.m8 ;; run) (cd "$work/bmp" && "$tool" -J1 -I0 '*.bmp') ;; esac; }
filtered1() { case $1 in prepare) rm -f "$work"/bmp/*.m8 ;; run) (cd "$work/bmp" && "$tool" -J1 -Q -I0 '*.bmp') ;; esac; }
t_picked=$(best_of picked)
t_filtered=$(best_of filtered)
t_picked1=$(best_of picked1)
t_filtered1=$(best_of filtered1)

$py bench/make_photos.py "$work/photo" 50 512
to_m8() { case $1 in prepare) rm -f "$work"/photo/*.m8 ;; run) (cd "$work/photo" && "$tool" -I0 '*.png') ;; esac; }
mkdir "$work/pq" && cp "$work"/photo/*.png "$work/pq/"
quant() { case $1 in prepare) rm -f "$work"/pq/*.q.png ;;
                   run) (cd "$work/pq" && ls photo???.png |
                         OMP_NUM_THREADS=1 xargs -P "$cpus" -n 1 pngquant --nofs --force --ext .q.png 256) ;; esac; }
t_m8=$(best_of to_m8)
t_pq=$(best_of quant)
# Processor time (user and system, children included) of the whole batch,
# the least of 5: a figure that other work on the machine hardly moves.
cpu_of() {
  local best=""
  for _ in 1 2 3 4 5; do
    "$@" prepare >/dev/null 2>&1 || true
    local t
    /usr/bin/time -o "$work/cpu.txt" -f "%U %S" bash -c "$(declare -f "$@"); $* run" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/cpu.txt" | awk '{ printf "%.2f", $1 + $2 }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
export work tool cpus
c_m8=$(cpu_of to_m8)
c_pq=$(cpu_of quant)
to_m8 prepare && to_m8 run >/dev/null
quant prepare && quant run
e_m8=$($py bench/colour_error.py m8 "$work/photo")
e_pq=$($py bench/colour_error.py png "$work/photo" "$work/pq")

one() {  # best wall time of 5 and the processor time of that run, of one picture at -J1
  local best="" user=""
  for _ in 1 2 3 4 5; do
    rm -f "$work"/photo/photo000.m8
    local line
    line=$( { env "$@" /usr/bin/time -f "%e %U %S" "$tool" -J1 -I0 "$work/photo/photo000.png" >/dev/null; } 2>&1 | tail -1)
    read -r e u s <<<"$line"
    if [ -z "$best" ] || awk -v a="$e" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$e
      user=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  echo "$best $user"
}
for size in 64 8192; do
  $py bench/make_fixtures.py "$work/mem$size" 1 "$size"
  (cd "$work/mem$size" && "$tool" -F1 -I0 tex0000.m8 >/dev/null && rm tex0000.m8)
  eval "mem_picked$size=\$( { /usr/bin/time -f %M \"\$tool\" -I0 \"\$work/mem$size/tex0000.bmp\" >/dev/null; } 2>&1 )"
  rm -f "$work/mem$size/tex0000.m8"
  eval "mem_q$size=\$( { /usr/bin/time -f %M \"\$tool\" -Q -I0 \"\$work/mem$size/tex0000.bmp\" >/dev/null; } 2>&1 )"
  rm -rf "$work/mem$size"
done

read -r w_now u_now <<<"$(one)"
read -r w_active u_active <<<"$(one OMP_WAIT_POLICY=active)"

echo "Processors the program may use: $cpus"
echo "500 BMP pictures of 256 x 256 to M8 (best of 5, seconds)"
printf '  %-40s %8.3f\n' "ratios picked, default" "$t_picked" "ratios filtered (-Q), default" "$t_filtered" \
  "ratios picked, -J1" "$t_picked1" "ratios filtered (-Q), -J1" "$t_filtered1"
awk -v a="$t_picked" -v b="$t_filtered" -v c="$t_picked1" -v d="$t_filtered1" \
  'BEGIN { printf "  -Q costs %.2f x (default), %.2f x (-J1)\n", b/a, d/c }'
echo "Peak memory, BMP -> M8 (maximum resident set, KiB)"
printf '  %5d x %-5d ratios picked %8s   filtered (-Q) %8s\n' 64 64 "$mem_picked64" "$mem_q64" \
  8192 8192 "$mem_picked8192" "$mem_q8192"
echo "50 true-colour PNG pictures of 512 x 512 to M8 (best of 5, seconds)"
printf '  %-40s %8.3f s wall %8.2f s processor\n' "m8tool, default (ratios filtered)" "$t_m8" "$c_m8" \
  "pngquant --nofs 256, $cpus at once" "$t_pq" "$c_pq"
awk -v a="$t_m8" -v b="$t_pq" -v c="$e_m8" -v d="$e_pq" -v e="$c_m8" -v f="$c_pq" \
  'BEGIN { printf "  m8tool / pngquant: %.2f x wall, %.2f x processor; mean colour error m8tool %.3f, pngquant %.3f\n", a/b, e/f, c, d }'
echo "One picture of 512 x 512 to M8 at -J1 (best wall time of 5; processor time of that run)"
printf '  %-40s %6s s wall %6s s processor\n' "m8tool" "$w_now" "$u_now" \
  "m8tool, OMP_WAIT_POLICY=active" "$w_active" "$u_active"
