#!/usr/bin/python3
"""From the outside: `skyflat make` writes a flat that fitsverify accepts and
that astropy reads back as exactly the 32-bit reals expected, those being an
independent numpy computation of the combination cut toward zero to float32.

usage: flat_file_check.py SKYFLAT GEN_FRAMES
"""
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

CARD = 80
BLOCK = 2880


def card(text):
    return text.ljust(CARD)[:CARD]


def value_card(key, value, comment=""):
    text = f"{key:<8}= {value:>20}"
    return card(text + (f" / {comment}" if comment else ""))


def read_frame(path):
    """The header cards and the pixels of a frame, decoded from its bytes
    (no astropy here, so that no BZERO or BSCALE is applied)."""
    raw = open(path, "rb").read()
    cards = []
    while not cards or not cards[-1].startswith("END"):
        cards.append(raw[len(cards) * CARD:(len(cards) + 1) * CARD].decode("ascii"))
    end = len(cards) - 1
    keys = {c[:8]: c[9:30] for c in cards[:end]}
    width, height = int(float(keys["NAXIS1  "])), int(float(keys["NAXIS2  "]))
    offset = -(-(end + 1) // 36) * BLOCK
    data = np.frombuffer(raw, ">f4", width * height, offset).reshape(height, width)
    return cards[:end + 1], data.astype(np.float64)


def expected_flat(frames, method):
    """The combination as the program states it, in the same order of
    operations: frame levels summed in file order, ratio formed first."""
    n = len(frames)
    height, width = frames[0].shape
    means = [np.cumsum(f.ravel())[-1] / width / height for f in frames]  # sequential sum
    level = 0.0
    for m in means:
        level += m
    level /= n
    scaled = [(level / m) * f for f, m in zip(frames, means)]
    if method == "median":
        position = int(np.floor((n - 1) / 2 + 0.5))
        combined = np.sort(np.array(scaled), axis=0)[position] + 1
    else:
        s = np.zeros_like(scaled[0])
        for plane in scaled:
            s = s + plane
        combined = s / n + 1
    return np.where(combined < 1, 1.0, combined)


def truncated_float32(values):
    """The 32-bit real next to each value on the side of zero."""
    f = values.astype(np.float32)
    over = np.abs(f.astype(np.float64)) > np.abs(values)
    f[over] = np.nextafter(f[over], np.float32(0))
    return f


def write_odd_frames(folder, count, width, height):
    """Frames whose headers carry what the flat must not keep: a third axis,
    BZERO, BSCALE, checksums, and a BITPIX in free format."""
    rng = np.random.default_rng(7)
    paths = []
    for k in range(count):
        cards = [card("SIMPLE  =                    T"),
                 card("BITPIX  = -32 / free format, comment from column 15"),
                 value_card("NAXIS", "3"), value_card("NAXIS1", str(width), "columns"),
                 value_card("NAXIS2", str(height)), value_card("NAXIS3", "1"),
                 value_card("BZERO", "1000.0"), value_card("BSCALE", "2.0"),
                 card("CHECKSUM= 'AAAAAAAAAAAAAAAA'"), card("DATASUM = '0'"),
                 value_card("EXPTIME", "30.0", "seconds"), card("END")]
        header = "".join(cards).encode("ascii")
        header += b" " * (-len(header) % BLOCK)
        data = (500 + 300 * k + 40 * rng.standard_normal((height, width))).astype(">f4").tobytes()
        data += b"\0" * (-len(data) % BLOCK)
        path = os.path.join(folder, f"odd_{k}.fit")
        with open(path, "wb") as out:
            out.write(header + data)
        paths.append(path)
    return paths


def fitsverify_problems(path):
    run = subprocess.run(["fitsverify", path], capture_output=True, text=True)
    found = re.search(r"Verification found (\d+) warning\(s\) and (\d+) error\(s\)", run.stdout)
    if not found or int(found.group(2)) != 0 or run.returncode != 0:
        return [f"fitsverify (exit status {run.returncode}):\n{run.stdout}{run.stderr}"]
    return []


def check_flat(skyflat, paths, method, out):
    subprocess.run([skyflat, "make", f"--{method}", "--quiet", "--output", out] + paths,
                   check=True)
    read = [read_frame(p) for p in paths]
    last_cards = read[-1][0]
    want = truncated_float32(expected_flat([data for _, data in read], method))
    height, width = want.shape

    problems = fitsverify_problems(out)
    size = os.path.getsize(out)
    if size % BLOCK:
        problems.append(f"file size {size} is not a multiple of {BLOCK}")
    with fits.open(out) as hdul:
        header, got = hdul[0].header, hdul[0].data
        if (header["BITPIX"], header["NAXIS"], header["NAXIS1"], header["NAXIS2"]) != (-32, 2, width, height):
            problems.append("header does not describe the data: " +
                            repr([header.get(k) for k in ("BITPIX", "NAXIS", "NAXIS1", "NAXIS2")]))
        for gone in ("NAXIS3", "BZERO", "BSCALE", "CHECKSUM", "DATASUM"):
            if gone in header:
                problems.append(f"{gone} was kept")
        for c in last_cards:  # every other card of the last frame read is kept
            if c[:8].strip() not in ("BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3", "BZERO",
                                     "BSCALE", "CHECKSUM", "DATASUM", "END"):
                if c[:8].strip() not in header and c[:8].strip() != "":
                    problems.append(f"card lost: {c.rstrip()}")
        if got is None or got.shape != want.shape:
            problems.append(f"data shape {None if got is None else got.shape}, expected {want.shape}")
        else:
            differ = np.count_nonzero(got.astype(">f4").view(">u4") != want.astype(">f4").view(">u4"))
            if differ:
                problems.append(f"{differ} of {want.size} values differ from the truncated flat")
    return problems


def main():
    skyflat, gen_frames = sys.argv[1], sys.argv[2]
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        sets = {}
        for name, count, width, height in (("full", 7, 648, 489), ("small", 4, 97, 61)):
            folder = os.path.join(tmp, name)
            subprocess.run([gen_frames, "--count", str(count), "--width", str(width),
                            "--height", str(height), "--seed", str(count), "--out", folder],
                           check=True)
            sets[name] = sorted(os.path.join(folder, n) for n in os.listdir(folder))
        sets["odd header"] = write_odd_frames(tmp, 3, 40, 30)

        for name, paths in sets.items():
            for method in ("median", "average"):
                out = os.path.join(tmp, f"flat_{name.replace(' ', '_')}_{method}.fit")
                problems = check_flat(skyflat, paths, method, out)
                print(f"{name} frames ({len(paths)}), {method}:", "ok" if not problems else "FAILED")
                for p in problems:
                    print("   ", p)
                failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
