#!/usr/bin/env bash
# The proof that the Debian package installs for a user: a fresh Debian of
# this machine's release is made with debootstrap in a chroot, from the
# mirror apt is configured with; there `apt-get install ./m8tool_...deb`
# installs the package with its dependencies, then `m8tool --version`,
# `man m8tool`, `m8tool --help` (the manual's place), the bash completion
# and a conversion both ways are run. Needs root. Takes minutes (debootstrap
# and the libraries' download), so it is run by hand, not by the test suite.
#
#   scripts/check-deb.sh [package.deb]     (default: build it with build-deb.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
here="$PWD"
start=$SECONDS
step() { printf '\n== %s (%ds)\n' "$1" $((SECONDS - start)); }

if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb.sh: needs root (debootstrap and chroot)" >&2
  exit 2
fi
deb="${1:-}"
if [ -z "$deb" ]; then
  step "building the package"
  deb="$(scripts/build-deb.sh build-deb | tail -n 1)"
fi
deb="$(realpath "$deb")"
[ -f "$deb" ] || { echo "check-deb.sh: no package at $deb" >&2; exit 2; }
scripts/install-deps.sh debootstrap

# This machine's release and the Debian mirror apt uses for it (deb822
# .sources files or the one-line sources.list form).
. /etc/os-release
release="${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}"
mirror="$(python3 - "$release" <<'PY'
import glob, sys
release = sys.argv[1]
found = []
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in open(path).read().split("\n\n"):
        fields = {}
        for line in stanza.split("\n"):
            if ":" in line and not line.startswith((" ", "#")):
                key, _, value = line.partition(":")
                fields[key.strip().lower()] = value.split()
        if ("deb" in fields.get("types", []) and release in fields.get("suites", [])
                and "main" in fields.get("components", []) and fields.get("enabled", ["yes"]) != ["no"]):
            found += fields.get("uris", [])
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().split("\n")
    except OSError:
        continue
    for line in lines:
        words = [w for w in line.split("#")[0].split() if not w.startswith("[")]
        if len(words) >= 4 and words[0] == "deb" and words[2] == release and "main" in words[3:]:
            found.append(words[1])
print(found[0] if found else "")
PY
)"
[ -n "$mirror" ] || { echo "check-deb.sh: no Debian mirror for $release in apt's sources" >&2; exit 2; }
echo "release $release, mirror $mirror, package $deb"

root="$(mktemp -d /tmp/m8tool-chroot.XXXXXX)"
# The chroot's "/" must be open to its users (apt's _apt, man-db's man).
chmod 755 "$root"
cleanup() {
  for m in dev/pts proc; do
    if mountpoint -q "$root/$m"; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
  # Never remove through a mount that is still there.
  if ! grep -q " $root/" /proc/mounts; then rm -rf "$root"; fi
}
trap cleanup EXIT

step "debootstrap --variant=minbase $release"
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
cp "$deb" "$root/tmp/"
cp "$here/tests/fixtures/bricks.wal" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

step "apt-get update; man-db and bash-completion, as a desktop has them"
in_root apt-get update -qq
in_root apt-get install -y -qq man-db bash-completion >/dev/null

step "apt-get install ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y ./$(basename "$deb")"

step "m8tool --version"
version="$(in_root m8tool --version)"
echo "$version"
[ "$version" = "m8tool $(dpkg-deb --field "$deb" Version)" ]

step "man m8tool"
in_root man -w m8tool
page="$(in_root env MANWIDTH=80 man m8tool 2>&1)"
head -n 8 <<<"$page"
grep -q "m8tool - convert Heretic II mip-mapped textures" <<<"$page"
grep -q "^EXIT STATUS" <<<"$page"

step "m8tool --help: the manual's place"
manual="$(in_root m8tool --help | tail -n 1)"
echo "$manual"
[ "$manual" = " Manual: /usr/share/doc/m8tool/M8TOOL.TXT" ]
in_root test -s /usr/share/doc/m8tool/M8TOOL.TXT

step "bash completion"
offered="$(in_root bash -c 'source /usr/share/bash-completion/bash_completion
  _completion_loader m8tool; complete -p m8tool')"
echo "$offered"
grep -q "_m8tool" <<<"$offered"

step "a conversion: WAL to M8, M8 to PNG and PCX, PNG to M32"
in_root sh -c 'cd /tmp && m8tool bricks.wal && m8tool -F5 bricks.m8 && m8tool -F0 -R2 bricks.m8 &&
  m8tool -M32 bricks.png && ls -l bricks.*'
in_root sh -c 'cd /tmp && test -s bricks.m8 && test -s bricks.png && test -s bricks.pcx && test -s bricks.m32'

step "removal: apt-get remove m8tool"
in_root apt-get remove -y -qq m8tool >/dev/null
in_root sh -c '! command -v m8tool && test ! -e /usr/share/man/man1/m8tool.1.gz'

step "the package installs and works on a fresh Debian $release"
