#!/usr/bin/env bash
# Builds m8tool and runs every test: unit tests, whole-program tests, and
# the tests against ImageMagick, Pillow and netpbm, after checking that
# every include in src/ points down the layers.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
python3 scripts/check-layers.py
scripts/build.sh "$dir" -DM8TOOL_WERROR=ON "$@"  # a warning fails the build
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
