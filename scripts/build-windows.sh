#!/usr/bin/env bash
# Cross-compiles the Windows m8tool.exe and its unit tests with mingw-w64
# into build-win/ (or the folder given as the first argument; further
# arguments go to cmake), with libpng, libimagequant and libdeflate built once
# for mingw by scripts/mingw-libs.sh, and makes the release archive
# m8tool-VERSION-windows-x86_64.zip there, and beside it the source archive
# m8tool-VERSION-source.zip. Installs mingw-w64, zlib for mingw, Wine and
# GoogleTest's sources when missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev make \
  googletest wine wine64 python3 python3-pil
dir="${1:-build-win}"
shift || true
# libpng, libimagequant and libdeflate for mingw, built once into a cache folder.
libs="$(scripts/mingw-libs.sh | tail -n 1)"
forget=()
if [ -f "$dir/CMakeCache.txt" ] &&
   ! grep -qxF "M8TOOL_MINGW_PREFIX:PATH=$libs" "$dir/CMakeCache.txt"; then
  # Other library versions than last time: they are looked for again.
  forget=(-U 'PNG_*' -U 'ZLIB_*' -U 'IMAGEQUANT*' -U 'pkgcfg_lib_IMAGEQUANT_*' -U '__pkg_config_checked_IMAGEQUANT'
          -U 'LIBDEFLATE*' -U 'pkgcfg_lib_LIBDEFLATE_*' -U '__pkg_config_checked_LIBDEFLATE')
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${forget[@]}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM8TOOL_MINGW_PREFIX="$libs" -DM8TOOL_PNG=ON -DM8TOOL_SDL=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target m8tool m8tool_unit_tests m8tool_console_host
echo "Built $dir/m8tool.exe"

# The release archives: m8tool.exe without its debugging information with
# its documents and licences, and the source it was built from with the
# libraries' sources (scripts/windows-release.py).
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
[ -n "$version" ] || { echo "No project version in $dir/CMakeCache.txt" >&2; exit 1; }
x86_64-w64-mingw32-strip -o "$dir/m8tool-release.exe" "$dir/m8tool.exe"
python3 scripts/windows-release.py "$dir" "$version" "$libs" "$dir/m8tool-release.exe"
rm -f "$dir/m8tool-release.exe"
