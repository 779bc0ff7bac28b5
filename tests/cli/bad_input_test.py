#!/usr/bin/python3
"""End to end: a table of bad inputs through `skyflat info` and `skyflat make`.

    bad_input_test.py SKYFLAT

For every run: no hang (each runs under a timeout), no crash (exit status
below 128, no sanitizer report), and then either success or a non-zero exit
with a message that names the file and the reason. `make` writes into a
folder that already holds a flat.fit: after a failed run that file is
unchanged and nothing else is left in the folder.

Runs as root cannot make a file unreadable or a folder read-only with chmod;
those rows run as the user nobody (setpriv), or are skipped with a message
when that is not possible.
"""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

TIMEOUT_S = 60
NOBODY = 65534
WIDTH, HEIGHT = 8, 6
OLD_FLAT = b"the previous flat, which a failed run must leave alone\n" * 60


def card(text):
    return text.ljust(80)[:80].encode("latin-1")


def value_card(key, value):
    return card(f"{key:<8}= {value:>20}")


def usual_cards(width=WIDTH, height=HEIGHT, bitpix="-32"):
    return [card("SIMPLE  =                    T"), value_card("BITPIX", bitpix),
            value_card("NAXIS", "2"), value_card("NAXIS1", str(width)),
            value_card("NAXIS2", str(height))]


def header(cards, end=True):
    out = b"".join(cards) + (card("END") if end else b"")
    return out + b" " * (-len(out) % 2880)


def pixels(count, first=1000.0):
    return b"".join(struct.pack(">f", first + i) for i in range(count))


def frame(cards=None, data=None):
    cards = usual_cards() if cards is None else cards
    return header(cards) + (pixels(WIDTH * HEIGHT) if data is None else data)


def cards_up_to_end(total):
    """A good frame whose END card is card number `total`."""
    filler = [card(f"COMMENT card {i}") for i in range(total - 1 - len(usual_cards()))]
    return frame(usual_cards() + filler)


def with_pixel(word_hex):
    data = bytearray(pixels(WIDTH * HEIGHT))
    data[8:12] = bytes.fromhex(word_hex)
    return frame(data=bytes(data))


@dataclass
class Run:
    what: str                 # "info" or "make"
    frames: list
    reason: str = ""          # "" when the run must succeed
    names: str = ""           # the path the message must name
    output: str = ""          # for make: the output path
    as_nobody: bool = False
    keep: list = field(default_factory=list)  # files that must stay unchanged


class Table:
    def __init__(self, skyflat, root):
        self.skyflat = skyflat
        self.root = root
        self.failures = 0
        self.rows = 0
        self.is_root = os.geteuid() == 0
        self.can_drop = self.is_root and shutil.which("setpriv") is not None
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = "abort_on_error=1:" + env.get("ASAN_OPTIONS", "")
        env["UBSAN_OPTIONS"] = "halt_on_error=1:abort_on_error=1:print_stacktrace=1:" + env.get(
            "UBSAN_OPTIONS", "")
        self.env = env

    def folder(self, name, mode=0o755):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        os.chmod(path, mode)
        return path

    def file(self, folder, name, data, mode=0o644):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return path

    def good(self, folder, name="good.fit"):
        return self.file(folder, name, frame())

    def out_folder(self, name, mode=0o777):
        folder = self.folder(name, 0o755)
        self.file(folder, "flat.fit", OLD_FLAT, 0o666)
        os.chmod(folder, mode)
        return folder

    def report(self, row, run, problems, skipped=""):
        label = f"{row} / {run.what}"
        if skipped:
            print(f"SKIP  {label}: {skipped}")
            return
        self.rows += 1
        if problems:
            self.failures += 1
            print(f"FAIL  {label}: " + "; ".join(problems))
        else:
            print(f"ok    {label}")

    def check(self, row, run):
        if run.as_nobody and self.is_root and not self.can_drop:
            self.report(row, run, [], "running as root without setpriv: root reads and writes "
                        "whatever the permissions say, so this row cannot be shown")
            return
        argv = [self.skyflat, run.what]
        out_folder = before = None
        if run.what == "make":
            argv += ["--quiet", "--output", run.output]
            out_folder = os.path.dirname(run.output)
            before = snapshot(out_folder)
        argv += run.frames
        if run.as_nobody and self.is_root:
            argv = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"] + argv
        kept = {p: read_bytes(p) for p in run.keep}

        problems = []
        try:
            done = subprocess.run(argv, capture_output=True, timeout=TIMEOUT_S, env=self.env)
        except subprocess.TimeoutExpired:
            self.report(row, run, [f"hung: no exit within {TIMEOUT_S} s"])
            return
        err = done.stderr.decode("utf-8", "replace")
        if done.returncode < 0 or done.returncode >= 128:
            problems.append(f"crashed: exit status {done.returncode}")
        if "Sanitizer" in err or "runtime error:" in err:
            problems.append("sanitizer report")
        if run.reason:
            if done.returncode == 0:
                problems.append("exit status 0 for a run that must fail")
            for needed in (run.names, run.reason):
                if needed not in err:
                    problems.append(f"message lacks {needed!r}")
        elif done.returncode != 0:
            problems.append(f"exit status {done.returncode} for a run that must succeed")
        for path, content in kept.items():
            if read_bytes(path) != content:
                problems.append(f"{path} changed")
        if out_folder is not None:
            problems += output_problems(out_folder, before, snapshot(out_folder),
                                        os.path.basename(run.output), run.reason == "")
        if problems:
            problems.append("stderr: " + err.strip()[-600:])
        self.report(row, run, problems)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        return e.strerror


