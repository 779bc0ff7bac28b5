#!/usr/bin/python3
"""End to end: what `skyflat make --output` and `skyflat preview --output`
do to the path they are given, and a failed write of standard output.

    output_target_test.py SKYFLAT

A table of output targets, each through both commands, in a fresh folder:
a character device (made with mknod: a null and a full device), a FIFO
with a reader, /dev/stdout into a pipe, symbolic links (relative and absolute), files of mode 600
(owned by another user when run as root) and 444, and a name of 250 bytes.
After each run the target must be of the same kind as before, hold what it
must, and the folders hold no other file. Rows that need mknod skip
themselves with a message where it is not permitted.
"""
import os
import stat
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bad_input_test import frame  # noqa: E402

TIMEOUT_S = 60
OLD = b"the previous output, which a refused run must leave alone\n"
MAGIC = {"make": b"SIMPLE  =", "preview": b"\x89PNG\r\n\x1a\n"}


class Table:
    def __init__(self, skyflat, root):
        self.skyflat, self.root = skyflat, root
        self.frame = os.path.join(root, "frame.fit")
        with open(self.frame, "wb") as f:
            f.write(frame())
        self.failures = self.rows = 0
        self.count = 0

    def run(self, what, output):
        argv = [self.skyflat, what, "--output", output, self.frame]
        if what == "make":
            argv.insert(2, "--quiet")
        return subprocess.run(argv, capture_output=True, timeout=TIMEOUT_S)

    def folder(self):
        self.count += 1
        path = os.path.join(self.root, f"case{self.count}")
        os.makedirs(path)
        return path

    def report(self, label, problems):
        self.rows += 1
        if problems:
            self.failures += 1
            print(f"FAIL  {label}: " + "; ".join(problems))
        else:
            print(f"ok    {label}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(*folders):
    return {d: sorted(os.listdir(d)) for d in folders}


def device_row(t, what, name, major_minor, must_fail):
    folder = t.folder()
    path = os.path.join(folder, name)
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(*major_minor))
    except OSError as e:
        print(f"SKIP  {what}: device {name}: mknod not permitted ({e.strerror})")
        return
    before = os.lstat(path)
    done = t.run(what, path)
    after = os.lstat(path)
    err = done.stderr.decode("utf-8", "replace")
    problems = []
    if not stat.S_ISCHR(after.st_mode) or after.st_rdev != before.st_rdev or after.st_ino != before.st_ino:
        problems.append("the device node was replaced")
    if must_fail:
        if done.returncode != 1:
            problems.append(f"exit status {done.returncode}, not 1")
        if path not in err or "No space left on device" not in err:
            problems.append(f"message lacks the path and the reason: {err.strip()!r}")
    elif done.returncode != 0:
        problems.append(f"exit status {done.returncode}: {err.strip()!r}")
    if listing(folder)[folder] != [name]:
        problems.append(f"stray files: {listing(folder)[folder]}")
    t.report(f"{what}: device {name}", problems)


def fifo_row(t, what):
    folder = t.folder()
    path = os.path.join(folder, "pipe")
    os.mkfifo(path)
    got = []
    reader = threading.Thread(target=lambda: got.append(read(path)), daemon=True)
    reader.start()
    done = t.run(what, path)
    reader.join(TIMEOUT_S)
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}: {done.stderr.decode(errors='replace').strip()!r}")
    if not stat.S_ISFIFO(os.lstat(path).st_mode):
        problems.append("the FIFO was replaced")
    if not got or not got[0].startswith(MAGIC[what]):
        problems.append("the reader did not get the output")
    if listing(folder)[folder] != ["pipe"]:
        problems.append(f"stray files: {listing(folder)[folder]}")
    t.report(f"{what}: FIFO with a reader", problems)


def stdout_pipe_row(t, what):
    """/dev/stdout is a link to the pipe the output goes into."""
    if not os.path.exists("/dev/stdout"):
        print(f"SKIP  {what}: /dev/stdout: not on this system")
        return
    argv = [t.skyflat, what, "--output", "/dev/stdout", t.frame]
    done = subprocess.run(argv, capture_output=True, timeout=TIMEOUT_S)
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}: {done.stderr.decode(errors='replace').strip()!r}")
    if not done.stdout.startswith(MAGIC[what]):
        problems.append("the pipe did not get the output")
    t.report(f"{what}: /dev/stdout into a pipe", problems)


