#!/usr/bin/python3
"""Synthetic dithered sky frames with a known true flat, for bench/quality.

    sky_frames.py --out DIR [--count 25] [--size 1024x768] [--seed 1]
                  [--small 648x489]

What it draws (all in electrons, gain 1):
- the true flat: vignetting (1 - 0.22 r^2, r = 1 at the corners) times a
  pixel response (1 + 1 % Gaussian per pixel) times six dust donuts
  (rings 9 to 24 pixels across that absorb 4 to 12 %, their centre half
  as much), normalised to a median of 1;
- the sky: one scene of stars and galaxies on a canvas larger than the
  frame, of which each frame sees a crop shifted by a random dither of up
  to 40 pixels in x and y. Stars: 2500 on the canvas, Gaussian PSF
  (sigma 1.4 pixels), total fluxes from a power law N(>F) ~ F^-1 (star
  counts at high galactic latitude) between 300 and 3 000 000 electrons,
  so most are at the noise and a few dozen stand far above it (the
  brightest peaking some 15 000 electrons above the sky). Galaxies: 5 exponential
  discs, scale lengths 5 to 14 pixels, axis ratio 0.3 to 1, total fluxes
  2e5 to 1.5e6 electrons;
- a sky level that differs from frame to frame (1500 to 3000 electrons)
  with a mild linear gradient (up to 4 % across the frame, random
  direction);
- photon noise (Poisson on (sky + scene) x flat) and read noise (5 e).
Written as uint16 with BZERO 32768 (clipped to 0..65535), the set the
flat is measured on: DIR/sky_NNN.fits; the same frames without any star or
galaxy (the floor a star-free median reaches): DIR/clean_NNN.fits; the
central crop of the small size as BITPIX -32 (the default mode's frames):
DIR/small_NNN.fit and DIR/small_clean_NNN.fit; and the truth:
DIR/truth.fits and DIR/small_truth.fits.
"""
import argparse
import os

import numpy as np
from astropy.io import fits

DITHER = 40


def true_flat(width, height, rng):
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    r2 = ((x - width / 2) ** 2 + (y - height / 2) ** 2) / ((width / 2) ** 2 + (height / 2) ** 2)
    flat = (1 - 0.22 * r2) * (1 + 0.01 * rng.standard_normal((height, width)))
    for _ in range(6):
        cx, cy = rng.uniform(40, width - 40), rng.uniform(40, height - 40)
        outer = rng.uniform(4.5, 12)
        depth = rng.uniform(0.04, 0.12)
        d = np.hypot(x - cx, y - cy)
        ring = np.exp(-((d - 0.7 * outer) / (0.25 * outer)) ** 2)
        centre = 0.5 * np.exp(-(d / (0.4 * outer)) ** 2)
        flat *= 1 - depth * np.clip(ring + centre, 0, 1)
    return flat / np.median(flat)


def scene(width, height, rng):
    """Stars and galaxies on a canvas DITHER pixels larger on every side."""
    cw, ch = width + 2 * DITHER, height + 2 * DITHER
    canvas = np.zeros((ch, cw))
    sigma = 1.4
    # N(>F) ~ F^-1 between 300 and 3e6: inverse of the truncated power law.
    lo, hi, a = 300.0, 3e6, 1.0
    u = rng.uniform(0, 1, 2500)
    flux = (lo ** -a - u * (lo ** -a - hi ** -a)) ** (-1 / a)
    half = 8
    yy, xx = np.mgrid[-half:half + 1, -half:half + 1]
    for f in flux:
        cx, cy = rng.uniform(half, cw - half - 1), rng.uniform(half, ch - half - 1)
        ix, iy = int(cx), int(cy)
        stamp = np.exp(-((xx - (cx - ix)) ** 2 + (yy - (cy - iy)) ** 2) / (2 * sigma ** 2))
        canvas[iy - half:iy + half + 1, ix - half:ix + half + 1] += f * stamp / stamp.sum()
    y, x = np.mgrid[0:ch, 0:cw].astype(np.float64)
    for _ in range(5):
        cx, cy = rng.uniform(60, cw - 60), rng.uniform(60, ch - 60)
        h, q, angle = rng.uniform(5, 14), rng.uniform(0.3, 1), rng.uniform(0, np.pi)
        dx, dy = x - cx, y - cy
        u_ = dx * np.cos(angle) + dy * np.sin(angle)
        v_ = (-dx * np.sin(angle) + dy * np.cos(angle)) / q
        profile = np.exp(-np.hypot(u_, v_) / h)
        canvas += rng.uniform(2e5, 1.5e6) * profile / profile.sum()
    return canvas


def frames(width, height, count, seed):
    """Yields (k, frame with sources, frame without) in electrons."""
    rng = np.random.default_rng(seed)
    flat = true_flat(width, height, rng)
    sources = scene(width, height, rng)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    yield flat
    for k in range(count):
        sky = rng.uniform(1500, 3000)
        angle = rng.uniform(0, 2 * np.pi)
        slope = rng.uniform(0, 0.04) * sky
        background = sky + slope * (np.cos(angle) * (x / width - 0.5) + np.sin(angle) * (y / height - 0.5))
        dx, dy = rng.integers(0, 2 * DITHER + 1, 2)
        crop = sources[dy:dy + height, dx:dx + width]
        read = rng.normal(0, 5, (height, width))
        with_sources = rng.poisson((background + crop) * flat) + read
        clean = rng.poisson(background * flat) + rng.normal(0, 5, (height, width))
        yield k, with_sources, clean


def write_uint16(path, values):
    data = np.clip(np.round(values), 0, 65535).astype(np.uint16)
    hdu = fits.PrimaryHDU(data)  # astropy writes BITPIX 16 with BZERO 32768
    hdu.header["EXPTIME"] = 60.0
    hdu.writeto(path, overwrite=True)


def write_real(path, values):
    fits.PrimaryHDU(values.astype(np.float32)).writeto(path, overwrite=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=25)
    ap.add_argument("--size", default="1024x768")
    ap.add_argument("--small", default="648x489")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    width, height = map(int, args.size.split("x"))
    sw, sh = map(int, args.small.split("x"))
    x0, y0 = (width - sw) // 2, (height - sh) // 2
    os.makedirs(args.out, exist_ok=True)
    made = frames(width, height, args.count, args.seed)
    flat = next(made)
    write_real(os.path.join(args.out, "truth.fits"), flat)
    write_real(os.path.join(args.out, "small_truth.fits"), flat[y0:y0 + sh, x0:x0 + sw])
    for k, with_sources, clean in made:
        write_uint16(os.path.join(args.out, f"sky_{k:03d}.fits"), with_sources)
        write_uint16(os.path.join(args.out, f"clean_{k:03d}.fits"), clean)
        write_real(os.path.join(args.out, f"small_{k:03d}.fit"), np.clip(np.round(with_sources[y0:y0 + sh, x0:x0 + sw]), 0, 65535))
        write_real(os.path.join(args.out, f"small_clean_{k:03d}.fit"), np.clip(np.round(clean[y0:y0 + sh, x0:x0 + sw]), 0, 65535))


if __name__ == "__main__":
    main()