def snapshot(folder):
    """Name -> content of the files in `folder` (None when it is missing)."""
    if not os.path.isdir(folder):
        return None
    return {n: read_bytes(os.path.join(folder, n)) for n in sorted(os.listdir(folder))}


def output_problems(folder, before, after, name, succeeded):
    if not succeeded:
        return [] if after == before else [f"output folder changed: {sorted(after or [])}"]
    problems = []
    written = (after or {}).get(name)
    if written is None or written == (before or {}).get(name):
        problems.append("the output file was not written")
    elif len(written) % 2880 != 0 or not written.startswith(b"SIMPLE  ="):
        problems.append(f"the output is no FITS file ({len(written)} bytes)")
    strays = set(after or {}) - set(before or {}) - {name}
    if strays:
        problems.append(f"stray files left: {sorted(strays)}")
    return problems


def frame_rows(t):
    """Rows whose frame file is bad: each through info, and make beside a good frame."""
    rows = [
        ("empty file", b"", "no END card"),
        ("79 bytes", card("END")[:79], "no END card"),
        ("header without END", header(usual_cards(), end=False) + pixels(WIDTH * HEIGHT), "no END card"),
        ("END but no data", header(usual_cards()), "data area too short"),
        ("data one byte short", frame(data=pixels(WIDTH * HEIGHT)[:-1]), "data area too short"),
        ("NAXIS1 = 1e30", frame(usual_cards(width="1e30")), "NAXIS1 error : NAXIS1 = 1E+30"),
        ("NAXIS1 = -5", frame(usual_cards(width="-5")), "NAXIS1 error : NAXIS1 =-5"),
        ("NAXIS = 0, no axes", header([card("SIMPLE  =                    T"), value_card("BITPIX", "-32"),
                                       value_card("NAXIS", "0")]), "NAXIS1 error : NAXIS1 =-1"),
        ("BITPIX = -64", frame(usual_cards(bitpix="-64")), "BITPIX error : BITPIX =-64"),
        ("BITPIX field of garbage", frame(usual_cards(bitpix="'XYZZY'")), "BITPIX error : BITPIX = 0"),
        ("1001 header cards", cards_up_to_end(1001), "1001 cards"),
        ("NaN pixel", with_pixel("7fc00000"), "not a number"),
        ("infinity pixel", with_pixel("ff800000"), "not a number"),
        ("1000 header cards", cards_up_to_end(1000), ""),
        ("gzip-compressed frame", gzip.compress(frame(), mtime=0), "the file is compressed (gzip)"),
        ("image in an extension", header([card("SIMPLE  =                    T"), value_card("BITPIX", "16"),
                                          value_card("NAXIS", "0"), card("EXTEND  =                    T")])
         + header([value_card("XTENSION", "'IMAGE   '")] + usual_cards()[1:]) + pixels(WIDTH * HEIGHT),
         "the image is in an extension (XTENSION = 'IMAGE'); skyflat reads images in extensions with --any-frame"),
    ]
    for i, (row, data, reason) in enumerate(rows):
        folder = t.folder(f"frame{i}")
        bad = t.file(folder, "frame.fit", data)
        good = t.good(folder)
        out = os.path.join(t.out_folder(f"out{i}"), "flat.fit")
        t.check(row, Run("info", [bad], reason, bad))
        t.check(row, Run("make", [good, bad], reason, bad, out))
    # Four zero bytes are 0: an all-zero frame (a dead readout) is read, and
    # its level 0 cannot be scaled.
    folder = t.folder("zero")
    zero = t.file(folder, "zero.fit", frame(data=bytes(4 * WIDTH * HEIGHT)))
    good = t.good(folder)
    t.check("all-zero frame", Run("info", [zero]))
    t.check("all-zero frame", Run("make", [good, zero], "mean level 0", zero,
                                  os.path.join(t.out_folder("zero_out"), "flat.fit")))


