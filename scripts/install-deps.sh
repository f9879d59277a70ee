#!/usr/bin/env bash
# Installs the Debian packages that building and testing m8tool need, when
# missing. Packages given as arguments are installed instead of the usual set.
set -euo pipefail
if [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libpng-dev libdeflate-dev libimagequant-dev libsdl2-dev
    python3 python3-pil imagemagick netpbm xvfb xdotool strace
    groff-base dpkg-dev lintian bash-completion
    libegl1 libgl1 libegl-mesa0 libgl1-mesa-dri
  )
fi
if [ "${M8TOOL_FUZZ:-}" = 1 ]; then packages+=(clang libclang-rt-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
