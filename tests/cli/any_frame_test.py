#!/usr/bin/python3
"""End to end: `make`, `info` and `preview` with --any-frame on frames that
astropy writes here, checked against numpy (and astropy's sigma_clip).

    any_frame_test.py SKYFLAT

Every flat must equal the reference, each value within the rounding of
its 64-bit result to a 32-bit real, NaN exactly where no frame has a
value, and pass fitsverify.
"""
import gzip
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

import warnings

import numpy as np
from astropy.io import fits
from astropy.stats import sigma_clip

SKYFLAT = sys.argv[1]
warnings.filterwarnings("ignore", message="Input data contains invalid values")
WIDTH, HEIGHT = 23, 17
EVERYWHERE = (5, 3)  # (y, x) of the pixel missing in every frame
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    return subprocess.run([SKYFLAT, *args], capture_output=True, text=True, timeout=120)


# ---- frames -------------------------------------------------------------

def physical_frames(count, seed, integral, missing=True, low=100.0):
    """count frames of vignetted sky at varying levels; NaN where missing."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    vignette = 1 - 0.3 * (((x - WIDTH / 2) / WIDTH) ** 2 + ((y - HEIGHT / 2) / HEIGHT) ** 2)
    frames = []
    for k in range(count):
        level = low * (1 + 0.4 * k)
        f = level * vignette + rng.normal(0, low * 0.05, (HEIGHT, WIDTH))
        f = np.round(f) if integral else f
        if missing:
            f[rng.random((HEIGHT, WIDTH)) < 0.03] = np.nan
            f[EVERYWHERE] = np.nan
        frames.append(f)
    return frames


def raw_write(path, stored, cards):
    """Header formatted by astropy, the stored values as they are."""
    header = fits.PrimaryHDU(stored).header
    for key, value in cards.items():
        header[key] = value
    with open(path, "wb") as f:
        f.write(header.tostring(padding=True).encode("ascii"))
        data = stored.astype(stored.dtype.newbyteorder(">")).tobytes()
        f.write(data + b"\0" * (-len(data) % 2880))


# (name, numpy type of the stored values, BZERO, BSCALE); None: no keyword.
ENCODINGS = [
    ("uint8", np.uint8, None, None), ("uint8 scaled", np.uint8, 20.0, 2.0),
    ("int16", np.int16, None, None), ("int16 scaled", np.int16, 100.0, 0.5),
    ("uint16", np.uint16, 32768.0, None),
    ("int32", np.int32, None, None), ("int32 scaled", np.int32, 1000.0, 0.25),
    ("uint32", np.uint32, 2147483648.0, None),
    ("int64", np.int64, None, None), ("int64 scaled", np.int64, 5.0, 0.125),
    ("float32", np.float32, None, None), ("float32 scaled", np.float32, 10.0, 2.0),
    ("float64", np.float64, None, None),
]


def write_encoded(path, physical, dtype, bzero, bscale):
    """Writes physical values (exactly representable) with the encoding;
    BLANK for missing integers, NaN for missing reals."""
    zero, scale = bzero or 0.0, bscale or 1.0
    cards = {}
    if np.issubdtype(dtype, np.integer):
        if dtype in (np.uint16, np.uint32):  # astropy's own unsigned convention
            signed = {np.uint16: np.int16, np.uint32: np.int32}[dtype]
            stored = (physical - zero) / scale
            blank = np.iinfo(signed).min
            stored = np.where(np.isnan(stored), blank, stored).astype(signed)
        else:
            stored = (physical - zero) / scale
            blank = np.iinfo(dtype).max if dtype == np.uint8 else np.iinfo(dtype).min
            stored = np.where(np.isnan(stored), blank, stored).astype(dtype)
        cards["BLANK"] = int(blank)
        assert np.all((stored == blank) | ((stored.astype(np.float64) * scale + zero) == physical))
    else:
        stored = ((physical - zero) / scale).astype(dtype)
    if bzero is not None:
        cards["BZERO"] = bzero
    if bscale is not None:
        cards["BSCALE"] = bscale
    raw_write(path, stored, cards)


# ---- the reference --------------------------------------------------------

def reference_flat(frames, method="median", scale="mean", sigma=None):
    stack = np.array(frames, dtype=np.float64)
    valid = [f[np.isfinite(f)] for f in stack]
    if scale == "mean":
        levels = np.array([v.mean() for v in valid])
    elif scale == "median":
        levels = np.array([np.sort(v)[len(v) // 2] for v in valid])
    else:
        levels = np.ones(len(frames))
    factors = levels.mean() / levels
    scaled = stack * factors[:, None, None]
    if sigma is not None:
        clipped = sigma_clip(scaled, sigma=sigma, maxiters=10, cenfunc="median", stdfunc="std",
                             axis=0, masked=True)
        scaled = clipped.filled(np.nan)
    n = np.isfinite(scaled).sum(axis=0)
    if method == "median":
        ordered = np.sort(scaled, axis=0)  # NaN last
        picked = np.take_along_axis(ordered, (n // 2)[None], axis=0)[0]
    else:
        with np.errstate(invalid="ignore"):
            picked = np.nansum(scaled, axis=0) / n
    picked = np.where(n == 0, np.nan, picked)
    return np.where(np.isnan(picked), np.nan, np.maximum(picked + 1, 1))


def check_flat(path, expected, what):
    if not os.path.exists(path):
        check(False, f"{what}: no flat written")
        return
    with fits.open(path) as hdul:
        got = hdul[0].data.astype(np.float64)
        header = hdul[0].header
    want = expected.astype(np.float32).astype(np.float64)
    nan_same = np.array_equal(np.isnan(got), np.isnan(want))
    finite = np.isfinite(want)
    close = np.all(np.abs(got[finite] - want[finite]) <= np.spacing(np.abs(want[finite]).astype(np.float32)))
    worst = np.max(np.abs(got[finite] - want[finite]) / np.abs(want[finite])) if finite.any() else 0
    check(nan_same and close, f"{what}: flat differs from the reference (NaN places equal: {nan_same}, "
                              f"worst relative difference {worst:.3g})")
    verify = subprocess.run(["fitsverify", "-q", "-e", path], capture_output=True, text=True)
    check(verify.returncode == 0 and "OK" in verify.stdout, f"{what}: fitsverify: {verify.stdout.strip()}")
    return header


def make(folder, paths, *options, output="flat.fits"):
    out = os.path.join(folder, output)
    r = run("make", "--any-frame", "--quiet", "-o", out, *options, *paths)
    if r.returncode != 0:
        check(False, f"make {' '.join(options)} failed: {r.stderr.strip()}")
    return out, r


# ---- the tables -----------------------------------------------------------

def test_encodings(folder):
    """Each BITPIX with and without BZERO/BSCALE, BLANK and NaN included."""
    for i, (name, dtype, bzero, bscale) in enumerate(ENCODINGS):
        integral = np.issubdtype(dtype, np.integer)
        frames = physical_frames(4, seed=i, integral=integral)
        if integral and bzero is not None and dtype not in (np.uint16, np.uint32):
            frames = [np.round(f / (bscale or 1)) * (bscale or 1) + bzero for f in frames]
        paths = []
        for k, f in enumerate(frames):
            paths.append(os.path.join(folder, f"enc{i}_{k}.fits"))
            write_encoded(paths[-1], f, dtype, bzero, bscale)
        out, _ = make(folder, paths, output=f"enc{i}.fits")
        check_flat(out, reference_flat(frames), f"encoding {name}")


def test_containers(folder):
    """Extensions, named HDUs, tile compression and gzip (uint16, no gaps)."""
    frames = physical_frames(5, seed=40, integral=True, missing=False, low=20000)
    stored = [f.astype(np.uint16) for f in frames]
    cases = {}
    for k, data in enumerate(stored):
        p = os.path.join(folder, f"ext{k}.fits")
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(data, name="SCI")]).writeto(p)
        cases.setdefault("first image extension", []).append(p)
        p = os.path.join(folder, f"named{k}.fits")
        decoy = np.zeros((3, 4), dtype=np.int16)
        fits.HDUList([fits.PrimaryHDU(decoy), fits.BinTableHDU.from_columns([fits.Column("a", "J", array=[1])]),
                      fits.ImageHDU(data, name="SCI")]).writeto(p)
        cases.setdefault("named [SCI]", []).append(p + "[SCI]")
        cases.setdefault("numbered [2]", []).append(p + "[2]")
        for kind in ("RICE_1", "GZIP_1", "HCOMPRESS_1"):
            p = os.path.join(folder, f"{kind}{k}.fz")
            fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(data, compression_type=kind)]).writeto(p)
            cases.setdefault(f".fz {kind}", []).append(p)
        p = os.path.join(folder, f"plain{k}.fits")
        fits.PrimaryHDU(data).writeto(p)
        with open(p, "rb") as src, gzip.open(p + ".gz", "wb") as dst:
            dst.write(src.read())
        cases.setdefault(".gz", []).append(p + ".gz")
        p = os.path.join(folder, f"cube{k}.fits")
        fits.PrimaryHDU(data[None]).writeto(p)
        cases.setdefault("cube of one plane", []).append(p)
    expected = reference_flat(frames)
    for i, (name, paths) in enumerate(cases.items()):
        out, _ = make(folder, paths, output=f"cont{i}.fits")
        check_flat(out, expected, name)


def test_statistics(folder):
    """Both methods under the three scalings, and sigma clipping, on reals
    with NaN and outliers."""
    frames = physical_frames(6, seed=7, integral=False)
    rng = np.random.default_rng(8)
    for f in frames:
        hot = rng.random(f.shape) < 0.05
        f[hot] += 3000
    paths = []
    for k, f in enumerate(frames):
        paths.append(os.path.join(folder, f"stat{k}.fits"))
        fits.PrimaryHDU(f.astype(np.float32)).writeto(paths[-1])
    frames = [f.astype(np.float32).astype(np.float64) for f in frames]
    runs = [(m, s, None) for m in ("median", "average") for s in ("mean", "median", "none")]
    runs += [("median", "mean", 2.0), ("average", "median", 1.5), ("median", "none", 0.4), ("average", "none", 3.0)]
    odd = frames[:5]  # and an odd count for the clipping
    for i, (method, scale, sigma) in enumerate(runs):
        options = [f"--{method}", "--scale", scale] + (["--sigma-clip", str(sigma)] if sigma else [])
        for label, subset in (("6 frames", frames), ("5 frames", odd)):
            out, _ = make(folder, paths[:len(subset)], *options, output=f"stat{i}_{len(subset)}.fits")
            header = check_flat(out, reference_flat(subset, method, scale, sigma), f"{' '.join(options)}, {label}")
        if header is not None and i == len(runs) - 1:
            check(header["NCOMBINE"] == 5 and header["BITPIX"] == -32 and "DATE" in header
                  and any("average" in h and "sigma clip 3" in h for h in header["HISTORY"]),
                  f"flat header: {header!r}")


def test_column_tiles(folder):
    """A budget too small for one row of every frame: column tiles, and the
    same bytes as with the default budget."""
    frames = physical_frames(40, seed=11, integral=True)
    paths = []
    for k, f in enumerate(frames):
        paths.append(os.path.join(folder, f"tile{k}.fits"))
        write_encoded(paths[-1], f, np.int16, None, None)
    for method in ("--median", "--average"):
        big, _ = make(folder, paths, method, output="tile_big.fits")
        small, r = run_make_visible(folder, paths, method, "--memory", "20k", output="tile_small.fits")
        check("column tiles" in r.stderr, f"--memory 20k {method} used no column tiles: {r.stderr.strip()}")
        with open(big, "rb") as a, open(small, "rb") as b:
            da, db = fits.getdata(big), fits.getdata(small)
            check(np.array_equal(da.view(np.uint32), db.view(np.uint32)),
                  f"{method}: the flat in column tiles differs from the flat in bands")
        check_flat(small, reference_flat(frames, method[2:]), f"{method} in column tiles")


def test_descriptor_limit(folder):
    """More frames than descriptors: each band opens and closes the files."""
    frames = physical_frames(70, seed=13, integral=False)
    paths = []
    for k, f in enumerate(frames):
        paths.append(os.path.join(folder, f"many{k}.fits"))
        fits.PrimaryHDU(f.astype(np.float32)).writeto(paths[-1])
    frames = [f.astype(np.float32).astype(np.float64) for f in frames]
    out = os.path.join(folder, "many.fits")

    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40))

    r = subprocess.run([SKYFLAT, "make", "--any-frame", "--quiet", "-o", out, *paths], capture_output=True,
                       text=True, timeout=120, preexec_fn=few_descriptors)
    check(r.returncode == 0, f"70 frames with 40 descriptors: {r.stderr.strip()}")
    check_flat(out, reference_flat(frames), "70 frames with 40 descriptors")


def run_make_visible(folder, paths, *options, output):
    out = os.path.join(folder, output)
    r = run("make", "--any-frame", "-o", out, *options, *paths)
    check(r.returncode == 0, f"make {' '.join(options)}: {r.stderr.strip()}")
    return out, r


def test_info_and_preview(folder):
    frame = physical_frames(1, seed=3, integral=True, low=20000)[0]
    path = os.path.join(folder, "info.fits")
    write_encoded(path, frame, np.uint16, 32768.0, None)
    r = run("info", "--any-frame", "--json", path)
    check(r.returncode == 0, f"info --any-frame: {r.stderr}")
    got = json.loads(r.stdout)[0]
    valid = np.sort(frame[np.isfinite(frame)])
    want = {"hdu": 0, "bitpix": 16, "naxis1": WIDTH, "naxis2": HEIGHT, "bzero": 32768, "bscale": 1,
            "missing": int(np.isnan(frame).sum()), "min": valid[0], "max": valid[-1],
            "mean": valid.mean(), "median": valid[len(valid) // 2]}
    for key, value in want.items():
        check(key in got and abs(got[key] - value) <= 1e-9 * max(1, abs(value)),
              f"info {key}: {got.get(key)} against {value}")
    ext = os.path.join(folder, "info_ext.fits")
    fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(np.ones((4, 6), np.float32), name="SCI")]).writeto(ext)
    got = json.loads(run("info", "--any-frame", "--json", ext).stdout)[0]
    check(got.get("hdu") == 1 and got.get("extname") == "SCI" and got.get("bitpix") == -32,
          f"info of an extension: {got}")

    # preview --any-frame draws physical values with the default mode's band
    # rule: a uint16 frame gives the picture the default mode draws for the
    # same values as 32-bit reals.
    gapless = physical_frames(1, seed=5, integral=True, missing=False, low=20000)[0]
    as_uint16 = os.path.join(folder, "prev16.fits")
    as_real = os.path.join(folder, "prev32.fits")
    fits.PrimaryHDU(gapless.astype(np.uint16)).writeto(as_uint16)
    fits.PrimaryHDU(gapless.astype(np.float32)).writeto(as_real)
    any_png, default_png = os.path.join(folder, "any.png"), os.path.join(folder, "default.png")
    r1 = run("preview", "--any-frame", as_uint16, "-o", any_png)
    r2 = run("preview", as_real, "-o", default_png)
    check(r1.returncode == 0 and r2.returncode == 0, f"preview: {r1.stderr} {r2.stderr}")
    if r1.returncode == 0 and r2.returncode == 0:
        with open(any_png, "rb") as a, open(default_png, "rb") as b:
            check(a.read() == b.read(), "preview --any-frame differs from the default mode's picture")


def test_refusals(folder):
    """Bad inputs exit 1 naming the file and write nothing; the default mode
    is unchanged."""
    good = []
    for k in range(2):
        good.append(os.path.join(folder, f"good{k}.fits"))
        fits.PrimaryHDU(np.full((HEIGHT, WIDTH), 100 + k, np.int16)).writeto(good[-1])
    bad = {
        "table": fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns([fits.Column("a", "J", array=[1])])]),
        "one_d": fits.HDUList([fits.PrimaryHDU(np.arange(10, dtype=np.int16))]),
        "cube": fits.HDUList([fits.PrimaryHDU(np.zeros((3, HEIGHT, WIDTH), np.int16))]),
        "no_data": fits.HDUList([fits.PrimaryHDU()]),
        "random_groups": fits.HDUList([fits.GroupsHDU(fits.GroupData(
            np.zeros((2, 1, HEIGHT, WIDTH), np.float32), parnames=["a"], pardata=[np.zeros(2)], bitpix=-32))]),
        "other_size": fits.HDUList([fits.PrimaryHDU(np.zeros((HEIGHT, WIDTH + 1), np.int16))]),
    }
    paths = {}
    for name, hdul in bad.items():
        paths[name] = os.path.join(folder, f"bad_{name}.fits")
        hdul.writeto(paths[name])
    paths["not_fits"] = os.path.join(folder, "bad_not_fits.fits")
    with open(paths["not_fits"], "w") as f:
        f.write("these are not the frames you are looking for\n" * 100)
    out = os.path.join(folder, "refused.fits")
    for name, path in paths.items():
        commands = [["make", "--any-frame", "-o", out] + good + [path]]
        if name != "other_size":
            commands.append(["info", "--any-frame", path])
        for command in commands:
            r = run(*command)
            check(r.returncode == 1 and path in r.stderr and not os.path.exists(out),
                  f"{command[0]} of {name}: exit {r.returncode}, {r.stderr.strip()!r}")
    r = run("make", "--any-frame", "-o", out, good[0], paths["other_size"])
    check(good[0] in r.stderr and f"{WIDTH + 1} x {HEIGHT}" in r.stderr and f"{WIDTH} x {HEIGHT}" in r.stderr,
          f"a size mismatch names both files and sizes: {r.stderr.strip()!r}")
    r = run("make", "--any-frame", "--memory", "100", "-o", out, *good)
    check(r.returncode == 1 and "too small" in r.stderr and "needs at least" in r.stderr and not os.path.exists(out),
          f"a budget below one pixel of every frame: exit {r.returncode}, {r.stderr.strip()!r}")
    for words in (["--memory", "lots"], ["--scale", "mode"], ["--sigma-clip", "-1"]):
        r = run("make", "--any-frame", *words, "-o", out, *good)
        check(r.returncode == 2 and not os.path.exists(out), f"usage {words}: exit {r.returncode}")
    r = run("make", "-o", out, good[0])
    check(r.returncode == 1 and "BITPIX error : BITPIX = 16" in r.stderr and not os.path.exists(out),
          f"the default mode on BITPIX 16: exit {r.returncode}, {r.stderr.strip()!r}")


def main():
    folder = tempfile.mkdtemp(prefix="skyflat-any-")
    try:
        for test in (test_encodings, test_containers, test_statistics, test_column_tiles,
                     test_descriptor_limit, test_info_and_preview, test_refusals):
            before = len(failures)
            test(folder)
            print(f"{test.__name__}: {'ok' if len(failures) == before else 'FAILED'}")
    finally:
        shutil.rmtree(folder)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
