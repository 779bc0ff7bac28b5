#!/usr/bin/python3
"""End to end: `skyflat make` on generated frames against an independent
numpy computation of the same combination (to float32 precision)."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits


def reference(frames, method):
    stack = np.array([f.astype(np.float64) for f in frames])
    means = stack.reshape(len(frames), -1).sum(axis=1) / stack.shape[2] / stack.shape[1]
    level = means.sum() / len(frames)
    scaled = stack * (level / means)[:, None, None]
    if method == "median":
        combined = np.sort(scaled, axis=0)[len(frames) // 2]
    else:
        combined = scaled.sum(axis=0) / len(frames)
    return np.maximum(combined + 1, 1)


def main():
    skyflat, gen_frames = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for count in (6, 7):
            frames_dir = os.path.join(tmp, f"frames{count}")
            subprocess.run([gen_frames, "--count", str(count), "--width", "97", "--height", "61",
                            "--seed", str(count), "--out", frames_dir], check=True)
            paths = sorted(os.path.join(frames_dir, n) for n in os.listdir(frames_dir))
            frames = [fits.getdata(p) for p in paths]
            for method in ("median", "average"):
                out = os.path.join(tmp, f"flat_{count}_{method}.fit")
                subprocess.run([skyflat, "make", f"--{method}", "--quiet", "--output", out] + paths,
                               check=True)
                got = fits.getdata(out).astype(np.float64)
                want = reference(frames, method)
                rel = np.max(np.abs(got - want) / want)
                ok = got.shape == want.shape and rel <= 2.0 ** -23
                print(f"{count} frames, {method}: largest relative difference {rel:.3g}",
                      "ok" if ok else "FAILED")
                failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
