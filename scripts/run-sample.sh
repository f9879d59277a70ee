#!/usr/bin/env bash
# Builds m8tool and runs it on the sample texture: the Quake 2 WAL becomes an
# M8 file, and the M8 file becomes a PCX and a BMP picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
work="$(mktemp -d)"
cp tests/fixtures/bricks.wal "$work/"
cd "$work"
"$OLDPWD/build/m8tool" -L bricks.wal || true
"$OLDPWD/build/m8tool" -F0 -L bricks.m8 || true
"$OLDPWD/build/m8tool" -F1 -I2 bricks.m8 || true
echo
ls -l "$work"
