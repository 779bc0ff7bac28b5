#!/usr/bin/python3
"""End to end: the sky flat options of `make --any-frame` (calibration
frames, source masks) and `info --any-frame --mask-sources`, on frames that
astropy writes here, against a reference in numpy, scipy and astropy.

    sky_flat_test.py SKYFLAT
"""
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
from astropy.io import fits
from astropy.stats import sigma_clip
from scipy import ndimage

SKYFLAT = sys.argv[1]
warnings.filterwarnings("ignore", message="Input data contains invalid values")
np.seterr(invalid="ignore")
WIDTH, HEIGHT = 61, 47
STAR = (20, 30)  # (y, x) of a star that stays put in every frame
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run([SKYFLAT, *map(str, args)], capture_output=True, text=True, timeout=120)


def sky_frames(count, seed):
    """Vignetted sky at varying levels with dithered stars, one star that
    does not move, and a few missing pixels; uint16 + BZERO values."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    vignette = 1 - 0.3 * (((x - WIDTH / 2) / WIDTH) ** 2 + ((y - HEIGHT / 2) / HEIGHT) ** 2)
    frames = []
    for k in range(count):
        f = (1000 + 150 * k) * vignette + rng.normal(0, 8, (HEIGHT, WIDTH))
        for sy, sx, peak in [(rng.integers(3, HEIGHT - 3), rng.integers(3, WIDTH - 3), rng.uniform(300, 3000))
                             for _ in range(6)] + [(STAR[0], STAR[1], 2000)]:
            f += peak * np.exp(-((x - sx) ** 2 + (y - sy) ** 2) / (2 * 1.3 ** 2))
        frames.append(np.round(f))
    return frames


def write_uint16(path, values, exptime=None):
    hdu = fits.PrimaryHDU(values.astype(np.float64))
    hdu.scale("int16", bzero=32768)
    if exptime is not None:
        hdu.header["EXPTIME"] = exptime
    hdu.writeto(path, overwrite=True)


def write_real(path, values, exptime=None):
    hdu = fits.PrimaryHDU(values.astype(np.float32))
    if exptime is not None:
        hdu.header["EXPTIME"] = exptime
    hdu.writeto(path, overwrite=True)


def reference_mask(f, k_sigma, min_pixels, grow):
    """The mask as the README defines it, in scipy."""
    kept = sigma_clip(f[np.isfinite(f)], sigma=3, maxiters=10, cenfunc="median", stdfunc="std")
    survivors = kept.compressed()
    background, sigma = np.median(survivors), np.std(survivors)
    above = np.nan_to_num(f, nan=-np.inf) > background + k_sigma * sigma
    labels, n = ndimage.label(above, structure=np.ones((3, 3)))
    sizes = ndimage.sum(above, labels, index=np.arange(1, n + 1))
    sources = np.isin(labels, 1 + np.flatnonzero(sizes >= min_pixels))
    r = grow
    dy, dx = np.mgrid[-r:r + 1, -r:r + 1]
    disk = dx ** 2 + dy ** 2 <= r * r
    mask = ndimage.binary_dilation(sources, structure=disk) if r > 0 else sources
    return mask, background, sigma


def reference_flat(frames, masks, method=np.median, faintest=False):
    """Levels over unmasked values, scaled to their mean; masked values
    left out except where no frame has one left, where all are kept, or
    with `faintest` only the least once scaled. The median of an even
    number of values is the mean of the middle two."""
    levels = [np.mean(f[np.isfinite(f) & ~m]) for f, m in zip(frames, masks)]
    mean_level = np.mean(levels)
    scaled = np.array([f * (mean_level / l) for f, l in zip(frames, levels)])
    masked = np.array(masks)
    free = (~masked & np.isfinite(scaled)).any(axis=0)
    everywhere = scaled
    if faintest:
        least = np.nanmin(scaled, axis=0)
        everywhere = np.where(scaled == least[None], scaled, np.nan)
    use = np.where(free[None], np.where(masked, np.nan, scaled), everywhere)
    s = np.sort(use, axis=0)  # NaN last
    n = np.isfinite(use).sum(axis=0)
    if method is np.median:
        upper = np.take_along_axis(s, (n // 2)[None], axis=0)[0]
        lower = np.take_along_axis(s, np.maximum(n // 2 - 1, 0)[None], axis=0)[0]
        result = np.where(n % 2 == 0, (lower + upper) / 2, upper)
    else:
        result = np.nanmean(use, axis=0)
    return np.maximum(result + 1, 1), int((~free & np.isfinite(scaled).any(axis=0)).sum())


def same_flat(got, want, what):
    close = np.abs(got - want.astype(np.float32)) <= np.abs(want) * 2.0 ** -22
    check(close.all(), f"{what}: {np.count_nonzero(~close)} pixels differ, worst "
          f"{np.max(np.abs(got - want)) if got.shape == want.shape else 'shape'}")


def masked_flats(tmp):
    frames = sky_frames(25, 1)  # many frames: the bands grow thin before the whole frames stop fitting
    names = []
    for k, f in enumerate(frames):
        names.append(os.path.join(tmp, f"sky{k}.fits"))
        write_uint16(names[-1], f)
    rule = (2.5, 5, 2)
    masks = [reference_mask(f, *rule)[0] for f in frames]
    want, everywhere = reference_flat(frames, masks)
    check(everywhere > 0, "the fixture has pixels masked in every frame")
    maskdir = os.path.join(tmp, "masks")
    os.mkdir(maskdir)
    flats, bands = {}, {}
    for memory in ["1G", "120K"]:  # whole frames in one band, and bands of a few rows
        out = os.path.join(tmp, f"masked_{memory}.fits")
        r = run("make", "--any-frame", "--mask-sources", "--mask-sigma", rule[0], "--mask-grow", rule[2],
                "--memory", memory, "--save-masks", maskdir, "--output", out, *names)
        check(r.returncode == 0, f"masked make --memory {memory}: {r.stderr}")
        if r.returncode != 0:
            return
        check(f"{everywhere} pixels masked in every frame" in r.stdout,
              f"count of pixels masked everywhere reported ({everywhere}): {r.stdout!r}")
        bands[memory] = int(r.stderr.split(" bands")[0].split()[-1])
        flats[memory] = fits.getdata(out)
        same_flat(flats[memory], want, f"masked median, --memory {memory}")
        history = "".join(str(h) for h in fits.getheader(out)["HISTORY"])
        check("sources masked above 2.5 sigma" in history, f"HISTORY says the mask: {history}")
    check(bands["120K"] > bands["1G"], f"bands: {bands}")
    check(np.array_equal(flats["1G"], flats["120K"]), "masked flats of two band heights are identical")
    for k, f in enumerate(frames):
        saved = fits.getdata(os.path.join(maskdir, f"sky{k}.mask.fits"))
        check(saved.dtype == np.uint8 and np.array_equal(saved.astype(bool), masks[k]), f"saved mask {k}")
    for path in [os.path.join(maskdir, "sky0.mask.fits"), os.path.join(tmp, "masked_1G.fits")]:
        r = subprocess.run(["fitsverify", "-q", path], capture_output=True, text=True)
        check(r.returncode == 0, f"fitsverify {path}: {r.stdout}")
    # The star that never moves is masked in every frame: it keeps the
    # median of all its values, as without masks.
    levels = [np.mean(f[~m]) for f, m in zip(frames, masks)]
    scaled_star = np.sort([f[STAR] * np.mean(levels) / l for f, l in zip(frames, levels)])
    middle = len(frames) // 2
    star = (scaled_star[middle] if len(frames) % 2 else (scaled_star[middle - 1] + scaled_star[middle]) / 2) + 1
    check(abs(flats["1G"][STAR] - star) <= star * 2.0 ** -22, f"star pixel {flats['1G'][STAR]} vs {star}")
    # --masked-everywhere faintest keeps only the least of such a pixel's
    # scaled values (the star's is the faintest of its frames).
    out = os.path.join(tmp, "masked_faintest.fits")
    r = run("make", "--any-frame", "--mask-sources", "--mask-sigma", rule[0], "--mask-grow", rule[2],
            "--masked-everywhere", "faintest", "--output", out, *names)
    check(r.returncode == 0 and f"{everywhere} pixels masked in every frame, taken from the frame where they are "
          "faintest" in r.stdout, f"masked make, faintest: {r.returncode} {r.stdout!r} {r.stderr!r}")
    if r.returncode == 0:
        got = fits.getdata(out)
        same_flat(got, reference_flat(frames, masks, faintest=True)[0], "masked median, faintest")
        check(abs(got[STAR] - (scaled_star[0] + 1)) <= scaled_star[0] * 2.0 ** -22, f"faintest star {got[STAR]}")
        history = "".join(str(h) for h in fits.getheader(out)["HISTORY"])
        check("masked everywhere: faintest" in history, f"HISTORY says the rule: {history}")
    # The average too.
    out = os.path.join(tmp, "masked_average.fits")
    r = run("make", "--any-frame", "--quiet", "--average", "--mask-sources", "--mask-sigma", rule[0],
            "--mask-grow", rule[2], "--output", out, *names)
    check(r.returncode == 0, f"masked average: {r.stderr}")
    if r.returncode == 0:
        same_flat(fits.getdata(out), reference_flat(frames, masks, np.mean)[0], "masked average")
    # info reports the frame's sky, and warns when most of it is masked.
    r = run("info", "--any-frame", "--json", "--mask-sources", "--mask-sigma", rule[0], "--mask-grow", rule[2], names[0])
    import json
    facts = json.loads(r.stdout)[0] if r.returncode == 0 else {}
    mask, background, sigma = reference_mask(frames[0], *rule)
    check(abs(facts.get("background", 0) - background) < 1e-3 and abs(facts.get("sigma", 0) - sigma) < 1e-3
          and facts.get("masked_fraction") == mask.mean(), f"info --mask-sources: {facts} vs {background} {sigma} {mask.mean()}")
    check("warning" not in r.stderr, "no warning on a sky frame")
    nebula = frames[0].copy()
    for dy in range(3):  # a dense cluster of 3 x 3 stars: grown, they cover the frame
        for dx in range(3):
            nebula[1 + dy::5, 1 + dx::5] += 5000
    write_uint16(os.path.join(tmp, "nebula.fits"), nebula)
    r = run("info", "--any-frame", "--mask-sources", os.path.join(tmp, "nebula.fits"))
    check(r.returncode == 0 and "of the frame is masked; a frame full of nebula is not a sky frame" in r.stderr,
          f"info warns of a frame mostly masked: {r.stderr}")


def calibration(tmp):
    rng = np.random.default_rng(7)
    bias = 300 + rng.normal(0, 3, (HEIGHT, WIDTH))
    dark = 20 + rng.normal(0, 2, (HEIGHT, WIDTH))
    frames = sky_frames(3, 2)
    times = [30, 60, 120]
    names = []
    for k, (f, t) in enumerate(zip(frames, times)):
        names.append(os.path.join(tmp, f"light{k}.fits"))
        write_uint16(names[-1], f + bias + dark * t / 60, exptime=t)
    write_real(os.path.join(tmp, "bias.fits"), bias)
    write_real(os.path.join(tmp, "dark.fits"), dark, exptime=60)
    bias32 = bias.astype(np.float32).astype(np.float64)
    dark32 = dark.astype(np.float32).astype(np.float64)
    raw = [fits.getdata(n).astype(np.float64) for n in names]
    for scaled in [False, True]:
        out = os.path.join(tmp, f"calibrated_{scaled}.fits")
        extra = ["--scale-dark"] if scaled else []
        r = run("make", "--any-frame", "--quiet", "--bias", os.path.join(tmp, "bias.fits"), "--dark",
                os.path.join(tmp, "dark.fits"), *extra, "--output", out, *names)
        check(r.returncode == 0, f"calibrated make: {r.stderr}")
        if r.returncode != 0:
            continue
        factors = [t / 60 if scaled else 1 for t in times]
        # Levels are measured on the calibrated values as 32-bit reals.
        cal = [(f - bias32 - dark32 * c) for f, c in zip(raw, factors)]
        levels = [np.mean(c.astype(np.float32).astype(np.float64)) for c in cal]
        want = np.maximum(np.sort([c * np.mean(levels) / l for c, l in zip(cal, levels)], axis=0)[1] + 1, 1)
        got = fits.getdata(out)
        check(np.allclose(got, want, rtol=1e-6), f"calibrated flat (scale-dark {scaled}): worst "
              f"{np.max(np.abs(got / want - 1))}")
        history = "".join(str(h) for h in fits.getheader(out)["HISTORY"])
        check("bias.fits" in history and "dark.fits" in history, f"HISTORY names the calibration frames: {history}")


def rejection(tmp):
    frames = sky_frames(9, 4)
    names = []
    for k, f in enumerate(frames):
        names.append(os.path.join(tmp, f"rej{k}.fits"))
        write_uint16(names[-1], f)
    levels = [np.mean(f) for f in frames]
    scaled = np.array([f * np.mean(levels) / l for f, l in zip(frames, levels)])
    s = np.sort(scaled, axis=0)
    cases = [
        (["--reject", "minmax:1,2", "--median"], np.maximum(s[1:-2][3] + 1, 1)),
        (["--reject=minmax:0,3", "--average"], np.maximum(s[:-3].mean(axis=0) + 1, 1)),
        (["--sigma-clip", "3,1.5", "--average"],
         np.maximum(sigma_clip(scaled, sigma_lower=3, sigma_upper=1.5, maxiters=10, cenfunc="median", stdfunc="std",
                               axis=0).mean(axis=0).filled(np.nan) + 1, 1)),
    ]
    for extra, want in cases:
        out = os.path.join(tmp, "rejected.fits")
        r = run("make", "--any-frame", "--quiet", *extra, "--output", out, *names)
        check(r.returncode == 0, f"{extra}: {r.stderr}")
        if r.returncode == 0:
            same_flat(fits.getdata(out), want, " ".join(extra))
    history = "".join(str(h) for h in fits.getheader(out)["HISTORY"])
    check("sigma clip 3,1.5" in history, f"HISTORY of an asymmetric clip: {history}")


def apply(tmp):
    """Lights made from a known flat, divided by it, give back their sky."""
    rng = np.random.default_rng(9)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    flat = (1 - 0.2 * ((x - 30) ** 2 + (y - 20) ** 2) / 900) * rng.uniform(0.97, 1.03, (HEIGHT, WIDTH))
    flat[3, 4] = 0
    flat[5, 6] = -1
    flat[7, 8] = np.nan
    flat = flat.astype(np.float32).astype(np.float64)
    valid = np.sort(flat[np.isfinite(flat)])
    median = valid[len(valid) // 2]  # the program's median: the upper middle
    bias = np.round(300 + rng.normal(0, 3, (HEIGHT, WIDTH))).astype(np.float32).astype(np.float64)
    dark = np.round(20 + rng.normal(0, 2, (HEIGHT, WIDTH))).astype(np.float32).astype(np.float64)
    indir, outdir = os.path.join(tmp, "lights"), os.path.join(tmp, "corrected")
    os.mkdir(indir)
    os.mkdir(outdir)
    write_real(os.path.join(tmp, "flat.fits"), flat)
    write_real(os.path.join(tmp, "abias.fits"), bias)
    write_real(os.path.join(tmp, "adark.fits"), dark, exptime=100)
    skies, names = [], []
    for k, t in enumerate([50, 200]):
        sky = np.round(rng.uniform(500, 2000, (HEIGHT, WIDTH)))
        light = np.nan_to_num(sky * flat / median) + bias + dark * t / 100
        names.append(os.path.join(indir, f"light{k}.fits"))
        write_real(names[-1], light, exptime=t)
        skies.append((sky, fits.getdata(names[-1]).astype(np.float64)))
    before = [open(n, "rb").read() for n in names]
    outs = {}
    for memory in ["1G", "800K"]:  # one band, and bands of fewer rows than the frame
        r = run("apply", "--flat", os.path.join(tmp, "flat.fits"), "--bias", os.path.join(tmp, "abias.fits"),
                "--dark", os.path.join(tmp, "adark.fits"), "--scale-dark", "--memory", memory, "--output-dir", outdir,
                *names)
        check(r.returncode == 0 and "3 pixels of" in r.stdout, f"apply --memory {memory}: {r.returncode} {r.stdout} {r.stderr}")
        outs[memory] = [fits.getdata(os.path.join(outdir, f"light{k}.fits")) for k in range(2)]
    check(all(np.array_equal(a, b, equal_nan=True) for a, b in zip(outs["1G"], outs["800K"])),
          "apply gives the same bits in any band height")
    bad = ~(flat > 0)
    for k, (sky, light) in enumerate(skies):
        got = outs["1G"][k]
        want = (light - bias - dark * [50, 200][k] / 100) / (flat / median)
        check(np.isnan(got[bad]).all() and np.isfinite(got[~bad]).all(), f"light {k}: NaN exactly where the flat is bad")
        check(np.allclose(got[~bad], want[~bad], rtol=2.0 ** -23, atol=0) or
              np.max(np.abs(got[~bad] - want[~bad].astype(np.float32))) == 0, f"light {k}: the formula")
        check(np.max(np.abs(got[~bad] / sky[~bad] - 1)) < 1e-6, f"light {k}: the sky back, worst "
              f"{np.max(np.abs(got[~bad] / sky[~bad] - 1))}")
        header = fits.getheader(os.path.join(outdir, f"light{k}.fits"))
        check(header["BITPIX"] == -32 and header["EXPTIME"] == [50, 200][k] and "flat.fits" in str(header["HISTORY"]),
              f"light {k}: header {header!r}")
    check([open(n, "rb").read() for n in names] == before, "the lights are untouched")
    r = subprocess.run(["fitsverify", "-q", os.path.join(outdir, "light0.fits")], capture_output=True, text=True)
    check(r.returncode == 0, f"fitsverify: {r.stdout}")
    # Refusals: status 1, nothing written.
    empty = os.path.join(tmp, "empty_out")
    os.mkdir(empty)
    small = os.path.join(tmp, "small_flat.fits")
    write_real(small, np.ones((HEIGHT, WIDTH - 1)))
    cases = [
        (["--flat", os.path.join(tmp, "nothere.fits"), "--output-dir", empty], "nothere.fits"),
        (["--flat", small, "--output-dir", empty], "small_flat.fits"),
        (["--flat", os.path.join(tmp, "flat.fits"), "--bias", small, "--output-dir", empty], "small_flat.fits"),
        (["--flat", os.path.join(tmp, "flat.fits"), "--dark", os.path.join(tmp, "dark_no_exptime.fits"),
          "--scale-dark", "--output-dir", empty], "has no EXPTIME"),
        (["--flat", os.path.join(tmp, "flat.fits"), "--output-dir", indir], "would be overwritten"),
        (["--flat", os.path.join(tmp, "flat.fits"), "--output-dir", os.path.join(tmp, "nodir")], "is not a directory"),
    ]
    write_real(os.path.join(tmp, "dark_no_exptime.fits"), np.zeros((HEIGHT, WIDTH)))
    for extra, message in cases:
        r = run("apply", *extra, *names)
        check(r.returncode == 1 and message in r.stderr, f"apply {extra}: {r.returncode} {r.stderr!r}")
        check(not os.listdir(empty), f"apply {extra}: nothing written")
    check([open(n, "rb").read() for n in names] == before, "the lights are untouched after the refusals")


def bad_inputs(tmp):
    frames = sky_frames(2, 3)
    names = []
    for k, f in enumerate(frames):
        names.append(os.path.join(tmp, f"bad{k}.fits"))
        write_uint16(names[-1], f)
    small = os.path.join(tmp, "small.fits")
    write_real(small, np.zeros((HEIGHT - 1, WIDTH)), exptime=10)
    nodark = os.path.join(tmp, "dark_no_exptime.fits")
    write_real(nodark, np.zeros((HEIGHT, WIDTH)))
    timed = os.path.join(tmp, "dark_timed.fits")
    write_real(timed, np.zeros((HEIGHT, WIDTH)), exptime=60)
    missing = os.path.join(tmp, "no_such.fits")
    maskdir = os.path.join(tmp, "badmasks")
    os.mkdir(maskdir)
    cases = [
        (["--bias", missing], "no_such.fits"),
        (["--dark", missing], "no_such.fits"),
        (["--bias", small], "small.fits"),  # and the frame it differs from
        (["--dark", nodark, "--scale-dark"], "dark_no_exptime.fits: has no EXPTIME"),
        (["--dark", timed, "--scale-dark"], "bad0.fits: has no EXPTIME"),
        (["--mask-sources", "--mask-sigma", "0"], "--mask-sigma needs"),
        (["--mask-sources", "--mask-sigma", "-2"], "--mask-sigma needs"),
        (["--mask-sources", "--mask-sigma"], "--mask-sigma needs"),
        (["--mask-sources", "--mask-min-pixels", "0"], "--mask-min-pixels needs"),
        (["--mask-sources", "--mask-grow", "-1"], "--mask-grow needs"),
        (["--mask-sources", "--mask-box", "-8"], "--mask-box needs"),
        (["--mask-sources", "--masked-everywhere", "brightest"], "--masked-everywhere needs unmasked or faintest"),
        (["--mask-sources", "--save-masks", missing], "is not a directory"),
        (["--mask-sources", "--memory", "20K"], "give at least --memory"),
        (["--sigma-clip", "0,3"], "--sigma-clip needs KLOW,KHIGH"),
        (["--sigma-clip", "3,-1"], "--sigma-clip needs KLOW,KHIGH"),
        (["--reject", "minmax:1"], "--reject needs minmax:L,H"),
        (["--reject", "max:1,1"], "--reject needs minmax:L,H"),
    ]
    out = os.path.join(tmp, "never.fits")
    for extra, message in cases:
        r = run("make", "--any-frame", "--quiet", "--save-masks", maskdir, "--mask-sources", *extra, "--output", out,
                *names) if "--save-masks" not in extra else run("make", "--any-frame", "--quiet", *extra, "--output",
                                                                out, *names)
        check(r.returncode == 1 and message in r.stderr, f"{extra}: status {r.returncode}, {r.stderr!r}")
        check(not os.path.exists(out) and not os.listdir(maskdir), f"{extra}: nothing written")
    for extra, message in [(["--scale-dark"], "--scale-dark needs --dark"),
                           (["--save-masks", maskdir], "--save-masks needs --mask-sources"),
                           (["--masked-everywhere", "faintest"], "--masked-everywhere needs --mask-sources")]:
        r = run("make", "--any-frame", "--quiet", *extra, "--output", out, *names)
        check(r.returncode == 1 and message in r.stderr and not os.path.exists(out), f"{extra}: {r.stderr!r}")
    r = run("make", "--any-frame", "--quiet", "--bias", small, "--output", out, *names)
    check("bad0.fits" in r.stderr and "small.fits" in r.stderr, f"size mismatch names both files: {r.stderr!r}")
    r = run("info", "--any-frame", "--mask-sources", "--mask-sigma", "0", names[0])
    check(r.returncode == 1 and "--mask-sigma needs" in r.stderr, f"info --mask-sigma 0: {r.stderr!r}")


with tempfile.TemporaryDirectory() as tmp:
    masked_flats(tmp)
    calibration(tmp)
    rejection(tmp)
    apply(tmp)
    bad_inputs(tmp)
print("FAILED" if failures else "ok", len(failures))
sys.exit(1 if failures else 0)
