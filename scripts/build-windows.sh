#!/usr/bin/env bash
# Cross-compiles the Windows m8tool.exe and its unit tests with mingw-w64
# into build-win/ (or the folder given as the first argument; further
# arguments go to cmake), with libpng and libimagequant built once for mingw
# by scripts/mingw-libs.sh, and makes the release archive
# m8tool-VERSION-windows-x86_64.zip there. Installs mingw-w64, zlib for
# mingw, Wine and GoogleTest's sources when missing (Debian).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev make \
  googletest wine wine64 python3 python3-pil
dir="${1:-build-win}"
shift || true
# libpng and libimagequant for mingw, built once into a cache folder.
libs="$(scripts/mingw-libs.sh | tail -n 1)"
forget=()
if [ -f "$dir/CMakeCache.txt" ] &&
   ! grep -qxF "M8TOOL_MINGW_PREFIX:PATH=$libs" "$dir/CMakeCache.txt"; then
  # Other library versions than last time: they are looked for again.
  forget=(-U 'PNG_*' -U 'ZLIB_*' -U 'IMAGEQUANT*' -U 'pkgcfg_lib_IMAGEQUANT_*' -U '__pkg_config_checked_IMAGEQUANT')
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${forget[@]}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM8TOOL_MINGW_PREFIX="$libs" -DM8TOOL_PNG=ON -DM8TOOL_SDL=OFF "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target m8tool m8tool_unit_tests m8tool_console_host
echo "Built $dir/m8tool.exe"

# The release archive: m8tool.exe without its debugging information, and the
# README (and M8TOOL.TXT, when there is one) with Windows line ends.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")"
[ -n "$version" ] || { echo "No project version in $dir/CMakeCache.txt" >&2; exit 1; }
zip="$dir/m8tool-$version-windows-x86_64.zip"
x86_64-w64-mingw32-strip -o "$dir/m8tool-release.exe" "$dir/m8tool.exe"
docs=(README.md)
[ -f M8TOOL.TXT ] && docs+=(M8TOOL.TXT)
python3 - "$zip" "$dir/m8tool-release.exe" "${docs[@]}" <<'PY'
import os, sys, time, zipfile

target, exe, docs = sys.argv[1], sys.argv[2], sys.argv[3:]

def entry(name, path):
    info = zipfile.ZipInfo(name, time.localtime(os.path.getmtime(path))[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0  # MS-DOS attributes, as Windows' own archives have
    return info

partial = target + ".partial"
with zipfile.ZipFile(partial, "w") as z:
    with open(exe, "rb") as f:
        z.writestr(entry("m8tool.exe", exe), f.read())
    for doc in docs:
        with open(doc, "rb") as f:
            text = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        z.writestr(entry(os.path.basename(doc), doc), text)
os.replace(partial, target)
PY
rm -f "$dir/m8tool-release.exe"
echo "Built $zip ($(printf '%s ' m8tool.exe "${docs[@]}"| sed 's/ $//'))"
