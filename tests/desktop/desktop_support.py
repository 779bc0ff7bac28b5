"""What the desktop checks share: the program's desktop id, the options
`skyflat --help` lists for each command, and the outcome of a check that
may need tools this machine lacks."""
import re
import shutil
import subprocess
import sys

APP_ID = "io.github.skyflat.skyflat"
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests


def help_options(skyflat):
    """{command: [options]} as `skyflat --help` lists them; "" holds the
    options of the program itself. A synopsis may go on over lines that
    start with a bracket."""
    text = subprocess.run([skyflat, "--help"], capture_output=True, text=True, check=True).stdout
    commands = ("make", "info", "preview", "apply")
    options = {"": [], "make": [], "info": [], "preview": []}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*skyflat(?: (" + "|".join(commands) + r"))?\s(.*)", line)
        if m:
            current = m.group(1) or ""
            rest = m.group(2)
        elif current is not None and re.match(r"\s+[\[-]", line):
            rest = line
        else:
            current = None
            continue
        # Only the synopsis part: the explanation starts after a wide gap.
        synopsis = re.split(r"\s{3,}", rest.strip())[0]
        for o in re.findall(r"--[a-z][a-z-]*", synopsis):
            if o not in options.setdefault(current, []):
                options[current].append(o)
    return options


class Checks:
    """Collects failed checks and the tools that were missing for others."""

    def __init__(self):
        self.failed = []
        self.missing = []

    def expect(self, condition, what):
        if not condition:
            self.failed.append(what)
        return condition

    def tool(self, name):
        path = shutil.which(name)
        if not path:
            self.missing.append(name)
        return path

    def finish(self):
        for what in self.failed:
            print("FAILED:", what)
        if self.failed:
            sys.exit(1)
        if self.missing:
            print("SKIPPED: missing " + ", ".join(self.missing) + " (scripts/install-deps installs them)")
            sys.exit(SKIPPED)
        print("all checks passed")
