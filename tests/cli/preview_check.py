#!/usr/bin/python3
"""End to end: `skyflat preview` writes the picture the image window draws,
and `skyflat info` reports the band it was drawn with."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from astropy.io import fits


def read_grey_png(path):
    """Pixels of an 8-bit greyscale, non-interlaced PNG, as a numpy array."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 0, 0), f"not 8-bit grey: {header}"
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for x in range(width):
            a = cur[x - 1] if x else 0
            b, c = prev[x], (prev[x - 1] if x else 0)
            if kind == 1:
                cur[x] = (cur[x] + a) & 255
            elif kind == 2:
                cur[x] = (cur[x] + b) & 255
            elif kind == 3:
                cur[x] = (cur[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[x] = (cur[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(cur))
        prev = cur
    return np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, width)


def grey(values, low, span):
    return np.clip(np.floor((values - low) / span * 256 + 0.5), 0, 255).astype(np.uint8)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def main():
    skyflat, gen_frames = sys.argv[1], sys.argv[2]
    failures = []

    def check(ok, what):
        print(("ok      " if ok else "FAILED  ") + what)
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        # The worked example: band 96 + 8, so 99, 100, 101 and 110 draw as
        # 96, 128, 160 and 255, and 90 as 0.
        values = [0, 300] + [100] * 500 + [99] * 200 + [101] * 200 + [90] * 50 + [110] * 50
        example = np.array(values, dtype=">f4").reshape(2, 501)
        example_fit = os.path.join(tmp, "example.fit")
        fits.PrimaryHDU(example).writeto(example_fit)
        out = os.path.join(tmp, "example.png")
        r = run(skyflat, "preview", example_fit, "--output", out)
        check(r.returncode == 0, f"preview of the worked example exits 0 ({r.stderr.strip()})")
        png = read_grey_png(out)
        check(png.shape == (2, 501), f"PNG is 501 x 2 ({png.shape[1]} x {png.shape[0]})")
        # Row 0 starts 0, 300, 100, ...; the 99s start at pixel 502 (row 1, x 1).
        check([png[0, 0], png[0, 1], png[0, 2], png[1, 1]] == [0, 255, 128, 96],
              "first pixels 0, 300, 100 and a 99 give 0, 255, 128, 96")
        check(np.array_equal(png, grey(example.astype(np.float64), 96, 8)),
              "every pixel is the window's level for 96 + 8")
        r = run(skyflat, "info", "--json", example_fit)
        facts = json.loads(r.stdout)[0]
        check((facts["display_low"], facts["display_range"]) == (96, 8),
              f"info reports display_low 96 and display_range 8 ({facts})")
        # Its 0 is four zero bytes: the band starts from exactly 0.
        check(facts["pixel_min"] == 0 and facts["pixel_max"] == 300,
              f"info reports pixel_min 0 and pixel_max 300 ({facts})")

        # A generated full-size frame: the PNG is the frame's size and its
        # levels follow the band info reports.
        subprocess.run([gen_frames, "--count", "1", "--seed", "4", "--out", tmp], check=True)
        frame = os.path.join(tmp, "frame_000.fit")
        out = os.path.join(tmp, "frame.png")
        r = run(skyflat, "preview", frame, "--output", out)
        check(r.returncode == 0, "preview of a 648 x 489 frame exits 0")
        png = read_grey_png(out)
        facts = json.loads(run(skyflat, "info", "--json", frame).stdout)[0]
        want = grey(fits.getdata(frame).astype(np.float64), facts["display_low"], facts["display_range"])
        check(png.shape == (489, 648), "PNG is 648 x 489")
        check(np.array_equal(png, want), "every pixel follows the band info reports")
        check(0 < np.median(png) < 255, f"the sky is grey, not black or white ({np.median(png)})")

        # A rejected frame: `FILE: reason`, exit 1, no picture.
        bad = os.path.join(tmp, "bad.fit")
        fits.PrimaryHDU(np.zeros((4, 4), dtype=">i2")).writeto(bad)
        out = os.path.join(tmp, "bad.png")
        r = run(skyflat, "preview", bad, "--output", out)
        check(r.returncode == 1 and r.stderr.startswith(bad + ": ") and not os.path.exists(out),
              f"a 16-bit frame is refused with exit 1 and '{r.stderr.strip()}'")
        r = run(skyflat, "preview", example_fit)
        check(r.returncode == 2, "no --output is a usage error")

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
