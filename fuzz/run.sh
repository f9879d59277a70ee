#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and UndefinedBehavior-
# Sanitizer and runs each of them for a while.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]      (SECONDS per target, default 60)
#
# Every target starts from its seeds (fuzz/corpus/<target>/, written by
# fuzz/make_seeds.py), the test files of tests/fixtures/ of its kind (for
# the archive reader, archives m8tool wrote) and
# the inputs that once broke the program (tests/fixtures/regressions/). Its
# working corpus stays in BUILD_DIR/corpus/<target>/, so a later run goes on
# from there. A crash, leak, hang (-timeout), memory blow-up (-rss_limit_mb)
# or sanitizer report makes this script exit with status 1; the input that
# caused it is kept as BUILD_DIR/findings/<target>-crash-* (or leak-,
# timeout-, oom-) and the report is in BUILD_DIR/logs/<target>.log.
set -euo pipefail

usage() { echo "usage: fuzz/run.sh BUILD_DIR [SECONDS]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
case "$seconds" in ''|*[!0-9]*) usage ;; esac

python=/usr/bin/python3
[ -x "$python" ] || python=python3

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DM8TOOL_FUZZ=ON -DM8TOOL_SANITIZE=ON -DM8TOOL_TESTS=OFF -DM8TOOL_SDL=OFF
else
  if ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' "$build/CMakeCache.txt"; then
    echo "fuzz/run.sh: $build was configured without clang; give a new folder" >&2
    exit 2
  fi
  cmake -S "$root" -B "$build" -DM8TOOL_FUZZ=ON -DM8TOOL_SANITIZE=ON -DM8TOOL_TESTS=OFF -DM8TOOL_SDL=OFF
fi
cmake --build "$build" -j"$(nproc)"

# The targets: fuzz_extract, fuzz_create_<format> and any other *_fuzz.
bin="$build/fuzz"
targets=()
for exe in "$bin"/fuzz_* "$bin"/*_fuzz; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$(basename "$exe")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets were built in $bin" >&2; exit 1; }

# The kind of file a target reads: the extension of its test pictures.
kind_of() {
  case "$1" in
    fuzz_extract) echo m8 ;;
    *m32) echo "" ;;  # a picking byte comes first: seeds only
    fuzz_create_*) echo "${1#fuzz_create_}" ;;
    *png*) echo png ;; *pcx*) echo pcx ;; *bmp*) echo bmp ;; *tga*) echo tga ;; *wal*) echo wal ;;
    *m8*) echo m8 ;;
    *pak*) echo pak ;;  # tests/fixtures/written-*.pak: archives as m8tool writes them
    *) echo "" ;;
  esac
}

# Seeds and known pictures into each working corpus.
"$python" "$root/fuzz/make_seeds.py" "$build/seeds" >/dev/null
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  kind="$(kind_of "$t")"
  seeds="$root/fuzz/corpus/$t"
  [ -d "$seeds" ] || seeds="$build/seeds/$t"
  [ -d "$seeds" ] || { [ -n "$kind" ] && [ "$kind" != m8 ] && seeds="$root/fuzz/corpus/fuzz_create_$kind"; }
  [ -d "$seeds" ] && cp -f "$seeds"/* "$corpus"/ 2>/dev/null || true
  [ -n "$kind" ] || continue
  for fixture in "$root"/tests/fixtures/*."$kind" "$root"/tests/fixtures/regressions/*."$kind"; do
    [ -f "$fixture" ] || continue
    name="$(basename "$fixture")"
    if [ "$t" = fuzz_extract ]; then
      # One copy per output format: the first byte picks it.
      for pick in 0 1 2 3 4; do
        { printf "\\$(printf '%03o' "$pick")"; cat "$fixture"; } > "$corpus/fixture-$pick-$name"
      done
    else
      cp -f "$fixture" "$corpus/fixture-$name"
    fi
  done
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/logs" "$build/findings"
rm -f "$build/findings"/*

# All targets at once, each on one core.
pids=()
for t in "${targets[@]}"; do
  "$bin/$t" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" \
    > "$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || true)"
    echo "fuzz: $t: no finding (${runs:-?} runs in ${seconds} s)"
  else
    failed=1
    echo "fuzz: $t: FAILED, report in $build/logs/$t.log" >&2
    grep -E 'ERROR: |runtime error: |SUMMARY: |Test unit written to' "$build/logs/$t.log" | head -n 20 >&2 || true
  fi
done
exit "$failed"