def symlink_row(t, what, absolute):
    folder = t.folder()
    real_folder = os.path.join(folder, "real")
    os.makedirs(real_folder)
    real = os.path.join(real_folder, "out.fit")
    with open(real, "wb") as f:
        f.write(OLD)
    link = os.path.join(folder, "link.fit")
    os.symlink(real if absolute else "real/out.fit", link)
    # A link to the link: the chain is followed to its end.
    chain = os.path.join(folder, "chain.fit")
    os.symlink("link.fit", chain)
    done = t.run(what, chain)
    problems = []
    if done.returncode != 0:
        problems.append(f"exit status {done.returncode}: {done.stderr.decode(errors='replace').strip()!r}")
    if not (os.path.islink(link) and os.path.islink(chain)):
        problems.append("a link was replaced")
    if not read(real).startswith(MAGIC[what]):
        problems.append("the file the link names was not written")
    expected = {folder: ["chain.fit", "link.fit", "real"], real_folder: ["out.fit"]}
    if listing(folder, real_folder) != expected:
        problems.append(f"stray files: {listing(folder, real_folder)}")
    t.report(f"{what}: symbolic link ({'absolute' if absolute else 'relative'}, through a second link)",
             problems)


def mode_row(t, what, mode):
    folder = t.folder()
    path = os.path.join(folder, "out")
    with open(path, "wb") as f:
        f.write(OLD)
    os.chmod(path, mode)
    as_root = os.geteuid() == 0
    if as_root:
        os.chown(path, 1234, 5678)
    before = os.stat(path)
    done = t.run(what, path)
    after = os.stat(path)
    err = done.stderr.decode("utf-8", "replace")
    problems = []
    if stat.S_IMODE(after.st_mode) != mode:
        problems.append(f"mode {oct(stat.S_IMODE(after.st_mode))}, not {oct(mode)}")
    if (after.st_uid, after.st_gid) != (before.st_uid, before.st_gid):
        problems.append(f"owner {after.st_uid}:{after.st_gid}, not {before.st_uid}:{before.st_gid}")
    if mode & 0o222:
        if done.returncode != 0:
            problems.append(f"exit status {done.returncode}: {err.strip()!r}")
        if not read(path).startswith(MAGIC[what]):
            problems.append("the file was not replaced")
    else:
        if done.returncode != 1:
            problems.append(f"exit status {done.returncode}, not 1")
        if path not in err or "read-only" not in err:
            problems.append(f"message lacks the path and 'read-only': {err.strip()!r}")
        if read(path) != OLD:
            problems.append("the read-only file changed")
    if listing(folder)[folder] != ["out"]:
        problems.append(f"stray files: {listing(folder)[folder]}")
    t.report(f"{what}: mode {oct(mode)}{' owned by 1234:5678 (as root)' if as_root else ''}", problems)


def long_name_row(t, what):
    folder = t.folder()
    name = "f" * 246 + ".fit"  # 250 bytes; the limit is 255
    path = os.path.join(folder, name)
    for existing in (False, True):
        done = t.run(what, path)
        problems = []
        if done.returncode != 0:
            problems.append(f"exit status {done.returncode}: {done.stderr.decode(errors='replace').strip()!r}")
        elif not read(path).startswith(MAGIC[what]):
            problems.append("the output was not written")
        if listing(folder)[folder] != [name]:
            problems.append(f"stray files: {listing(folder)[folder]}")
        t.report(f"{what}: a 250-byte name ({'replaced' if existing else 'new'})", problems)


def stdout_rows(t):
    """A write of standard output that fails: a message and exit status 1."""
    if not os.path.exists("/dev/full"):
        print("SKIP  standard output: no /dev/full on this system")
        return
    for argv in (["--help"], ["--version"], ["info", t.frame], ["info", "--json", t.frame]):
        with open("/dev/full", "wb") as full:
            done = subprocess.run([t.skyflat] + argv, stdout=full, stderr=subprocess.PIPE, timeout=TIMEOUT_S)
        err = done.stderr.decode("utf-8", "replace")
        problems = []
        if done.returncode != 1:
            problems.append(f"exit status {done.returncode}, not 1")
        if "cannot write the standard output: No space left on device" not in err:
            problems.append(f"message: {err.strip()!r}")
        t.report(f"standard output on a full device: skyflat {' '.join(argv[:2]).replace(t.frame, 'FRAME')}",
                 problems)


def main():
    skyflat = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="skyflat-output-") as root:
        t = Table(skyflat, root)
        for what in ("make", "preview"):
            device_row(t, what, "null", (1, 3), must_fail=False)
            device_row(t, what, "full", (1, 7), must_fail=True)
            fifo_row(t, what)
            stdout_pipe_row(t, what)
            symlink_row(t, what, absolute=False)
            symlink_row(t, what, absolute=True)
            mode_row(t, what, 0o600)
            mode_row(t, what, 0o444)
            long_name_row(t, what)
        stdout_rows(t)
    print(f"{t.rows} runs, {t.failures} failed")
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
