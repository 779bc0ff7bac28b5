#!/usr/bin/python3
"""End to end: a save that fails half way leaves the previous flat.fit as it
was and no temporary file behind.

    save_keeps_old_flat_test.py SKYFLAT

A folder holds the flat of an earlier run; `skyflat make` then writes a
648 x 489 flat (1.27 MB) over it, and the write fails part way through:

- file size limit: RLIMIT_FSIZE of 100 kB (SIGXFSZ ignored, so the write
  fails with EFBIG). Works for any user.
- full disk: the folder is a 256 kB tmpfs, mounted in a private mount
  namespace (unshare -m as root, unshare -Urm otherwise). Skipped with a
  message when the system allows neither.

Each way ends with a control run without the limit, which must succeed:
so the failure came from the limit and not from something else.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

import numpy as np

TIMEOUT_S = 120
SIZE_LIMIT = 100_000
TMPFS_SIZE = "256k"


def card(text):
    return text.ljust(80)[:80].encode("latin-1")


def frame_bytes(width, height, level):
    cards = [card("SIMPLE  =                    T"), card(f"BITPIX  = {-32:>20}"),
             card(f"NAXIS   = {2:>20}"), card(f"NAXIS1  = {width:>20}"),
             card(f"NAXIS2  = {height:>20}"), card("END")]
    head = b"".join(cards)
    head += b" " * (-len(head) % 2880)
    values = level + np.arange(width * height, dtype=np.float64) % 97
    return head + values.astype(">f4").tobytes()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def run(argv, limit_size=False):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # inherited across exec
        resource.setrlimit(resource.RLIMIT_FSIZE, (SIZE_LIMIT, SIZE_LIMIT))

    try:
        return subprocess.run(argv, capture_output=True, timeout=TIMEOUT_S,
                              preexec_fn=limit if limit_size else None)
    except subprocess.TimeoutExpired:
        return None


def listing(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))}


def check_way(name, skyflat, frames, folder, limit_size, lift_limit=None):
    """The old flat is folder/flat.fit; one failing run, then a control run
    (after lift_limit(), when the limit is not the run's own)."""
    out = os.path.join(folder, "flat.fit")
    before = listing(folder)
    problems = []
    done = run([skyflat, "make", "--quiet", "--output", out] + frames, limit_size)
    if done is None:
        problems.append(f"no exit within {TIMEOUT_S} s")
    else:
        err = done.stderr.decode("utf-8", "replace").strip()
        if done.returncode == 0:
            problems.append("the save did not fail")
        elif done.returncode < 0 or done.returncode >= 128:
            problems.append(f"crashed: exit status {done.returncode}")
        if "Sanitizer" in err or "runtime error:" in err:
            problems.append("sanitizer report")
        if out not in err:
            problems.append(f"message does not name {out}: {err!r}")
        after = listing(folder)
        if after.get("flat.fit") != before["flat.fit"]:
            problems.append("the previous flat.fit changed")
        if set(after) != set(before):
            problems.append(f"files left behind: {sorted(set(after) - set(before))}")

    if lift_limit is not None:
        lift_limit()
    control = run([skyflat, "make", "--quiet", "--output", out] + frames)
    if control is None or control.returncode != 0 or listing(folder)["flat.fit"] == before["flat.fit"]:
        problems.append("the control run without the limit did not write the flat")
    print(("FAIL  " if problems else "ok    ") + name + ("" if not problems else ": " + "; ".join(problems)))
    return not problems


def prepare(skyflat, work):
    """Large frames for the failing save, and a small flat made earlier."""
    frames = [write(os.path.join(work, f"big{k}.fit"), frame_bytes(648, 489, 1000.0 + 100 * k))
              for k in range(2)]
    small = [write(os.path.join(work, f"small{k}.fit"), frame_bytes(8, 6, 500.0 + k)) for k in range(2)]
    old_flat = os.path.join(work, "old_flat.fit")
    subprocess.run([skyflat, "make", "--quiet", "--output", old_flat] + small, check=True,
                   timeout=TIMEOUT_S)
    return frames, old_flat


def size_limit_way(skyflat, work):
    frames, old_flat = prepare(skyflat, work)
    folder = os.path.join(work, "size-limit")
    os.mkdir(folder)
    shutil.copy(old_flat, os.path.join(folder, "flat.fit"))
    return check_way("file size limit of 100 kB", skyflat, frames, folder, limit_size=True)


def full_disk_way(skyflat, work):
    """Runs inside a private mount namespace (see main)."""
    frames, old_flat = prepare(skyflat, work)
    folder = os.path.join(work, "tiny-disk")
    os.mkdir(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={TMPFS_SIZE}", "tmpfs", folder], check=True)
    shutil.copy(old_flat, os.path.join(folder, "flat.fit"))
    def room_for_the_flat():
        subprocess.run(["mount", "-o", "remount,size=4m", folder], check=True)

    return check_way(f"full disk ({TMPFS_SIZE} tmpfs)", skyflat, frames, folder, False,
                     room_for_the_flat)


def full_disk_in_namespace(skyflat, work):
    """Re-runs this script in a private mount namespace to mount the tmpfs."""
    for unshare in (["unshare", "-m", "--propagation", "private"], ["unshare", "-Urm"]):
        probe = subprocess.run(unshare + ["mount", "-t", "tmpfs", "tmpfs", work],
                               capture_output=True)
        if probe.returncode == 0:
            done = subprocess.run(unshare + [sys.executable, __file__, skyflat, "--full-disk", work])
            return done.returncode == 0
    print("SKIP  full disk: no mount namespace with a tmpfs is allowed here "
          f"({probe.stderr.decode().strip()})")
    return True


def main():
    skyflat = os.path.abspath(sys.argv[1])
    if sys.argv[2:3] == ["--full-disk"]:
        return 0 if full_disk_way(skyflat, sys.argv[3]) else 1
    ok = True
    with tempfile.TemporaryDirectory(prefix="skyflat-save-") as work:
        ok &= size_limit_way(skyflat, work)
    with tempfile.TemporaryDirectory(prefix="skyflat-save-") as work:
        ok &= full_disk_in_namespace(skyflat, work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
