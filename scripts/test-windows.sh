#!/usr/bin/env bash
# Builds the Windows m8tool.exe (scripts/build-windows.sh) and tests it
# under Wine: the unit tests, then the whole-program tests with
# M8TOOL=m8tool.exe and M8TOOL_RUNNER=wine, and M8TOOL_NATIVE naming the
# Linux program (built in <build folder>/native unless given) for the tests
# that compare the two. Ends with "N passed, N failed" and a failing status when anything
# failed.
#
#   scripts/test-windows.sh [build folder] [test file patterns...]
set -uo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
dir="${1:-build-win}"
shift || true
scripts/build-windows.sh "$dir" || exit 1
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
# The Linux program for the tests that compare the two builds' outputs:
# M8TOOL_NATIVE when given, else built in $dir/native.
if [ -z "${M8TOOL_NATIVE:-}" ]; then
  echo "Building the Linux m8tool in $dir/native for comparison"
  scripts/install-deps.sh
  { cmake -S . -B "$dir/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM8TOOL_TESTS=OFF >/dev/null &&
    cmake --build "$dir/native" -j"$(nproc)" --target m8tool >/dev/null; } || exit 1
  M8TOOL_NATIVE="$dir/native/m8tool"
fi
[ -x "$M8TOOL_NATIVE" ] || { echo "M8TOOL_NATIVE=$M8TOOL_NATIVE is not a program" >&2; exit 1; }
case "$M8TOOL_NATIVE" in /*) ;; *) M8TOOL_NATIVE="$root/$M8TOOL_NATIVE" ;; esac

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Setting up the Wine prefix in $WINEPREFIX (the first start takes a while)"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
logs="$(mktemp -d)"
wineserver -p  # one server for every run below: the programs come up quickly
trap 'wineserver -k 2>/dev/null; rm -rf "$logs"' EXIT
# Names beginning with "." are ordinary files on Windows; Wine hides them by default.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1

passed=0
failed=0

echo "== unit tests (m8tool_unit_tests.exe)"
(cd "$dir" && wine ./m8tool_unit_tests.exe --gtest_color=no) >"$logs/unit.txt" 2>&1
unit_status=$?
tr -d '\r' <"$logs/unit.txt" >"$logs/unit.log"
unit_passed=$(grep -c '^\[       OK \]' "$logs/unit.log")
unit_failed=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$logs/unit.log")
if [ "$unit_status" -ne 0 ] && [ "$unit_failed" -eq 0 ]; then unit_failed=1; fi  # it crashed
grep -E '^\[  FAILED  \]|Failure$' "$logs/unit.log" | sort -u | head -40
echo "   $unit_passed passed, $unit_failed failed"
passed=$((passed + unit_passed))
failed=$((failed + unit_failed))

# Every whole-program test file but the Linux screen preview's, which starts
# m8tool itself on a pseudo-terminal and an X display (the Windows preview's
# tests are in tests/windows).
mapfile -t files < <(find tests -name 'test_*.py' -not -path 'tests/preview/*' | sort)
if [ $# -gt 0 ]; then
  mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E "$(IFS='|'; echo "$*")")
fi

logOf() { echo "$logs/${1//\//_}.log"; }
run_file() {
  local file="$1" log
  log="$(logOf "$file")"
  (cd "$(dirname "$file")" &&
   M8TOOL="$dir/m8tool.exe" M8TOOL_RUNNER=wine PYTHONPATH="$root/tests" \
   M8TOOL_FIXTURES="$root/tests/fixtures" \
   /usr/bin/python3 -m unittest -v "$(basename "$file" .py)") >"$log" 2>&1
}
export -f run_file logOf
export dir root logs M8TOOL_NATIVE
echo "== whole-program tests under Wine (${#files[@]} files)"
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -I{} bash -c 'run_file "$1"' _ {} || true
count() {
  log="$(logOf "$1")"
  ok=$(grep -cE ' \.\.\. ok$' "$log")
  bad=$(grep -cE ' \.\.\. (FAIL|ERROR)$' "$log")
  skipped=$(grep -cE " \.\.\. skipped" "$log")
  # A file that did not even load counts as one failure.
  if [ "$ok" -eq 0 ] && [ "$bad" -eq 0 ] && [ "$skipped" -eq 0 ]; then bad=1; fi
}
failures() {
  grep -E ' \.\.\. (FAIL|ERROR)$' "$1" | sed 's/^/      /'
  sed -n '/^======/,$p' "$1" | head -60 | sed 's/^/      /'
}
for file in "${files[@]}"; do
  count "$file"
  if [ "$bad" -gt 0 ]; then
    # A file with failures among the parallel runs is run once more alone,
    # to tell an intermittent failure from a steady one. Either way it fails:
    # both runs are reported, and passing alone does not undo the first.
    first_bad=$bad
    echo "   $file: $bad failed among parallel runs:"
    failures "$log"
    run_file "$file" || true
    count "$file"
    if [ "$bad" -eq 0 ]; then
      echo "   $file: intermittent: passed when run alone; counted as failed"
      ok=$((ok - first_bad))
      bad=$first_bad
    else
      echo "   $file: failed again when run alone:"
    fi
  fi
  printf '   %-32s %3d passed, %d failed, %d skipped\n' "$file" "$ok" "$bad" "$skipped"
  if [ "$bad" -gt 0 ] && grep -qE ' \.\.\. (FAIL|ERROR)$' "$log"; then failures "$log"; fi
  passed=$((passed + ok))
  failed=$((failed + bad))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
