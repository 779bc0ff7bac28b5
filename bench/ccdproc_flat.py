#!/usr/bin/python3
"""The sky flat with astropy ccdproc, for the benchmark: every frame scaled
by mean_level / frame_mean (the mean of its pixels), combined by
ccdproc.combine (median or average), plus 1, never below 1. The per-pixel
uncertainty that ccdproc computes by default is replaced by zeros: a flat
needs none, and it would multiply the time and the memory.

    ccdproc_flat.py --median|--average [--mem-limit BYTES] --output OUT.npy FRAME...
"""
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning

import ccdproc


def no_uncertainty(data, axis=0, **_):
    return np.zeros(data.shape[1:], dtype=np.float32)


def main(argv):
    warnings.simplefilter("ignore", AstropyWarning)
    median = "--average" not in argv
    out = argv[argv.index("--output") + 1]
    limit = {}
    if "--mem-limit" in argv:
        limit = {"mem_limit": float(argv[argv.index("--mem-limit") + 1])}
    paths = [a for i, a in enumerate(argv) if not a.startswith("--") and argv[i - 1] not in ("--output", "--mem-limit")]
    means = np.array([np.mean(fits.getdata(p), dtype=np.float64) for p in paths])
    factors = means.mean() / means
    flat = ccdproc.combine(paths, method="median" if median else "average", scale=factors,
                           unit="adu", dtype=np.float32, combine_uncertainty_function=no_uncertainty, **limit)
    data = np.asarray(flat.data, dtype=np.float32)
    np.save(out, np.maximum(data + np.float32(1), np.float32(1)))


if __name__ == "__main__":
    main(sys.argv[1:])
