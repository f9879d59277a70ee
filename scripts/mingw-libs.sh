#!/usr/bin/env bash
# Builds libpng 1.6, libimagequant 2.x and libdeflate 1.x for 64-bit Windows
# with mingw-w64, as static libraries, from Debian's own source packages, and
# prints the folder they are installed in (include/, lib/, lib/pkgconfig/) as
# the last line of its output. zlib is Debian's build for mingw
# (libz-mingw-w64-dev).
#
# Everything lives in a cache folder outside the source tree,
#   ${M8TOOL_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/m8tool-mingw}
# with one installed folder per set of library and compiler versions, so the
# libraries are built once per machine and version:
#   apt/        a private apt configuration with deb-src lines for this
#               machine's Debian release, and its package lists
#   src/        the unpacked source packages, one folder per version
#   <versions>/ the installed libraries
# The system's apt configuration and package lists are not touched.
#
# Environment: M8TOOL_DEBIAN_MIRROR (default http://deb.debian.org/debian),
# M8TOOL_DEBIAN_SECURITY (default http://deb.debian.org/debian-security),
# M8TOOL_MINGW_REFRESH (hours before the source lists are fetched again;
# default 24).
set -euo pipefail

triple=x86_64-w64-mingw32
recipe=2  # raise when the way the libraries are built changes
cache="${M8TOOL_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/m8tool-mingw}"
mirror="${M8TOOL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
security="${M8TOOL_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}"
refresh_hours="${M8TOOL_MINGW_REFRESH:-24}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

say() { echo "mingw libraries: $*" >&2; }
fail() {
  say "$1"
  shift
  for line in "$@"; do echo "  $line" >&2; done
  exit 1
}

for tool in "$triple-gcc-posix:g++-mingw-w64-x86-64" "$triple-ar:binutils-mingw-w64-x86-64" \
            "dpkg-source:dpkg-dev" "make:make" "flock:util-linux"; do
  command -v "${tool%%:*}" >/dev/null ||
    fail "cannot build: ${tool%%:*} is missing (Debian package ${tool#*:})."
done
[ -f "/usr/$triple/include/zlib.h" ] && [ -f "/usr/$triple/lib/libz.a" ] ||
  fail "cannot build: zlib for mingw is missing (Debian package libz-mingw-w64-dev)."

mkdir -p "$cache" || fail "cannot create the cache folder $cache."
exec 9>"$cache/lock"
flock 9  # one build at a time on this machine; the others wait and reuse it

# --- The private apt configuration -----------------------------------------

apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list"
          -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists"
          -o "Dir::Cache=$apt_dir/cache")
# As root, apt downloads as its own user "_apt", who cannot write to a cache
# folder in root's home: root downloads itself.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)

release=""
if [ -r /etc/os-release ]; then
  release="$(. /etc/os-release && [ "${ID:-}" = debian ] && echo "${VERSION_CODENAME:-}")"
fi
[ -n "$release" ] ||
  fail "cannot fetch the sources: this machine is not a Debian release with a code name in /etc/os-release," \
       "so there is no Debian release to take libpng, libimagequant and libdeflate from."
[ -f "$keyring" ] || fail "cannot fetch the sources: $keyring is missing (Debian package debian-archive-keyring)."

sources="deb-src [signed-by=$keyring] $mirror $release main
deb-src [signed-by=$keyring] $mirror $release-updates main
deb-src [signed-by=$keyring] $security $release-security main"
if [ "$(cat "$apt_dir/sources.list" 2>/dev/null)" != "$sources" ]; then
  echo "$sources" >"$apt_dir/sources.list"
  rm -f "$apt_dir/fetched"
fi

lists_fresh() {
  [ -f "$apt_dir/fetched" ] && [ -n "$(find "$apt_dir/fetched" -mmin "-$((refresh_hours * 60))" 2>/dev/null)" ]
}
if ! lists_fresh; then
  say "fetching the source lists of Debian $release"
  if apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 &&
     ! grep -q '^[WE]: Failed to fetch' "$apt_dir/update.log"; then
    touch "$apt_dir/fetched"
  elif [ -f "$apt_dir/fetched" ]; then
    say "could not fetch new source lists (see $apt_dir/update.log); using those of $(date -r "$apt_dir/fetched" +%F)"
  else
    say "could not fetch the source lists of Debian $release:"
    grep -E '^(E|W):' "$apt_dir/update.log" | head -5 >&2 || true
  fi
