#!/usr/bin/python3
"""An independent numpy reference of the sky-flat combination, for the
benchmark: every frame scaled to the mean of the frame means, then the
median (sort along the frame axis, index floor(N/2)) or the average, plus 1,
never below 1. Works in float32 like a typical numpy pipeline.

    numpy_flat.py --median|--average --output OUT.npy FRAME...
"""
import sys

import numpy as np


def read_frame(path):
    """The first plane of a BITPIX -32 FITS file, as float32 (rows, columns)."""
    with open(path, "rb") as f:
        data = f.read()
    cards = {}
    offset = 0
    while True:
        card = data[offset:offset + 80].decode("ascii")
        offset += 80
        key = card[:8].strip()
        if key == "END":
            break
        if card[8:10] == "= ":
            cards[key] = card[10:].split("/")[0].strip()
    start = (offset + 2879) // 2880 * 2880
    width, height = int(cards["NAXIS1"]), int(cards["NAXIS2"])
    return np.frombuffer(data, dtype=">f4", count=width * height, offset=start).reshape(height, width)


def main(argv):
    median = "--average" not in argv
    out = argv[argv.index("--output") + 1]
    paths = [a for i, a in enumerate(argv) if not a.startswith("--") and argv[i - 1] != "--output"]
    first = read_frame(paths[0])
    stack = np.empty((len(paths),) + first.shape, dtype=np.float32)
    for k, path in enumerate(paths):
        stack[k] = read_frame(path)
    means = stack.mean(axis=(1, 2), dtype=np.float64)
    factors = (means.mean() / means).astype(np.float32)
    stack *= factors[:, None, None]
    if median:
        stack.sort(axis=0)
        flat = stack[len(paths) // 2]
    else:
        # Summed in 64-bit reals: a float32 sum of 250 values would itself
        # be off by about 1e-6, more than the comparison allows.
        flat = stack.mean(axis=0, dtype=np.float64).astype(np.float32)
    flat = np.maximum(flat + np.float32(1), np.float32(1))
    np.save(out, flat)


if __name__ == "__main__":
    main(sys.argv[1:])
