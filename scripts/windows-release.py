#!/usr/bin/env python3
"""Makes the Windows release archives beside the built program
(scripts/build-windows.sh runs it):

  m8tool-VERSION-windows-x86_64.zip  m8tool.exe, README.txt (the Windows
      quick start), M8TOOL.TXT, LICENSE.txt and THIRD-PARTY.txt (the
      licences of the libraries linked in), the texts with Windows line ends;
  m8tool-VERSION-source.zip  the source the program was built from and the
      sources of the libraries built for it, as the GPL asks.

  windows-release.py BUILD_DIR VERSION LIBRARY_PREFIX STRIPPED_EXE
"""
import os
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The libraries of the build (their lines in LIBRARY_PREFIX/VERSIONS): the
# source package each comes from, and the licence file in its source or the
# Debian copyright file of the package installed for the compiler.
LIBRARIES = [
    # name in VERSIONS, source package, title, licence
    ("libimagequant", "libimagequant", "libimagequant (GPL-3.0-or-later)", ("source", "COPYRIGHT")),
    ("libpng1.6", "libpng1.6", "libpng (the PNG Reference Library License version 2)", ("source", "LICENSE")),
    ("libdeflate", "libdeflate", "libdeflate (the MIT licence)", ("source", "COPYING")),
    ("libz-mingw-w64-dev", "libz-mingw-w64", "zlib (the zlib licence)",
     ("file", "/usr/share/doc/libz-mingw-w64-dev/copyright")),
]
# Data built into the program: the font of the contact sheets' labels.
FONT = ("The font of the contact sheets (-F6): the X11 misc-fixed font of 6 x 10 pixels, public domain",
        "The glyphs of the labels on the contact sheets are those of the \"fixed\" font\n"
        "of 6 x 10 pixels of the X Window System (font-misc-misc, as Debian's\n"
        "xfonts-base package installs it), turned into a table by\n"
        "scripts/make-sheet-font.py. Its terms: \"Public domain font. Share and\n"
        "enjoy.\"")