fi

# --- The source packages -----------------------------------------------------

# The versions of a source package in the lists, newest first (Debian's
# ordering of versions, not the text's).
versions_of() {
  local list=() v i
  while read -r v; do
    i=${#list[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${list[$((i - 1))]}"; do
      list[i]="${list[$((i - 1))]}"
      i=$((i - 1))
    done
    list[i]="$v"
  done < <(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  [ ${#list[@]} -eq 0 ] || printf '%s\n' "${list[@]}"
}

# Unpacks into src/ the newest version of source package $1 whose upstream
# version begins with $2 ("1.6" for 1.6.x) and that can be downloaded (the
# newest one listed may not have reached the mirror yet), unless it is there
# already; with a third argument "exact", version $2 itself. Sets $version
# and $source_dir.
fetch_source() {
  local package="$1" wanted="$2" v dir log tried=()
  if [ "${3:-}" = exact ]; then
    candidates=("$wanted")
  else
    mapfile -t candidates < <(versions_of "$package" | grep -E "^([0-9]+:)?${wanted//./\\.}\\." || true)
  fi
  if [ ${#candidates[@]} -eq 0 ]; then
    # Without lists, a version unpacked before still does.
    mapfile -t candidates < <(ls -d "$cache/src/${package}_"*/.unpacked 2>/dev/null |
                              sed "s|^$cache/src/${package}_||; s|/.unpacked$||" | sort -rV)
    [ ${#candidates[@]} -gt 0 ] ||
      fail "cannot build: no source package $package $wanted.x is listed for Debian $release" \
           "and none was downloaded before (see $apt_dir/update.log)."
  fi
  for v in "${candidates[@]}"; do
    dir="$cache/src/${package}_$v"
    if [ -f "$dir/.unpacked" ]; then
      version="$v" source_dir="$(ls -d "$dir"/*/ | head -1)"
      return
    fi
    log="$dir.log"
    # A version that could not be downloaded is tried again with new lists.
    if [ -f "$log" ] && [ "$log" -nt "$apt_dir/fetched" ]; then
      tried+=("$v: $(grep -E '^E:' "$log" | head -1)")
      continue
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    if (cd "$dir" && apt-get "${apt_opts[@]}" -q source "$package=$v") >"$log" 2>&1 &&
       [ -n "$(ls -d "$dir"/*/ 2>/dev/null)" ]; then
      touch "$dir/.unpacked"
      rm -f "$dir"/*.dsc "$dir"/*.tar.* "$log"
      version="$v" source_dir="$(ls -d "$dir"/*/ | head -1)"
      say "downloaded $package $v"
      return
    fi
    tried+=("$v: $(grep -E '^E:' "$log" | head -1)")
    rm -rf "$dir"
  done
  fail "cannot download the source package $package (full logs in $cache/src/*.log):" "${tried[@]}"
}

fetch_source libpng1.6 1.6
png_version="$version" png_src="${source_dir%/}"
fetch_source libimagequant 2
liq_version="$version" liq_src="${source_dir%/}"
fetch_source libdeflate 1
deflate_version="$version" deflate_src="${source_dir%/}"

# --- Building ------------------------------------------------------------------

gcc_version="$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null || "$triple-gcc-posix" -dumpfullversion)"
zlib_version="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || echo unknown)"
key="r$recipe-gcc$gcc_version-zlib$zlib_version-png$png_version-imagequant$liq_version-deflate$deflate_version"
key="${key//[^A-Za-z0-9.+_-]/_}"
prefix="$cache/$key"

if [ ! -f "$prefix/.complete" ]; then
  say "building libpng $png_version, libimagequant $liq_version and libdeflate $deflate_version for $triple into $prefix (once)"
  started=$SECONDS
  work="$cache/build.$$"
  rm -rf "$work" "$prefix" && mkdir -p "$work/png" "$prefix/include" "$prefix/lib/pkgconfig"
  trap 'rm -rf "$work"' EXIT

  # libpng: its autotools build, cross-compiling; static only.
  if ! (cd "$work/png" &&
        "$png_src/configure" --host="$triple" CC="$triple-gcc-posix" --prefix="$prefix" \
          --disable-shared --enable-static --with-pic=no \
          CPPFLAGS="-I/usr/$triple/include" LDFLAGS="-L/usr/$triple/lib" CFLAGS="-O2" &&
        make -j"$(nproc)" && make install) >"$work/png.log" 2>&1; then
    tail -20 "$work/png.log" >&2
    cp "$work/png.log" "$cache/libpng-build.log"
    fail "building libpng $png_version for $triple failed (log: $cache/libpng-build.log)."
  fi

  # libimagequant 2.x: its own configure script only picks compiler flags
  # (SSE as Debian's amd64 build; no OpenMP, which would need libgomp);
  # only the static library is made, with the mingw archiver.
  cp -a "$liq_src" "$work/imagequant"
  if ! (cd "$work/imagequant" &&
        ./configure --prefix="$prefix" --enable-sse CC="$triple-gcc-posix" CFLAGS="-O2" &&
        make -j"$(nproc)" static AR="$triple-ar" &&
        cp libimagequant.a "$prefix/lib/" && cp libimagequant.h "$prefix/include/" &&
        sed -e "s|@PREFIX@|$prefix|" -e "s|@VERSION@|$(cat version.txt 2>/dev/null || echo "${liq_version%%-*}")|" \
          imagequant.pc.in >"$prefix/lib/pkgconfig/imagequant.pc") >"$work/imagequant.log" 2>&1; then
    tail -20 "$work/imagequant.log" >&2
    cp "$work/imagequant.log" "$cache/libimagequant-build.log"
    fail "building libimagequant $liq_version for $triple failed (log: $cache/libimagequant-build.log)."
  fi

  # libdeflate 1.x: its own Makefile, the static library alone (for mingw it
  # names it libdeflatestatic.lib; installed as libdeflate.a, which -ldeflate
  # finds) and neither the DLL nor its gzip program; its pkg-config file
  # filled in as its "make install" does. The library keeps the gzip
  # format, as Debian's does.
  cp -a "$deflate_src" "$work/deflate"
  if ! (cd "$work/deflate" &&
        make -j"$(nproc)" libdeflatestatic.lib CC="$triple-gcc-posix" AR="$triple-ar" DISABLE_SHARED=1 &&
        cp libdeflatestatic.lib "$prefix/lib/libdeflate.a" && cp libdeflate.h "$prefix/include/" &&
        deflate_upstream="$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' libdeflate.h)" &&
        [ -n "$deflate_upstream" ] &&
        sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
            -e "s|@VERSION@|$deflate_upstream|" libdeflate.pc.in >"$prefix/lib/pkgconfig/libdeflate.pc") \
       >"$work/deflate.log" 2>&1; then
    tail -20 "$work/deflate.log" >&2
    cp "$work/deflate.log" "$cache/libdeflate-build.log"
    fail "building libdeflate $deflate_version for $triple failed (log: $cache/libdeflate-build.log)."
  fi

  printf 'libpng1.6 %s\nlibimagequant %s\nlibdeflate %s\nlibz-mingw-w64-dev %s\ngcc-mingw-w64-x86-64-posix %s\n' \
    "$png_version" "$liq_version" "$deflate_version" "$zlib_version" "$gcc_version" >"$prefix/VERSIONS"
  touch "$prefix/.complete"
  rm -rf "$work"
  trap - EXIT
  say "built in $((SECONDS - started)) s"
  # Libraries of other versions are not used again (a build folder set up
  # with them finds these the next time scripts/build-windows.sh runs).
  for old in "$cache"/r[0-9]*-gcc*; do
    [ "$old" = "$prefix" ] || rm -rf "$old"
  done
fi
# zlib is Debian's build, not made here: its source is fetched only to go
# with the program's own (scripts/build-windows.sh puts them all in the
# source archive the licence asks for), into src/libz-mingw-w64_VERSION.
if [ "$zlib_version" != unknown ] &&
   ! (fetch_source libz-mingw-w64 "$zlib_version" exact) >/dev/null; then
  say "could not download the source of libz-mingw-w64 $zlib_version (the source archive needs it)"
fi
echo "$prefix"
