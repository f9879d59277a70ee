#!/usr/bin/env bash
# Builds m8tool and runs it on the sample texture: the Quake 2 WAL becomes an
# M8 file, and the M8 file becomes a PCX and a BMP picture. Ends with the
# status of the first conversion that fails, saying which.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/build.sh
work="$(mktemp -d)"
cp tests/fixtures/bricks.wal "$work/"
cd "$work"
convert() {
  local status=0
  "$root/build/m8tool" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "m8tool $* failed (exit status $status); its files are in $work" >&2
    exit "$status"
  fi
}
convert -L bricks.wal
convert -F0 -L bricks.m8
convert -F1 -I2 bricks.m8
echo
ls -l "$work"