def path_rows(t):
    """Rows whose frame path is not a readable regular file."""
    folder = t.folder("paths", 0o755)
    good = t.good(folder)

    directory = t.folder("paths/a folder.fit")
    fifo = os.path.join(folder, "fifo.fit")
    os.mkfifo(fifo)
    loop = os.path.join(folder, "loop.fit")
    os.symlink("loop2.fit", loop)
    os.symlink("loop.fit", os.path.join(folder, "loop2.fit"))
    missing = os.path.join(folder, "missing.fit")
    unreadable = t.file(folder, "unreadable.fit", frame(), 0o000)
    odd_folder = t.folder("paths/ciel d'été ñ 星")
    odd = t.file(odd_folder, "Lumière 01 ✓.fit", frame())
    odd_out = os.path.join(t.out_folder("sortie à Zürich"), "flat ü.fit")

    rows = [
        ("a directory", directory, "is a directory", False),
        ("a FIFO", fifo, "is not a regular file", False),
        ("a symbolic link loop", loop, "Too many levels of symbolic links", False),
        ("a missing file", missing, "No such file or directory", False),
        ("a file without read permission", unreadable, "Permission denied", True),
    ]
    for i, (row, path, reason, as_nobody) in enumerate(rows):
        out = os.path.join(t.out_folder(f"path_out{i}"), "flat.fit")
        t.check(row, Run("info", [path], reason, path, as_nobody=as_nobody))
        t.check(row, Run("make", [good, path], reason, path, out, as_nobody=as_nobody))
    row = "blanks and non-ASCII letters in the paths"
    t.check(row, Run("info", [odd]))
    t.check(row, Run("make", [odd, good], output=odd_out))


def output_rows(t):
    """Rows whose output path cannot be written, and the frame count limit."""
    folder = t.folder("outputs")
    good = t.good(folder)
    other = t.good(folder, "other.fit")

    missing_out = os.path.join(t.root, "no such folder", "flat.fit")
    t.check("output in a missing directory",
            Run("make", [good], "No such file or directory", missing_out, missing_out))
    readonly_out = os.path.join(t.out_folder("read-only", 0o555), "flat.fit")
    t.check("output in a read-only directory",
            Run("make", [good], "Permission denied", readonly_out, readonly_out, as_nobody=True))
    t.check("output equal to an input",
            Run("make", [good, other], "also an input", other, other, keep=[good, other]))

    many = t.folder("many")
    frames = [t.file(many, f"f{k:03}.fit", frame()) for k in range(251)]
    out = os.path.join(t.out_folder("many_out"), "flat.fit")
    t.check("251 frames", Run("make", frames, "at most 250", "251 frames", out))
    t.check("250 frames", Run("make", frames[:250], output=out))


def main():
    skyflat = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="skyflat-bad-input-") as root:
        os.chmod(root, 0o755)  # the rows run as nobody must reach their files
        t = Table(skyflat, root)
        frame_rows(t)
        path_rows(t)
        output_rows(t)
        for dirpath, dirnames, _ in os.walk(root):  # let the clean-up remove everything
            for d in dirnames:
                os.chmod(os.path.join(dirpath, d), 0o755)
    print(f"{t.rows} runs, {t.failures} failed")
    return 1 if t.failures else 0


if __name__ == "__main__":
    sys.exit(main())
