#!/usr/bin/python3
"""Installs the build into a temporary DESTDIR, as `cmake --install build
--prefix /usr` does for a user, and checks what a desktop finds there.

    install_check.py BUILD_DIR SKYFLAT

- every file in its place: the program and its windows module (which the
  installed program finds: it opens its window), the menu entry, the icon
  (SVG and PNGs of 48, 128 and 256 pixels), the metainfo, the manual page,
  the bash completion and the copyright;
- desktop-file-validate, appstreamcli validate --no-net --pedantic and
  validate-tree accept them with no error or warning;
- the manual page renders with `man -l` without warnings, has its sections,
  and names every option `skyflat --help` lists;
- the bash completion completes the commands, every command's options, and
  FITS file names (and folders) but no other files;
- the metainfo's release and the manual's version are the program's.
A check whose tool is missing is left out and the test reports a skip.
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

from desktop_support import APP_ID, Checks, help_options

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS", "FILES", "EXAMPLES"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def check_files(c, usr, version):
    share = os.path.join(usr, "share")
    icons = os.path.join(share, "icons", "hicolor")
    files = {
        "bin/skyflat": os.path.join(usr, "bin", "skyflat"),
        "desktop": os.path.join(share, "applications", APP_ID + ".desktop"),
        "metainfo": os.path.join(share, "metainfo", APP_ID + ".metainfo.xml"),
        "svg": os.path.join(icons, "scalable", "apps", APP_ID + ".svg"),
        "man": os.path.join(share, "man", "man1", "skyflat.1.gz"),
        "completion": os.path.join(share, "bash-completion", "completions", "skyflat"),
        "copyright": os.path.join(share, "doc", "skyflat", "copyright"),
    }
    for size in (48, 128, 256):
        files[size] = os.path.join(icons, f"{size}x{size}", "apps", APP_ID + ".png")
    for name, path in files.items():
        c.expect(os.path.isfile(path), f"{name} installed at {path}")
    if c.failed:
        return files

    c.expect(os.access(files["bin/skyflat"], os.X_OK), "bin/skyflat is executable")
    out = subprocess.run([files["bin/skyflat"], "--version"], capture_output=True, text=True)
    c.expect(out.stdout.strip() == "skyflat " + version, f"installed --version: {out.stdout!r}")
    # The windows are a module the program loads when it opens them: it is
    # installed, and the installed program finds it (on the offscreen
    # platform its window is still open after two seconds).
    modules = glob.glob(os.path.join(usr, "lib*", "**", "skyflat-windows.so"), recursive=True)
    c.expect(len(modules) == 1, f"the windows module installed once under {usr}/lib: {modules}")
    try:
        r = subprocess.run([files["bin/skyflat"]], capture_output=True, text=True, timeout=2,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        c.expect(False, f"the installed program ended instead of opening its window: "
                        f"status {r.returncode}, {r.stderr.strip()}")
    except subprocess.TimeoutExpired:
        pass
    for size in (48, 128, 256):
        c.expect(png_size(files[size]) == (size, size), f"{size} px icon is {png_size(files[size])}")
    with open(files["svg"], encoding="utf-8") as f:
        c.expect("<svg" in f.read(), "the scalable icon is SVG")

    entry = desktop_entry(files["desktop"])
    for key, want in {"Type": "Application", "Exec": "skyflat", "Icon": APP_ID,
                      "Categories": "Science;Astronomy;Qt;"}.items():
        c.expect(entry.get(key) == want, f"desktop {key}={entry.get(key)!r}, want {want!r}")
    keywords = entry.get("Keywords", "").split(";")
    c.expect(all(k in keywords for k in ("flat", "FITS", "astronomy")), f"desktop Keywords {keywords}")

    with open(files["metainfo"], encoding="utf-8") as f:
        metainfo = f.read()
    c.expect(f"<id>{APP_ID}</id>" in metainfo, "metainfo id")
    c.expect(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>' in metainfo,
             "metainfo launches the installed desktop file")
    c.expect(f'<release version="{version}"' in metainfo, "metainfo release is the program's version")
    return files


def check_validators(c, dest, files):
    if c.tool("desktop-file-validate"):
        r = subprocess.run(["desktop-file-validate", files["desktop"]], capture_output=True, text=True)
        c.expect(r.returncode == 0 and not (r.stdout + r.stderr).strip(),
                 f"desktop-file-validate: {r.returncode} {r.stdout}{r.stderr}")
    if c.tool("appstreamcli"):
        for args in (["validate", "--no-net", "--pedantic", files["metainfo"]],
                     ["validate-tree", "--no-net", "--pedantic", dest]):
            r = subprocess.run(["appstreamcli"] + args, capture_output=True, text=True)
            # Pedantic hints are fine; errors and warnings are not.
            bad = re.findall(r"^\s*[EW]: .*$", r.stdout + r.stderr, re.M)
            c.expect(r.returncode == 0 and not bad, f"appstreamcli {args[0]}: {r.returncode} {r.stdout}{r.stderr}")


def check_manual(c, files, options, version):
    if not c.tool("man"):
        return
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")
    r = subprocess.run(["man", "--warnings", "-l", files["man"]], capture_output=True, text=True, env=env)
    if not c.expect(r.returncode == 0 and not r.stderr.strip(), f"man -l: {r.returncode} {r.stderr}"):
        return
    page = r.stdout
    for section in SECTIONS:
        c.expect(re.search(rf"^{section}$", page, re.M), f"manual section {section}")
    c.expect(re.search(rf"skyflat {re.escape(version)}\s", page), "manual footer names the version")
    commands = page.split("COMMANDS", 1)[-1].split("EXIT STATUS", 1)[0]
    for command, opts in options.items():
        if command:
            c.expect(re.search(rf"^\s+{command}\b", commands, re.M), f"manual describes {command}")
        for o in opts:
            c.expect(re.search(rf"(?<![\w-]){o}\b", commands), f"manual describes {o} of '{command}'")


def check_completion(c, files, options):
    if not c.tool("bash"):
        return
    with tempfile.TemporaryDirectory() as folder:
        for name in ("a.fit", "b.FTS", "c.fits", "d.Fit", "notes.txt", "flat.png"):
            open(os.path.join(folder, name), "w").close()
        os.mkdir(os.path.join(folder, "night"))

        def complete(*words):
            script = (f'source "{files["completion"]}"\n'
                      'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _skyflat\n'
                      'printf "%s\\n" "${COMPREPLY[@]}"\n')
            r = subprocess.run(["bash", "--norc", "-c", script, "bash"] + list(words),
                               capture_output=True, text=True, cwd=folder)
            c.expect(r.returncode == 0 and not r.stderr, f"completion of {words}: {r.stderr}")
            return sorted(x for x in r.stdout.split("\n") if x)

        commands = [command for command in options if command]
        got = complete("skyflat", "")
        c.expect(got == sorted(commands + options[""]), f"commands: {got}")
        for command in commands:
            got = complete("skyflat", command, "--")
            c.expect(set(options[command]) <= set(got), f"{command} options {got}, want {options[command]}")
        frames = sorted(["a.fit", "b.FTS", "c.fits", "d.Fit", "night"])
        for words in (("skyflat", "make", ""), ("skyflat", "make", "--median", "a.fit", ""),
                      ("skyflat", "info", "--json", ""), ("skyflat", "preview", "")):
            got = complete(*words)
            c.expect(got == frames, f"frames for {words}: {got}")
        got = complete("skyflat", "preview", "a.fit", "--output", "")
        c.expect(got == ["flat.png", "night"], f"preview --output: {got}")


def main():
    build, skyflat = sys.argv[1], sys.argv[2]
    c = Checks()
    version = subprocess.run([skyflat, "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    options = help_options(skyflat)
    c.expect(options["make"] and options["info"] and options["preview"], f"options from --help: {options}")
    with tempfile.TemporaryDirectory() as dest:
        r = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"],
                           env=dict(os.environ, DESTDIR=dest), capture_output=True, text=True)
        if not c.expect(r.returncode == 0, f"cmake --install: {r.stdout}{r.stderr}"):
            c.finish()
        files = check_files(c, os.path.join(dest, "usr"), version)
        if not c.failed:
            check_validators(c, dest, files)
            check_manual(c, files, options, version)
            check_completion(c, files, options)
    c.finish()


if __name__ == "__main__":
    main()