# Linked in from the compiler, under licences that ask for no source with
# the program (the GCC Runtime Library Exception; mingw-w64's permissive
# and public-domain terms).
RUNTIMES = [
    ("The GNU C++ and GCC runtime libraries (libstdc++, libgcc), GPL-3.0-or-later with the "
     "GCC Runtime Library Exception 3.1", "/usr/share/doc/gcc-mingw-w64-base/copyright"),
    ("The mingw-w64 runtime (its C runtime and winpthreads)", "/usr/share/doc/mingw-w64-x86-64-dev/copyright"),
]


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def entry(name, mtime, executable, windows):
    info = zipfile.ZipInfo(name, time.localtime(mtime)[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    if windows:
        info.create_system = 0  # MS-DOS attributes, as Windows' own archives have
    elif executable or name.endswith("/"):
        info.external_attr = (0o755 if executable else 0o40755) << 16
    return info


def versions(prefix):
    """The library versions of LIBRARY_PREFIX/VERSIONS, by name."""
    out = {}
    for line in read(os.path.join(prefix, "VERSIONS")).decode().splitlines():
        if line.strip():
            name, version = line.split(None, 1)
            out[name] = version.strip()
    return out


def source_folder(cache, package, version):
    """The unpacked source of a package, or None when it was not downloaded."""
    folder = os.path.join(cache, "src", f"{package}_{version}")
    if not os.path.exists(os.path.join(folder, ".unpacked")):
        return None
    inner = [d for d in sorted(os.listdir(folder)) if os.path.isdir(os.path.join(folder, d))]
    return os.path.join(folder, inner[0]) if inner else None


def project_files():
    """The files of the source tree the program was built from: what git
    tracks, and new files not ignored, as they are in the working tree; the
    whole tree but build folders when it is not a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        names = [n.decode() for n in listed.split(b"\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, dirs, files in os.walk(ROOT):
            rel = os.path.relpath(folder, ROOT)
            dirs[:] = [d for d in dirs if not (rel == "." and (d.startswith("build") or d.startswith(".")))
                       and d != "__pycache__"]
            names += [os.path.normpath(os.path.join(rel, f)) for f in files]
    return sorted(n for n in set(names) if os.path.isfile(os.path.join(ROOT, n)))


def commit_of_tree():
    try:
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode().strip()
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=normal"], check=True,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip()
        return head + (" with changes not yet committed" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "not known (built from a tree outside git)"


def third_party_notices(cache, found):
    parts = [b"m8tool for Windows: third-party notices\n"
             b"=======================================\n\n"
             b"m8tool.exe is one program that has these libraries built in. m8tool is\n"
             b"distributed under the GNU General Public License, version 3 or later\n"
             b"(LICENSE.txt); because it links libimagequant, which is GPL-3.0-or-later\n"
             b"itself, the program as a whole is distributed under that licence only.\n"
             b"The source of m8tool and of the libraries built for it is in\n"
             b"m8tool-VERSION-source.zip.\n\n"]
    for name, package, title, (kind, licence) in LIBRARIES:
        version = found[name]
        parts.append(f"  - {title}, Debian source package {package} {version}\n".encode())
    for title, _ in RUNTIMES:
        parts.append(f"  - {title}\n".encode())
    parts.append(f"  - {FONT[0]}\n".encode())
    for name, package, title, (kind, licence) in LIBRARIES:
        if kind == "source":
            folder = source_folder(cache, package, found[name])
            if folder is None:
                sys.exit(f"windows-release: the source of {package} {found[name]} is missing in {cache}/src")
            text = read(os.path.join(folder, licence))
        else:
            text = read(licence)
        parts.append(b"\n\n" + f"{title}\n{'-' * len(title)}\n\n".encode() + text.rstrip() + b"\n")
    for title, licence in RUNTIMES:
        parts.append(b"\n\n" + f"{title}\n{'-' * len(title)}\n\n".encode() + read(licence).rstrip() + b"\n")
    parts.append(b"\n\n" + f"{FONT[0]}\n{'-' * len(FONT[0])}\n\n{FONT[1]}\n".encode())
    return b"".join(parts)


def write_zip(target, items, windows=False):
    """items: (name in the archive, bytes, mtime, executable)."""
    partial = target + ".partial"
    with zipfile.ZipFile(partial, "w") as z:
        for name, data, mtime, executable in items:
            z.writestr(entry(name, mtime, executable, windows), data)
    os.replace(partial, target)


def main():
    build_dir, version, prefix, exe = sys.argv[1:5]
    cache = os.path.dirname(prefix)
    found = versions(prefix)
    release = os.path.join(build_dir, f"m8tool-{version}-windows-x86_64.zip")
    source = os.path.join(build_dir, f"m8tool-{version}-source.zip")
    source_name = os.path.basename(source)
    now = time.time()

    notices = third_party_notices(cache, found).replace(b"m8tool-VERSION-source.zip", source_name.encode())
    readme = read(os.path.join(ROOT, "packaging", "windows", "README.txt")).replace(b"@VERSION@", version.encode())
    items = [("m8tool.exe", read(exe), os.path.getmtime(exe), False)]
    for name, data, path in (("README.txt", readme, "packaging/windows/README.txt"),
                             ("M8TOOL.TXT", read(os.path.join(ROOT, "M8TOOL.TXT")), "M8TOOL.TXT"),
                             ("LICENSE.txt", read(os.path.join(ROOT, "LICENSE")), "LICENSE"),
                             ("THIRD-PARTY.txt", notices, None)):
        items.append((name, crlf(data), os.path.getmtime(os.path.join(ROOT, path)) if path else now, False))
    write_zip(release, items, windows=True)

    top = f"m8tool-{version}/"
    items = [(top, b"", now, False)]
    for name in project_files():
        path = os.path.join(ROOT, name)
        items.append((top + name.replace(os.sep, "/"), read(path), os.path.getmtime(path),
                      os.access(path, os.X_OK)))
    libraries = []
    for name, package, title, _ in LIBRARIES:
        folder = source_folder(cache, package, found[name])
        if folder is None:
            # Debian's zlib for mingw is not built here; its source may not be
            # on the mirror: the archive says where it is.
            libraries.append(f"  {package} {found[name]}: not included; Debian's source package, from\n"
                             f"    https://snapshot.debian.org/package/{package}/{found[name]}/\n")
            print(f"windows-release: the source of {package} {found[name]} is not in {cache}/src: "
                  "the source archive names it instead", file=sys.stderr)
            continue
        base = f"{top}third-party/{package}_{found[name]}/"
        libraries.append(f"  {package} {found[name]}: third-party/{package}_{found[name]}/\n")
        for folder_now, dirs, files in os.walk(folder):
            dirs.sort()
            for f in sorted(files):
                path = os.path.join(folder_now, f)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                rel = os.path.relpath(path, folder).replace(os.sep, "/")
                items.append((base + rel, read(path), os.path.getmtime(path), os.access(path, os.X_OK)))
    sources = (f"The source of m8tool {version} for Windows\n\n"
               f"m8tool: this folder, from commit {commit_of_tree()}.\n"
               "Built with scripts/build-windows.sh, which builds the libraries below with\n"
               "scripts/mingw-libs.sh from these sources, as Debian unpacks them (its\n"
               "patches applied):\n\n" + "".join(libraries) +
               f"\nCompiler: gcc-mingw-w64-x86-64-posix {found.get('gcc-mingw-w64-x86-64-posix', 'unknown')}"
               " (Debian), whose runtime libraries are covered by the GCC Runtime Library\n"
               "Exception.\n")
    items.append((top + "SOURCES.txt", sources.encode(), now, False))
    write_zip(source, items)
    print(f"Built {release} (m8tool.exe README.txt M8TOOL.TXT LICENSE.txt THIRD-PARTY.txt)")
    print(f"Built {source}")


if __name__ == "__main__":
    main()
