#!/usr/bin/python3
"""Builds the Debian package with `cpack -G DEB` into a temporary folder,
prints its contents and control fields, and checks them.

    deb_check.py BUILD_DIR CPACK

- Depends is computed from the binaries (dpkg-shlibdeps) and so names the
  Qt libraries the windows module links, libqt6widgets6 among them;
- Package, Version, Section science, Maintainer and Description are set;
- the package holds the program, its windows module, the menu entry, the icons, the metainfo,
  the manual page, the completion and the copyright, all under /usr.
Skipped when dpkg-deb or dpkg-shlibdeps is missing.
"""
import os
import subprocess
import sys
import tempfile

from desktop_support import APP_ID, Checks

WANT = [
    "./usr/bin/skyflat",
    "./usr/lib/skyflat/skyflat-windows.so",
    f"./usr/share/applications/{APP_ID}.desktop",
    f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"./usr/share/icons/hicolor/48x48/apps/{APP_ID}.png",
    f"./usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
    f"./usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
    "./usr/share/man/man1/skyflat.1.gz",
    "./usr/share/bash-completion/completions/skyflat",
    "./usr/share/doc/skyflat/copyright",
]


def main():
    build, cpack = sys.argv[1], sys.argv[2]
    c = Checks()
    if not (c.tool("dpkg-deb") and c.tool("dpkg-shlibdeps")):
        c.finish()
    with tempfile.TemporaryDirectory() as out:
        r = subprocess.run([cpack, "-G", "DEB", "-B", out, "--config",
                            os.path.join(build, "CPackConfig.cmake")], capture_output=True, text=True)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        if not c.expect(r.returncode == 0 and len(debs) == 1, f"cpack: {r.stdout}{r.stderr}"):
            c.finish()
        deb = os.path.join(out, debs[0])
        listing = subprocess.run(["dpkg-deb", "--contents", deb], capture_output=True, text=True,
                                 check=True).stdout
        control = subprocess.run(["dpkg-deb", "--field", deb], capture_output=True, text=True,
                                 check=True).stdout
        print(debs[0])
        print(control)
        print(listing)

    fields = {}
    for line in control.splitlines():
        if line and not line[0].isspace() and ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    depends = [d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")]
    for lib in ("libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6"):
        c.expect(lib in depends, f"Depends names {lib}: {depends}")
    c.expect(fields.get("Package") == "skyflat", f"Package {fields.get('Package')}")
    c.expect(fields.get("Section") == "science", f"Section {fields.get('Section')}")
    c.expect("@" in fields.get("Maintainer", ""), f"Maintainer {fields.get('Maintainer')}")
    c.expect(fields.get("Version"), "Version")
    c.expect(fields.get("Description") and "\n " in control, "Description with its long text")
    paths = [line.split()[-1] for line in listing.splitlines()]
    for path in WANT:
        c.expect(path in paths, f"package holds {path}")
    c.expect(all(p.startswith("./usr/") for p in paths if p != "./usr/"), "everything under /usr")
    c.finish()


if __name__ == "__main__":
    main()
