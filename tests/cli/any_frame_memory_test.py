#!/usr/bin/python3
"""The memory budget holds: `make --any-frame --memory SIZE` on frames whose
values (as 64-bit reals) are many times the budget peaks at no more than
the budget plus 64 MB of resident memory, with plain and with gzipped
frames (these decompressed to temporary files that are gone afterwards),
and the flat is right.

    any_frame_memory_test.py SKYFLAT

A memory check, not a timing: the peak comes from the kernel's account of
the child (ru_maxrss).
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

SKYFLAT = sys.argv[1]
WIDTH, HEIGHT = 3000, 2000
SLACK = 64 << 20
TIME = "/usr/bin/time"


def write_frames(folder, count, gzipped):
    rng = np.random.default_rng(count)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    vignette = 1 - 0.3 * (((x - WIDTH / 2) / WIDTH) ** 2 + ((y - HEIGHT / 2) / HEIGHT) ** 2)
    paths = []
    for k in range(count):
        frame = (20000 + 500 * k) * vignette + rng.normal(0, 100, (HEIGHT, WIDTH))
        path = os.path.join(folder, f"frame{k:02d}.fits")
        fits.PrimaryHDU(np.round(frame).astype(np.uint16)).writeto(path)
        if gzipped:
            with open(path, "rb") as src, gzip.open(path + ".gz", "wb", compresslevel=1) as dst:
                shutil.copyfileobj(src, dst)
            os.remove(path)
            path += ".gz"
        paths.append(path)
    return paths


def peak_run(args, env):
    """Exit status, stderr and peak resident bytes of one run. GNU time
    starts it: a child forked from this Python process would count the
    Python process's pages in its peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        r = subprocess.run([TIME, "-f", "%M", "-o", report.name, *args], capture_output=True, text=True, env=env)
        return r.returncode, r.stderr, int(report.read().split()[-1]) * 1024


def reference_rows(paths, rows):
    levels, parts = [], []
    for p in paths:
        data = fits.getdata(p).astype(np.float64)
        levels.append(data.mean())
        parts.append(data[rows])
    levels = np.array(levels)
    scaled = np.array(parts) * (levels.mean() / levels)[:, None, None]
    return np.maximum(np.sort(scaled, axis=0)[len(paths) // 2] + 1, 1).astype(np.float32)


def main():
    if os.environ.get("SKYFLAT_SANITIZED"):
        print("skipped: a sanitizer build's memory is not the program's")
        return 77
    if not os.access(TIME, os.X_OK):
        print("skipped: GNU time (package time) is missing")
        return 77
    failures = []
    folder = tempfile.mkdtemp(prefix="skyflat-memory-")
    try:
        for count, budget, gzipped in ((24, 96, False), (6, 40, True)):
            frames_folder = os.path.join(folder, f"set{count}")
            temporary = os.path.join(folder, f"tmp{count}")
            os.makedirs(frames_folder)
            os.makedirs(temporary)
            paths = write_frames(frames_folder, count, gzipped)
            out = os.path.join(folder, f"flat{count}.fits")
            env = dict(os.environ, TMPDIR=temporary)
            code, err, peak = peak_run([SKYFLAT, "make", "--any-frame", "--memory", f"{budget}M", "-o", out, *paths], env)
            values_mb = count * WIDTH * HEIGHT * 8 >> 20
            print(f"{count} frames{' gzipped' if gzipped else ''} ({values_mb} MB as 64-bit reals), "
                  f"--memory {budget}M: peak {peak / 2**20:.0f} MB; {err.strip()}")
            if code != 0:
                failures.append(f"{count} frames: exit {code}: {err}")
                continue
            if peak > (budget << 20) + SLACK:
                failures.append(f"{count} frames: peak {peak / 2**20:.0f} MB above {budget} MB + 64 MB")
            if os.listdir(temporary):
                failures.append(f"{count} frames: temporary files left: {os.listdir(temporary)}")
            rows = slice(HEIGHT // 2 - 8, HEIGHT // 2 + 8)
            got = fits.getdata(out)[rows]
            if not np.array_equal(got, reference_rows(paths, rows)):
                failures.append(f"{count} frames: the flat differs from the numpy median")
    finally:
        shutil.rmtree(folder)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
