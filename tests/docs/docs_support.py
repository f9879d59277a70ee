"""What the documentation tests share: the repository's files, the options
that --help and the man page list, and the build folder."""
import os
import re
import subprocess

from m8test import M8TOOL, RUNNER

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAN_PAGE = os.path.join(ROOT, "docs", "m8tool.1")
MANUAL = os.path.join(ROOT, "M8TOOL.TXT")
COMPLETION = os.path.join(ROOT, "packaging", "m8tool.bash-completion")
BUILD_DIR = os.environ.get("M8TOOL_BUILD_DIR", "")

# Options the program takes that its usage screen does not name (it keeps
# the layout of one 80 x 25 screen): the man page and the manual list them.
NOT_ON_USAGE_SCREEN = {"-F4", "-F6", "-F7", "-I0", "-I2", "-L", "-X", "--help", "-h", "-?", "--version", "--"}

# " Options: -Fx = Output Format - 0*= ...", "          -S  = ...", a heading
# of another block ("More:", "Further:") in place of "Options:".
_OPTION_LINE = re.compile(r"^(?: [A-Z][a-z]+:)?\s+-([A-Z])(x?)\s+=(.*)$")
_LONG_OPTION_LINE = re.compile(r"^(?: [A-Z][a-z]+:)?\s+(--[a-z-]*)\s+=")
_FIRST_VALUE = re.compile(r"-\s+(\d+)(?:\s+to\s+(\d+))?\s*\*?\s*=")
_VALUE_LINE = re.compile(r"^\s+(\d+)(?:\s+to\s+(\d+))?\s*\*?\s*=")


def help_text():
    env = dict(os.environ, NO_COLOR="1")
    proc = subprocess.run([*RUNNER, M8TOOL, "--help"], stdout=subprocess.PIPE, env=env, timeout=60)
    return proc.stdout.decode("utf-8", "replace")


def help_options(text):
    """The options a help screen lists: "-F0", "-F1", ... for an option whose
    values are listed one by one, "-R" for one whose values are a range or a
    free text ("-Rx" 1 to 16, "-Nx" a path)."""
    values = {}
    current = None
    options = set()
    for line in text.split("\n"):
        m = _LONG_OPTION_LINE.match(line)
        if m:
            options.add(m.group(1))
            current = None
            continue
        m = _OPTION_LINE.match(line)
        if m:
            current = m.group(1)
            entry = values.setdefault(current, {"values": [], "range": m.group(2) == "x"})
            first = _FIRST_VALUE.search(m.group(3))
            entry["range"] = first is None or first.group(2) is not None
            if first:
                entry["values"].append(first.group(1))
            continue
        m = _VALUE_LINE.match(line) if current else None
        if m:
            values[current]["values"].append(m.group(1))
            if m.group(2):
                values[current]["range"] = True
            continue
        current = None
    for letter, entry in values.items():
        if entry["range"] or not entry["values"]:
            options.add("-" + letter)
        else:
            options.update("-" + letter + v for v in entry["values"])
    return options


def man_sections(source):
    """The man page's sections by name, each as its lines."""
    sections = {}
    name = None
    for line in source.split("\n"):
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def man_options(source):
    """The options the man page's OPTIONS section lists: the tag of each .TP
    item ("-F0"; "-R" for ".BI \\-R n"; every name of ".BR \\-\\-help , \\-h")."""
    lines = man_sections(source)["OPTIONS"]
    options = set()
    for i, line in enumerate(lines):
        if line.strip() != ".TP" or i + 1 >= len(lines):
            continue
        tag = lines[i + 1]
        if not tag.startswith("."):
            continue
        macro, _, rest = tag.partition(" ")
        words = rest.replace("\\-", "-").replace('"', " ").replace(",", " ").split()
        if macro in (".B", ".BI"):
            words = words[:1]
        options.update(w for w in words if w.startswith("-"))
    return options
