#!/usr/bin/python3
"""A numpy reference of the flat of camera frames, for the benchmark:
astropy reads each frame (BZERO applied) into a float32 stack, every frame
is scaled to the mean of the frame means, then the median (sort along the
frame axis, index floor(N/2)) or the average, plus 1, never below 1.

    camera_numpy_flat.py --median|--average --output OUT.npy FRAME...
"""
import sys

import numpy as np
from astropy.io import fits


def main(argv):
    median = "--average" not in argv
    out = argv[argv.index("--output") + 1]
    paths = [a for i, a in enumerate(argv) if not a.startswith("--") and argv[i - 1] != "--output"]
    first = fits.getdata(paths[0])
    stack = np.empty((len(paths),) + first.shape, dtype=np.float32)
    for k, path in enumerate(paths):
        stack[k] = fits.getdata(path)
    means = stack.mean(axis=(1, 2), dtype=np.float64)
    factors = (means.mean() / means).astype(np.float32)
    stack *= factors[:, None, None]
    if median:
        stack.sort(axis=0)
        flat = stack[len(paths) // 2]
    else:
        flat = stack.mean(axis=0, dtype=np.float64).astype(np.float32)
    np.save(out, np.maximum(flat + np.float32(1), np.float32(1)))


if __name__ == "__main__":
    main(sys.argv[1:])
