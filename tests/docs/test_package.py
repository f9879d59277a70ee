"""What is installed, and the Debian package: `cmake --install` puts the
program, the man page, the manual and the completion in their FHS places
and the installed program finds its manual; `cpack -G DEB` makes a package
with its library dependencies, description, copyright and changelog, that
lintian finds no error in."""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from docs_support import BUILD_DIR, COMPLETION, MAN_PAGE, MANUAL, ROOT
from m8test import windows_program

INSTALLED = {
    "bin/m8tool",
    "share/man/man1/m8tool.1.gz",
    "share/doc/m8tool/M8TOOL.TXT",
    "share/doc/m8tool/copyright",
    "share/doc/m8tool/changelog.gz",
    "share/bash-completion/completions/m8tool",
}
NEEDS_BUILD = "needs the Linux build folder (M8TOOL_BUILD_DIR)"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                          check=True, **kwargs).stdout.decode()


def program_version():
    return run(os.environ["M8TOOL"], "--version").split()[-1]


class Sources(unittest.TestCase):
    def test_licence_is_the_gpl_3(self):
        text = read(os.path.join(ROOT, "LICENSE")).decode("utf-8")
        self.assertTrue(text.lstrip().startswith("GNU GENERAL PUBLIC LICENSE\n"))
        self.assertIn("Version 3, 29 June 2007", text)
        self.assertIn("END OF TERMS AND CONDITIONS", text)

    def test_copyright_is_machine_readable_and_names_every_licence(self):
        text = read(os.path.join(ROOT, "packaging", "copyright")).decode("utf-8")
        paragraphs = text.strip("\n").split("\n\n")
        self.assertEqual(paragraphs[0].split("\n")[0],
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        fields = [dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", p, re.M)) for p in paragraphs]
        self.assertEqual(fields[0]["Upstream-Name"], "m8tool")
        files = [f for f in fields if "Files" in f]
        self.assertEqual([(f["Files"], f["License"]) for f in files],
                         [("*", "GPL-3.0-or-later"), ("src/pipeline/sheet_font.cpp", "public-domain")])
        # The contact sheets' font: where it comes from and its terms.
        self.assertIn("X11\n misc-fixed font", text)
        self.assertIn('"Public domain font. Share and enjoy."', text)
        self.assertIn("Copyright", files[0])
        licences = [f["License"] for f in fields if "Files" not in f and "License" in f]
        self.assertEqual(licences, ["GPL-3.0-or-later"])
        self.assertIn("/usr/share/common-licenses/GPL-3", text)
        for library, licence in (("libimagequant", "GPL-3.0-or-later"), ("libpng", "libpng-2.0"),
                                 ("zlib", "Zlib"), ("SDL2", "Zlib")):
            self.assertRegex(paragraphs[0], r"%s \([^)]*\): %s" % (library, re.escape(licence)))
        # Continuation lines begin with a blank; an empty one is " .".
        for paragraph in paragraphs:
            for line in paragraph.split("\n"):
                self.assertRegex(line, r"^([A-Za-z-]+:( .*)?| .*\S| \.)$")

    def test_changelog_names_the_program_version(self):
        if windows_program():
            self.skipTest("the version is read from the Linux build")
        text = read(os.path.join(ROOT, "packaging", "changelog")).decode("utf-8")
        first = text.split("\n")[0]
        self.assertEqual(first, "m8tool (%s) unstable; urgency=medium" % program_version())
        self.assertRegex(text, r"\n -- [^<]+<[^>]+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4}\n")


@unittest.skipIf(windows_program() or not BUILD_DIR, NEEDS_BUILD)
class Install(unittest.TestCase):
    def test_fhs_places_and_the_installed_program_finds_its_manual(self):
        with tempfile.TemporaryDirectory(prefix="m8tool-install-") as prefix:
            run("cmake", "--install", BUILD_DIR, "--prefix", prefix, "--component", "m8tool")
            found = {os.path.relpath(os.path.join(d, f), prefix)
                     for d, _, names in os.walk(prefix) for f in names}
            self.assertEqual(found, INSTALLED)
            self.assertEqual(read(os.path.join(prefix, "share/doc/m8tool/M8TOOL.TXT")), read(MANUAL))
            self.assertEqual(gzip.decompress(read(os.path.join(prefix, "share/man/man1/m8tool.1.gz"))),
                             read(MAN_PAGE))
            self.assertEqual(read(os.path.join(prefix, "share/bash-completion/completions/m8tool")),
                             read(COMPLETION))
            env = dict(os.environ, NO_COLOR="1")
            helped = run(os.path.join(prefix, "bin", "m8tool"), "--help", env=env)
            self.assertEqual(helped.rstrip("\n").split("\n")[-1],
                             " Manual: " + os.path.join(os.path.realpath(prefix),
                                                        "share/doc/m8tool/M8TOOL.TXT"))
            # Without the manual the help screen says where it belongs.
            os.remove(os.path.join(prefix, "share/doc/m8tool/M8TOOL.TXT"))
            helped = run(os.path.join(prefix, "bin", "m8tool"), "--help", env=env)
            self.assertIn(" Manual: M8TOOL.TXT is not installed (its place: %s)" % os.path.join(
                os.path.realpath(prefix), "share/doc/m8tool/M8TOOL.TXT"), helped)

    def test_whole_install_adds_the_licence_text(self):
        with tempfile.TemporaryDirectory(prefix="m8tool-install-") as prefix:
            run("cmake", "--install", BUILD_DIR, "--prefix", prefix)
            self.assertEqual(read(os.path.join(prefix, "share/doc/m8tool/LICENSE")),
                             read(os.path.join(ROOT, "LICENSE")))


@unittest.skipIf(windows_program() or not BUILD_DIR, NEEDS_BUILD)
@unittest.skipIf(shutil.which("dpkg-shlibdeps") is None, "dpkg-dev is not installed")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="m8tool-deb-")
        run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
            "-B", cls.dir)
        cls.deb = os.path.join(cls.dir, "m8tool_%s_amd64.deb" % program_version())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def test_contents(self):
        listing = run("dpkg-deb", "--contents", self.deb)
        files = {}
        for line in listing.split("\n"):
            if line:
                mode, owner, _, _, _, path = line.split(None, 5)
                files[path[len("./"):]] = (mode, owner)
        regular = {p: v for p, v in files.items() if not p.endswith("/")}
        self.assertEqual(set(regular), {"usr/" + p for p in INSTALLED})
        self.assertEqual(regular["usr/bin/m8tool"], ("-rwxr-xr-x", "root/root"))
        for path, (mode, owner) in files.items():
            self.assertEqual(owner, "root/root", path)
            if path.endswith("/"):
                self.assertEqual(mode, "drwxr-xr-x", path)
            elif path != "usr/bin/m8tool":
                self.assertEqual(mode, "-rw-r--r--", path)
        extracted = os.path.join(self.dir, "root")
        run("dpkg-deb", "--extract", self.deb, extracted)
        self.assertEqual(read(os.path.join(extracted, "usr/share/doc/m8tool/M8TOOL.TXT")), read(MANUAL))
        self.assertEqual(gzip.decompress(read(os.path.join(extracted, "usr/share/doc/m8tool/changelog.gz"))),
                         read(os.path.join(ROOT, "packaging", "changelog")))
        # Stripped: no symbols for a debugger.
        self.assertNotIn(".symtab", run("readelf", "-S", os.path.join(extracted, "usr/bin/m8tool")))

    def test_control_fields(self):
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", run("dpkg-deb", "--field", self.deb), re.M))
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("m8tool", program_version(), "amd64"))
        self.assertEqual(fields["Section"], "graphics")
        # One maintainer address in the package, its copyright file and its changelog.
        copyright = read(os.path.join(ROOT, "packaging", "copyright")).decode("utf-8")
        changelog = read(os.path.join(ROOT, "packaging", "changelog")).decode("utf-8")
        self.assertIn("Upstream-Contact: %s\n" % fields["Maintainer"], copyright)
        self.assertIn("\n -- %s  " % fields["Maintainer"], changelog)
        # dpkg-shlibdeps found the libraries the program links.
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for library in ("libc6", "libpng16-16", "libstdc++6"):
            self.assertIn(library, depends)
        linked = run("ldd", os.environ["M8TOOL"])
        if "libimagequant" in linked:
            self.assertIn("libimagequant0", depends)
        # SDL2 is loaded for the preview window only: recommended, not a dependency.
        self.assertFalse([d for d in depends if d.startswith("libsdl2")], depends)
        if b"libSDL2-2.0.so.0" in read(os.environ["M8TOOL"]):
            self.assertEqual(fields.get("Recommends"), "libsdl2-2.0-0")
        description = run("dpkg-deb", "--field", self.deb, "Description").split("\n")
        self.assertEqual(description[0], "converter for Heretic II mip-mapped textures")
        self.assertGreater(len(description), 5)
        for line in description[1:]:
            if line:
                self.assertRegex(line, r"^ (\S.*|\.)$")
                self.assertLessEqual(len(line), 80)

    @unittest.skipIf(shutil.which("lintian") is None, "lintian is not installed")
    def test_lintian_finds_no_error_or_warning(self):
        proc = subprocess.run(["lintian", "--no-tag-display-limit", self.deb], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        tags = [l for l in proc.stdout.decode().split("\n") if re.match(r"^[EW]: ", l)]
        self.assertEqual(tags, [])
        self.assertEqual(proc.returncode, 0, proc.stdout.decode())


if __name__ == "__main__":
    unittest.main()
