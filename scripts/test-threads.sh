#!/usr/bin/env bash
# Builds m8tool with ThreadSanitizer into build-tsan/ (or the folder given)
# and runs the tests of the parallel paths: the unit tests of the originals'
# lookups, the archive a run writes, the workers' pool, scheduling and
# report, and the whole-program tests that run several workers. A data race
# in any of them fails the run, with ThreadSanitizer's report.
#
#   scripts/test-threads.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-tsan}"
scripts/build.sh "$dir" -DM8TOOL_WERROR=ON -DM8TOOL_SANITIZE_THREADS=ON

tests='^(OriginalsTest|PakOutputTest|OrderedPool|Schedule|RecordingConsole|RecordingLog|OutputPlace|OutputSide)\.'
tests+='|^test_parallel$|^test_workers$'
if ! ctest --test-dir "$dir" -N -R "$tests" | grep 'OriginalsTest\.' >/dev/null; then
  echo "test-threads.sh: the tests of the parallel paths are not found in $dir" >&2
  exit 1
fi
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
# A stopped run ends without waiting for its workers: no leak of ours.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:report_thread_leaks=0:log_path=$reports/report"
status=0
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -R "$tests" || status=1
# The program's own reports (whole-program tests keep only its output).
for report in "$reports"/report.*; do
  [ -e "$report" ] || continue
  cat "$report"
  status=1
done
exit "$status"
