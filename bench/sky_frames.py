#!/usr/bin/python3
"""Synthetic dithered sky frames with a known true flat, for bench/quality.

    sky_frames.py --out DIR [--count 25] [--size 1024x768] [--seed 1]
                  [--small 648x489] [--scene bright|dense|sparse] [--sky-only]
                  [--calibrate]

What it draws (all in electrons, gain 1), in every scene:
- the true flat: vignetting (1 - 0.22 r^2, r = 1 at the corners) times a
  pixel response (1 + 1 % Gaussian per pixel) times six dust donuts
  (rings 9 to 24 pixels across that absorb 4 to 12 %, their centre half
  as much), normalised to a median of 1; the same flat for every scene;
- the sky: one scene of stars and galaxies on a canvas larger than the
  frame, of which each frame sees a crop shifted by its dither; a sky
  level that differs from frame to frame with a mild linear gradient (up
  to 4 % across the frame, random direction);
- photon noise (Poisson on (sky + scene) x flat) and read noise (5 e).

--scene dense (the default), a rich field seen through a small dither:
- stars: 10 000 per megapixel of canvas (a field at low galactic
  latitude), total fluxes from N(>F) ~ F^-0.75 (star counts rising 0.3 dex
  a magnitude) between 300 and 1 000 000 electrons, so most are at the
  noise and a few dozen peak far above the sky; the PSF is a Moffat
  profile (FWHM 3.2 pixels, beta 2.5, so bright stars have broad wings)
  with 2 % of the light in a halo (Moffat, FWHM 20 pixels, beta 2), as
  scattered light in the optics gives;
- galaxies: 15 per megapixel, exponential discs with scale lengths 1.5
  to 6 pixels (log-uniform), axis ratio 0.3 to 1, central brightness 50 to
  1500 electrons (log-uniform), seen through the same PSF;
- the dither: a new random position within 14 pixels in x and y every
  second frame (as when a guider dithers every other exposure), each
  frame off its position by up to 1 pixel of guiding error;
- the sky: 4000 to 7000 electrons, about 1.4 % noise per pixel.
--scene bright, the dense scene's sky with fewer and brighter stars:
- stars: 2000 per megapixel of canvas, N(>F) ~ F^-1.5 between 100 000 and
  1 000 000 electrons (peaks from about 1.5 times the sky to saturation),
  through the same FWHM of 3.2 pixels but a nearly Gaussian profile
  (Moffat beta 10, no halo), so each star is bright but small;
- galaxies: 5 per megapixel, as in the dense scene;
- the dither: a new random position within 40 pixels in x and y for every
  frame.
  Its numbers were chosen by --calibrate to give the plain median about
  the errors measured on the frames that set the masked median's figures
  (a plain median about 4, 1.4 and 1.2 x the floor's RMS at 5, 9 and 25
  frames): it gives 3.5, 1.5 and 1.35 x.
--scene sparse, the earlier scene, kinder to a plain median:
- stars: 2500 on the canvas, Gaussian PSF (sigma 1.4 pixels), total
  fluxes from N(>F) ~ F^-1 between 300 and 3 000 000 electrons;
  galaxies: 5 exponential discs, scale lengths 5 to 14 pixels, axis ratio
  0.3 to 1, total fluxes 2e5 to 1.5e6 electrons;
- the dither: a random shift of up to 40 pixels in x and y every frame;
- the sky: 1500 to 3000 electrons (about 2 % noise per pixel).

The dense scene's numbers were chosen by --calibrate, which prints the
error of numpy's plain median of the frames (each scaled by its mean) and
of the same frames without sources at N = 5, 9 and 25: the aim was a plain
median several times the star-free floor at 5 frames, close to it at 25,
and a floor near .008 / .007 / .004. Nothing of skyflat's masking took
part in that choice.

Written as uint16 with BZERO 32768 (clipped to 0..65535), the set the
flat is measured on: DIR/sky_NNN.fits; the same frames without any star or
galaxy (the floor a star-free median reaches): DIR/clean_NNN.fits; the
central crop of the small size as BITPIX -32 (the default mode's frames):
DIR/small_NNN.fit and DIR/small_clean_NNN.fit; and the truth:
DIR/truth.fits and DIR/small_truth.fits. --sky-only writes the truth and
the sky_NNN.fits frames alone (for timing on large frames).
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
    """The sparse scene: stars and galaxies on a canvas DITHER pixels larger
    on every side."""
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


def moffat(radius, fwhm, beta):
    """A Moffat profile of the given FWHM on a square of side 2 radius + 1,
    summing to 1."""
    y, x = np.mgrid[-radius:radius + 1, -radius:radius + 1]
    alpha = fwhm / (2 * np.sqrt(2 ** (1 / beta) - 1))
    p = (1 + (x * x + y * y) / alpha ** 2) ** -beta
    return p / p.sum()


DENSE_LOOK = dict(stars=10000, low=300.0, high=1e6, slope=0.75, galaxies=15, beta=2.5, halo=0.02)
# The bright scene: fewer, brighter stars through a sharp PSF.
BRIGHT_LOOK = dict(stars=2000, low=1e5, high=1e6, slope=1.5, galaxies=5, beta=10, halo=0.0)


def dense_scene(width, height, seed, dither, look=DENSE_LOOK):
    """A rich field: point stars and galaxy discs on a canvas `dither` pixels
    larger on every side, blurred by one PSF."""
    from scipy import signal
    cw, ch = width + 2 * dither, height + 2 * dither
    megapixels = cw * ch / 1e6
    canvas = np.zeros((ch, cw))
    rng = np.random.default_rng([seed, 1])
    n = rng.poisson(look["stars"] * megapixels)
    lo, hi, a = look["low"], look["high"], look["slope"]
    u = rng.uniform(0, 1, n)
    flux = (lo ** -a - u * (lo ** -a - hi ** -a)) ** (-1 / a)
    x, y = rng.uniform(0, cw - 1.001, n), rng.uniform(0, ch - 1.001, n)
    ix, iy = x.astype(int), y.astype(int)
    fx, fy = x - ix, y - iy
    # Each star's flux shared among its four nearest pixels.
    for ox, oy, w in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        np.add.at(canvas, (iy + oy, ix + ox), flux * w)
    rng = np.random.default_rng([seed, 2])
    for _ in range(rng.poisson(look["galaxies"] * megapixels)):
        h = np.exp(rng.uniform(np.log(1.5), np.log(6)))
        q, angle = rng.uniform(0.3, 1), rng.uniform(0, np.pi)
        central = np.exp(rng.uniform(np.log(50), np.log(1500)))
        cx, cy = rng.uniform(0, cw), rng.uniform(0, ch)
        r = int(8 * h) + 1
        x0, x1 = max(0, int(cx) - r), min(cw, int(cx) + r + 1)
        y0, y1 = max(0, int(cy) - r), min(ch, int(cy) + r + 1)
        yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float64)
        dx, dy = xx - cx, yy - cy
        u_ = dx * np.cos(angle) + dy * np.sin(angle)
        v_ = (-dx * np.sin(angle) + dy * np.cos(angle)) / q
        canvas[y0:y1, x0:x1] += central * np.exp(-np.hypot(u_, v_) / h)
    psf = (1 - look["halo"]) * moffat(64, 3.2, look["beta"]) + look["halo"] * moffat(64, 20, 2)
    return np.clip(signal.oaconvolve(canvas, psf / psf.sum(), mode="same"), 0, None)


def sky_background(rng, low, high, x, y):
    """A sky level between low and high with a linear gradient of up to 4 %
    across the frame in a random direction; x and y are the pixels'
    coordinates."""
    height, width = x.shape
    sky = rng.uniform(low, high)
    angle = rng.uniform(0, 2 * np.pi)
    slope = rng.uniform(0, 0.04) * sky
    return sky + slope * (np.cos(angle) * (x / width - 0.5) + np.sin(angle) * (y / height - 0.5))


def sparse_frames(width, height, count, rng):
    """The sparse scene's frames: (background, dither x, dither y, noise
    source) drawn from the one stream, as this scene always has."""
    sources = scene(width, height, rng)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    yield sources
    for _ in range(count):
        background = sky_background(rng, 1500, 3000, x, y)
        dx, dy = rng.integers(0, 2 * DITHER + 1, 2)
        yield background, dx, dy, rng


DENSE_DITHER = 14


def dense_frames(width, height, count, seed):
    """The dense scene's frames, as sparse_frames; the scene, the frames'
    sky and dither and the noise each from a stream of their own."""
    d = DENSE_DITHER
    yield dense_scene(width, height, seed, d)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    rng = np.random.default_rng([seed, 3])
    noise = np.random.default_rng([seed, 4])
    for k in range(count):
        background = sky_background(rng, 4000, 7000, x, y)
        if k % 2 == 0:  # the guider dithers every other frame
            position = rng.integers(1, 2 * d, 2)
        dx, dy = position + rng.integers(-1, 2, 2)
        yield background, dx, dy, noise


def bright_frames(width, height, count, seed):
    """The bright scene's frames: the dense scene's sky and noise, its own
    stars, and a new dither position for every frame."""
    d = DITHER
    yield dense_scene(width, height, seed, d, BRIGHT_LOOK)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    rng = np.random.default_rng([seed, 3])
    noise = np.random.default_rng([seed, 4])
    for _ in range(count):
        background = sky_background(rng, 4000, 7000, x, y)
        dx, dy = rng.integers(0, 2 * d + 1, 2)
        yield background, dx, dy, noise


SCENES = {"dense": dense_frames, "bright": bright_frames}


def frames(width, height, count, seed, scene_name="dense", with_clean=True):
    """Yields the true flat, then (k, frame with sources, frame without or
    None) in electrons."""
    rng = np.random.default_rng(seed)
    flat = true_flat(width, height, rng)
    made = sparse_frames(width, height, count, rng) if scene_name == "sparse" \
        else SCENES[scene_name](width, height, count, seed)
    sources = next(made)
    yield flat
    for k, (background, dx, dy, noise) in enumerate(made):
        crop = sources[dy:dy + height, dx:dx + width]
        read = noise.normal(0, 5, (height, width))
        with_sources = noise.poisson((background + crop) * flat) + read
        clean = noise.poisson(background * flat) + noise.normal(0, 5, (height, width)) if with_clean else None
        yield k, with_sources, clean


def calibrate(width, height, count, seed, scene_name):
    """Prints the error of numpy's plain median (frames scaled by their
    mean) with and without sources at N = 5, 9 and 25."""
    made = frames(width, height, count, seed, scene_name)
    truth = next(made)
    truth = truth / np.median(truth)
    sky, clean = [], []
    for _, with_sources, without in made:
        sky.append(np.clip(np.round(with_sources), 0, 65535))
        clean.append(np.clip(np.round(without), 0, 65535))
    for n in (c for c in (5, 9, 25) if c <= count):
        row = []
        for stack in (clean[:n], sky[:n]):
            m = np.median(np.array([f / f.mean() for f in stack]), axis=0)
            d = np.abs(m / np.median(m) - truth)
            row.append((np.sqrt(np.mean(d ** 2)), np.percentile(d, 99.9)))
        (fr, ft), (mr, mt) = row
        print(f"{n:2d} frames: floor {fr:.4f} / {ft:.3f}, plain median {mr:.4f} / {mt:.3f},"
              f" ratio {mr / fr:.2f} / {mt / ft:.2f}")


def write_uint16(path, values):
    data = np.clip(np.round(values), 0, 65535).astype(np.uint16)
    hdu = fits.PrimaryHDU(data)  # astropy writes BITPIX 16 with BZERO 32768
    hdu.header["EXPTIME"] = 60.0
    hdu.writeto(path, overwrite=True)


def write_real(path, values):
    fits.PrimaryHDU(values.astype(np.float32)).writeto(path, overwrite=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out")
    ap.add_argument("--count", type=int, default=25)
    ap.add_argument("--size", default="1024x768")
    ap.add_argument("--small", default="648x489")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--scene", choices=("dense", "bright", "sparse"), default="dense")
    ap.add_argument("--sky-only", action="store_true", help="write the truth and sky_NNN.fits only")
    ap.add_argument("--calibrate", action="store_true", help="print the plain median's and the floor's error, write nothing")
    args = ap.parse_args()
    width, height = map(int, args.size.split("x"))
    if args.calibrate:
        calibrate(width, height, args.count, args.seed, args.scene)
        return
    if not args.out:
        ap.error("--out is needed")
    sw, sh = map(int, args.small.split("x"))
    x0, y0 = (width - sw) // 2, (height - sh) // 2
    os.makedirs(args.out, exist_ok=True)
    made = frames(width, height, args.count, args.seed, args.scene, with_clean=not args.sky_only)
    flat = next(made)
    write_real(os.path.join(args.out, "truth.fits"), flat)
    if not args.sky_only:
        write_real(os.path.join(args.out, "small_truth.fits"), flat[y0:y0 + sh, x0:x0 + sw])
    for k, with_sources, clean in made:
        write_uint16(os.path.join(args.out, f"sky_{k:03d}.fits"), with_sources)
        if args.sky_only:
            continue
        write_uint16(os.path.join(args.out, f"clean_{k:03d}.fits"), clean)
        write_real(os.path.join(args.out, f"small_{k:03d}.fit"), np.clip(np.round(with_sources[y0:y0 + sh, x0:x0 + sw]), 0, 65535))
        write_real(os.path.join(args.out, f"small_clean_{k:03d}.fit"), np.clip(np.round(clean[y0:y0 + sh, x0:x0 + sw]), 0, 65535))


if __name__ == "__main__":
    main()
