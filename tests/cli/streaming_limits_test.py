#!/usr/bin/python3
"""The streamed engine at its limits, end to end: a reader that reads only
what a header announces (a 30 GB sparse file), a run with more frames than
descriptors, the memory of a run that does not grow with the frames, and
`info` reporting each frame as if it were the first shown.

usage: streaming_limits_test.py SKYFLAT GEN_FRAMES"""
import os
import resource
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

failures = 0


def check(ok, what):
    global failures
    print(("ok    " if ok else "FAILED ") + what)
    failures += not ok


def peak_kb(cmd, **kwargs):
    """Runs cmd under /usr/bin/time; returns (completed process, peak resident KB)."""
    with tempfile.NamedTemporaryFile("r") as report:
        run = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + cmd,
                             capture_output=True, **kwargs)
        return run, int(report.read().split()[-1])


def write_frame(path, data):
    fits.PrimaryHDU(np.asarray(data, dtype=">f4")).writeto(path, overwrite=True)


def sparse_file_is_read_by_its_header(skyflat, tmp):
    path = os.path.join(tmp, "huge.fit")
    write_frame(path, np.arange(24, dtype=np.float32).reshape(4, 6) + 100)
    os.truncate(path, 30 << 30)
    run, kb = peak_kb([skyflat, "info", "--json", path], text=True)
    check(run.returncode == 0 and '"naxis1": 6' in run.stdout and '"naxis2": 4' in run.stdout,
          f"info on a 30 GB file whose header says 6 x 4 (exit {run.returncode})")
    if not os.environ.get("SKYFLAT_SANITIZED"):
        check(kb < 64 * 1024, f"... in {kb / 1024:.1f} MB")


def more_frames_than_descriptors(skyflat, gen_frames, tmp):
    frames = os.path.join(tmp, "many")
    subprocess.run([gen_frames, "--count", "60", "--width", "40", "--height", "30", "--seed", "5",
                    "--out", frames], check=True, capture_output=True)
    paths = sorted(os.path.join(frames, n) for n in os.listdir(frames))
    free = os.path.join(tmp, "free.fit")
    subprocess.run([skyflat, "make", "-q", "-o", free] + paths, check=True)

    def low_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24))

    limited = os.path.join(tmp, "limited.fit")
    run = subprocess.run([skyflat, "make", "-q", "-o", limited] + paths, preexec_fn=low_limit,
                         capture_output=True, text=True)
    same = run.returncode == 0 and open(free, "rb").read() == open(limited, "rb").read()
    check(same, "60 frames under a limit of 24 descriptors give the same flat" +
          ("" if run.returncode == 0 else f": {run.stderr.strip()}"))


def memory_does_not_grow_with_frames(skyflat, gen_frames, tmp):
    if os.environ.get("SKYFLAT_SANITIZED"):
        print("SKIP  peak memory: a sanitizer build's memory is not the program's")
        return
    peaks = {}
    for count in (10, 120):
        frames = os.path.join(tmp, f"big{count}")
        subprocess.run([gen_frames, "--count", str(count), "--width", "648", "--height", "489",
                        "--seed", "9", "--out", frames], check=True, capture_output=True)
        paths = sorted(os.path.join(frames, n) for n in os.listdir(frames))
        run, peaks[count] = peak_kb([skyflat, "make", "-q", "-o", os.path.join(tmp, "m.fit")] + paths)
        check(run.returncode == 0, f"make of {count} frames of 648 x 489")
    # 120 frames hold 152 MB of pixels; a streamed run holds bands of them.
    check(peaks[120] < 48 * 1024 and peaks[120] - peaks[10] < 8 * 1024,
          f"peak memory {peaks[10] / 1024:.1f} MB for 10 frames, {peaks[120] / 1024:.1f} MB for 120")


def info_reports_each_frame_on_its_own(skyflat, tmp):
    rng = np.random.default_rng(3)
    sky = os.path.join(tmp, "sky.fit")
    write_frame(sky, 1000 + rng.normal(0, 20, (40, 50)))
    # Most pixels at the frame's minimum: the band search finds no bin and
    # keeps what it starts from.
    crowded = np.full((40, 50), 10.0)
    crowded[0, :10] = np.linspace(11, 500, 10)
    edge = os.path.join(tmp, "edge.fit")
    write_frame(edge, crowded)

    def bands(order):
        out = subprocess.run([skyflat, "info"] + order, capture_output=True, text=True, check=True).stdout
        return {line.split(":")[0]: [w for w in line.split() if w.startswith("display_")]
                for line in out.splitlines()}

    one, other = bands([sky, edge]), bands([edge, sky])
    check(one == other and one[edge] == ["display_low=0", "display_range=1"],
          f"info gives each frame its own band in either order: {one} / {other}")


def main():
    skyflat, gen_frames = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        sparse_file_is_read_by_its_header(skyflat, tmp)
        more_frames_than_descriptors(skyflat, gen_frames, tmp)
        memory_does_not_grow_with_frames(skyflat, gen_frames, tmp)
        info_reports_each_frame_on_its_own(skyflat, tmp)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
