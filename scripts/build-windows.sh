#!/usr/bin/env bash
# Cross-compiles the Windows m8tool.exe and its unit tests with mingw-w64
# into build-win/ (or the folder given as the first argument; further
# arguments go to cmake). Installs mingw-w64, Wine and GoogleTest's sources
# when missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64 googletest wine wine64 python3 python3-pil
dir="${1:-build-win}"
shift || true
# No libpng or SDL2 is packaged for mingw: PNG pictures and the SDL window
# are left out (the preview window is Win32's own).
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM8TOOL_PNG=OFF -DM8TOOL_SDL=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target m8tool m8tool_unit_tests
echo "Built $dir/m8tool.exe"
