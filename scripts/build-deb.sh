#!/usr/bin/env bash
# Builds the Debian package m8tool_<version>_<arch>.deb in build-deb/ (or
# the folder given as the first argument): the program built with Debian's
# build and hardening flags, tests left out, packaged by cpack with its
# library dependencies found by dpkg-shlibdeps. lintian checks the package
# when it is installed. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-deb}"
scripts/install-deps.sh cmake ninja-build g++ pkg-config libpng-dev libdeflate-dev libimagequant-dev libsdl2-dev \
  dpkg-dev
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM8TOOL_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
rm -f "$dir"/m8tool_*.deb
cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir" >/dev/null
deb="$(ls "$dir"/m8tool_*_"$(dpkg --print-architecture)".deb)"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb"
fi
echo "$deb"
