#!/usr/bin/env bash
# A whole game on every core, this build against another (the program
# before a change, built in a folder of its own), in one run, interleaved:
#   bench/speed.sh [build-dir] OTHER-BUILD-DIR [count] [rounds]
# On a generated game (bench/make_game.py, COUNT textures, 3000 by default)
# and its way back with every tenth picture upscaled 4 x (bench/upscale.py):
#   to PNG on every core, into a folder and into a .pak, against cp -r of
#   the tree; the way back on every core, at -J1 and into a .pak; the M8
#   pictures back at -J1 with the ratios picked and filtered (-Q).
# Each row: the median wall time and processor time (user and system) of
# ROUNDS runs (5 by default), each round running every command of both
# builds in turn, and the largest peak memory. Then whether both builds
# wrote the same files (a PNG's compressed bytes aside, bench/same_outputs.py)
# and the same report (its time and rate figures aside).
set -euo pipefail
cd "$(dirname "$0")/.."
other="${2:?give the other build folder}"
count="${3:-3000}"
rounds="${4:-5}"
. bench/common.sh
old="$(cd "$other" && pwd)/m8tool"
[ -x "$old" ] || { echo "no m8tool in $other" >&2; exit 1; }
$py bench/make_game.py "$work/base" "$count"
cd "$work"
"$tool" -F5 -I0 -S -Oseed 'base/*.m*' 'base/*.pak/*.m*' >/dev/null
$py "$OLDPWD/bench/upscale.py" seed up 4

# One run: NAME OUTPUT command...; appends "wall cpu kB" to NAME.times and
# keeps the report (its time and rate lines taken out) in NAME.report.
run() {
  local name="$1" out="$2"
  shift 2
  rm -rf "$out"
  /usr/bin/time -f "%e %U %S %M" -o rusage.txt "$@" >report.txt 2>&1 || true
  awk '{ printf "%s %.2f %d\n", $1, $2 + $3, $4 }' rusage.txt >>"$name.times"
  # The output's name (new.OUT, old.OUT, in any letter case) is said as OUT.
  grep -v -e 'Work finished in' -e 'Input Speed' -e 'seconds\.' report.txt |
    sed "s|${out//./\\.}|${out#*.}|gI" >"$name.report" || true
}

rows=()
add() { rows+=("$1"); }  # NAME OUTPUT command...: a row, run for both builds
declare -A outputs commands
row() {
  local name="$1" out="$2"
  shift 2
  add "$name"
  outputs[$name]="$out"
  commands[$name]="$*"
}
row "to PNG, every core"          png       -F5 -S -Opng "'base/*.m*'" "'base/*.pak/*.m*'"
row "to PNG into a .pak"          png.pak   -F5 -S -Opng.pak "'base/*.m*'" "'base/*.pak/*.m*'"
row "back, every core"            mod       -S -Tbase "'-Tbase/*.pak'" -Omod "'up/*.png'"
row "back, -J1"                   mod1      -J1 -S -Tbase "'-Tbase/*.pak'" -Omod1 "'up/*.png'"
row "back into a .pak"            mod.pak   -S -Tbase "'-Tbase/*.pak'" -Omod.pak "'up/*.png'"
row "M8 back, -J1, picked"        picked    -J1 -S -Opicked "'seed/textures/*.png'"
row "M8 back, -J1, filtered (-Q)" filtered  -J1 -Q -S -Ofiltered "'seed/textures/*.png'"

key() { echo "$1" | tr -c 'a-zA-Z0-9\n' '_'; }
for ((r = 0; r < rounds; r++)); do
  rm -rf copy && /usr/bin/time -f "%e %U %S %M" -o rusage.txt cp -r base copy
  awk '{ printf "%s %.2f %d\n", $1, $2 + $3, $4 }' rusage.txt >>cp.times
  rm -rf copy
  for name in "${rows[@]}"; do
    k=$(key "$name")
    for which in new old; do
      exe=$tool
      [ $which = old ] && exe=$old
      eval "run $k.$which \"$which.${outputs[$name]}\" \"\$exe\" ${commands[$name]//-O${outputs[$name]}/-O$which.${outputs[$name]}}"
    done
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
stats() {  # FILE: median wall, median processor time, largest peak memory
  echo "$(cut -d' ' -f1 "$1" | median) $(cut -d' ' -f2 "$1" | median) $(cut -d' ' -f3 "$1" | sort -n | tail -1)"
}
read -r cp_wall cp_cpu cp_kb < <(stats cp.times)
echo "Processors the program may use: $(nproc)"
echo "Generated game: $count textures ($(find base -name '*.m32' | wc -l) loose M32 of 512 x 512 and 256 x 256, the rest M8, half in a .pak);"
echo "the way back with every tenth picture upscaled 4 x. Medians of $rounds interleaved rounds."
printf '%-30s %21s %21s %10s %10s\n' "" "this build" "other build" "MiB" "MiB"
printf '%-30s %10s %10s %10s %10s %10s %10s\n' "" "wall s" "cpu s" "wall s" "cpu s" "this" "other"
printf '%-30s %10.3f %10.2f\n' "cp -r of the tree" "$cp_wall" "$cp_cpu"
declare -A wall
for name in "${rows[@]}"; do
  k=$(key "$name")
  read -r wn cn kn < <(stats "$k.new.times")
  read -r wo co ko < <(stats "$k.old.times")
  wall[$k.new]=$wn
  wall[$k.old]=$wo
  printf '%-30s %10.3f %10.2f %10.3f %10.2f %10.1f %10.1f\n' "$name" "$wn" "$cn" "$wo" "$co" \
    "$(echo "$kn" | awk '{ print $1 / 1024 }')" "$(echo "$ko" | awk '{ print $1 / 1024 }')"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
k() { key "$1"; }
echo "This build: to PNG $(ratio "${wall[$(k "to PNG, every core").new]}" "$cp_wall") x cp -r;" \
  "the way back $(ratio "${wall[$(k "back, -J1").new]}" "${wall[$(k "back, every core").new]}") x faster than -J1;" \
  "into a .pak $(ratio "${wall[$(k "to PNG into a .pak").new]}" "${wall[$(k "to PNG, every core").new]}") x (to PNG)" \
  "and $(ratio "${wall[$(k "back into a .pak").new]}" "${wall[$(k "back, every core").new]}") x (back) a folder."
c_new() { stats "$(k "$1").new.times" | cut -d' ' -f2; }
echo "-Q: $(ratio "$(c_new "M8 back, -J1, filtered (-Q)")" "$(c_new "M8 back, -J1, picked")") x the processor time of the picked ratios."
echo "Outputs and reports of both builds:"
for name in "${rows[@]}"; do
  kk=$(k "$name")
  out=${outputs[$name]}
  files=$($py "$OLDPWD/bench/same_outputs.py" "new.$out" "old.$out" | tail -1) || true
  if cmp -s "$kk.new.report" "$kk.old.report"; then rep="same report"; else rep="REPORTS DIFFER"; fi
  printf '  %-30s %s; %s\n' "$name" "$files" "$rep"
done
