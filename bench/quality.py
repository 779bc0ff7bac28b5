#!/usr/bin/python3
"""The flat's error against a known true flat: skyflat's plain median, sigma
clip, masked median and masked average, ccdproc combine and Siril, on
synthetic dithered sky frames (bench/sky_frames.py) of N = 5, 9 and 25.

    quality.py --build BUILD [--counts 5,9,25] [--tools skyflat,ccdproc,siril]
               [--scene bright|dense|sparse] [--data DIR] [--grid] [--timing]
               [--plot docs/bench_quality.png]

The error of a flat is |flat / median(flat) - truth / median(truth)| over
its pixels: the table gives its RMS and its 99.9th percentile. The floor is
skyflat's median of the same frames without any star or galaxy. --grid
adds masked medians over box sizes, thresholds and growths (how the
defaults were chosen); --timing times the masked and the unmasked median side by side.
The frames are made once per scene (bench/sky_frames.py --scene) into
bench/data/quality-SCENE.
"""
import argparse
import json
import shutil
import subprocess
import sys
import tempfile
import time
import warnings
from pathlib import Path

import numpy as np
from astropy.io import fits

from compare import siril_links  # the sequence Siril's convert would make

BENCH = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"


def error(flat, truth):
    ok = np.isfinite(flat) & np.isfinite(truth)
    d = np.abs(flat[ok] / np.median(flat[ok]) - truth[ok] / np.median(truth[ok]))
    return float(np.sqrt(np.mean(d ** 2))), float(np.percentile(d, 99.9))


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, cmd[:4]))} failed: {p.stderr[-1500:]}")
    return p


def skyflat(build, frames, out, *options, any_frame=True):
    cmd = [str(build / "skyflat"), "make"] + (["--any-frame"] if any_frame else []) + list(options)
    run(cmd + ["--quiet", "--output", str(out)] + [str(f) for f in frames])
    return fits.getdata(out).astype(np.float64)


def ccdproc_flat(frames, clip):
    import ccdproc
    from astropy.stats import mad_std
    from astropy.utils.exceptions import AstropyWarning
    warnings.simplefilter("ignore", AstropyWarning)
    means = np.array([np.mean(fits.getdata(f), dtype=np.float64) for f in frames])
    extra = dict(sigma_clip=True, sigma_clip_low_thresh=3, sigma_clip_high_thresh=3,
                 sigma_clip_func=np.ma.median, sigma_clip_dev_func=mad_std) if clip else {}
    flat = ccdproc.combine([str(f) for f in frames], method="median", scale=means.mean() / means, unit="adu",
                           dtype=np.float32, combine_uncertainty_function=lambda d, axis=0, **_: np.zeros(d.shape[1:]),
                           **extra)
    return np.asarray(flat.data, dtype=np.float64)


def siril_flat(frames, work, stack):
    seq = work / "siril_seq"
    siril_links(seq, frames, "w_.seq")
    out = work / "siril_out.fit"
    out.unlink(missing_ok=True)
    script = work / "siril.ssf"
    script.write_text(f"requires 1.0.0\ncd {seq}\nstack w_ {stack} -norm=mul -out={out}\n")
    run(["siril-cli", "-s", str(script), "-d", str(seq)])
    return fits.getdata(out).astype(np.float64)


def methods(build, tools, work, grid):
    """(name, function of the frame list and their star-free twins)."""
    out = work / "flat.fits"
    m = []
    if "skyflat" in tools:
        m += [("floor: skyflat median of the frames without sources", lambda f, c: skyflat(build, c, out, "--median")),
              ("skyflat median", lambda f, c: skyflat(build, f, out, "--median")),
              ("skyflat sigma clip 3", lambda f, c: skyflat(build, f, out, "--median", "--sigma-clip", "3")),
              ("skyflat masked median", lambda f, c: skyflat(build, f, out, "--median", "--mask-sources")),
              ("skyflat masked average", lambda f, c: skyflat(build, f, out, "--average", "--mask-sources")),
              ("skyflat masked median, --masked-everywhere faintest",
               lambda f, c: skyflat(build, f, out, "--median", "--mask-sources", "--masked-everywhere", "faintest")),
              ("skyflat masked average, --masked-everywhere faintest",
               lambda f, c: skyflat(build, f, out, "--average", "--mask-sources", "--masked-everywhere", "faintest"))]
        if grid:
            for b in ("64", "32", "128", "0"):
                for k in ("1.5", "2", "2.5", "3"):
                    for r in ("1", "2", "3", "4"):
                        m.append((f"  masked median box {b} K {k} R {r}",
                                  lambda f, c, b=b, k=k, r=r: skyflat(build, f, out, "--median", "--mask-sources",
                                                                      "--mask-box", b, "--mask-sigma", k,
                                                                      "--mask-grow", r)))
    if "ccdproc" in tools:
        m += [("ccdproc median", lambda f, c: ccdproc_flat(f, False)),
              ("ccdproc sigma clip 3 (median, MAD std)", lambda f, c: ccdproc_flat(f, True))]
    if "siril" in tools:
        m += [("Siril median", lambda f, c: siril_flat(f, work, "median")),
              ("Siril winsorized 3/3", lambda f, c: siril_flat(f, work, "rej w 3 3")),
              ("Siril sigma clip 3/3", lambda f, c: siril_flat(f, work, "rej s 3 3"))]
    return m


def numpy_masked_median(frames, first_pass, k_sigma=2.0, min_pixels=5, grow=4):
    """The masked median in numpy and scipy, with sources detected on each
    frame itself (as skyflat does) or on the frame divided by a first-pass
    flat (the plain median): which of the two detects better."""
    from astropy.stats import sigma_clip
    from scipy import ndimage
    data = [fits.getdata(f).astype(np.float64) for f in frames]
    levels = np.array([d.mean() for d in data])
    detect_on = data
    if first_pass:
        first = np.median([d * levels.mean() / l for d, l in zip(data, levels)], axis=0)
        first /= np.median(first)
        detect_on = [d / first for d in data]
    dy, dx = np.mgrid[-grow:grow + 1, -grow:grow + 1]
    disk = dx ** 2 + dy ** 2 <= grow * grow
    masks = []
    for d in detect_on:
        kept = sigma_clip(d.ravel(), sigma=3, maxiters=10, cenfunc="median", stdfunc="std").compressed()
        above = d > np.median(kept) + k_sigma * np.std(kept)
        labels, n = ndimage.label(above, structure=np.ones((3, 3)))
        sizes = ndimage.sum(above, labels, index=np.arange(1, n + 1))
        sources = np.isin(labels, 1 + np.flatnonzero(sizes >= min_pixels))
        masks.append(ndimage.binary_dilation(sources, structure=disk))
    levels = np.array([d[~m].mean() for d, m in zip(data, masks)])
    scaled = np.array([np.where(m, np.nan, d * levels.mean() / l) for d, m, l in zip(data, masks, levels)])
    flat = np.nanmedian(scaled, axis=0)
    everywhere = np.isnan(flat)
    flat[everywhere] = np.median([d * levels.mean() / l for d, l in zip(data, levels)], axis=0)[everywhere]
    return flat


def timing(build, frames, work, runs=5):
    """Wall time of the masked and the unmasked median, interleaved."""
    out = work / "timed.fits"
    base = [str(build / "skyflat"), "make", "--any-frame", "--median", "--quiet", "--output", str(out)]
    walls = {"median": [], "masked median": []}
    for _ in range(runs):
        for name, extra in (("median", []), ("masked median", ["--mask-sources"])):
            start = time.perf_counter()
            run(base + extra + [str(f) for f in frames])
            walls[name].append(time.perf_counter() - start)
    return {k: float(np.median(v)) for k, v in walls.items()}


def plot(results, counts, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 2, figsize=(12, 5))
    shown = [(name, row) for name, row in results.items() if not name.startswith(("  ", "default mode"))]
    colours = plt.cm.tab20.colors  # one colour a line: the default cycle repeats after ten
    for j, (name, row) in enumerate(shown):
        style = "-" if name.startswith(("skyflat", "floor")) else "--"
        for axis, i in zip(axes, (0, 1)):
            axis.plot(counts, [row[str(n)][i] for n in counts], style, marker="o", label=name,
                      color=colours[(2 * j) % 20 + (2 * j) // 20])
    for axis, title in zip(axes, ("RMS error", "99.9th percentile error")):
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xticks(counts)
        axis.set_xticklabels([str(n) for n in counts])
        axis.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
        axis.set_xlabel("frames")
        axis.set_title(title + " of flat / median vs truth")
        axis.grid(True, which="both", alpha=0.3)
    axes[1].legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, type=Path)
    ap.add_argument("--counts", default="5,9,25")
    ap.add_argument("--tools", default="skyflat,ccdproc,siril")
    ap.add_argument("--size", default="1024x768")
    ap.add_argument("--grid", action="store_true")
    ap.add_argument("--timing", action="store_true")
    ap.add_argument("--first-pass", action="store_true",
                    help="also detect sources on the frames divided by a first-pass flat (numpy)")
    ap.add_argument("--plot", type=Path)
    ap.add_argument("--results", type=Path)
    ap.add_argument("--scene", choices=("bright", "dense", "sparse"), default="bright")
    ap.add_argument("--data", type=Path, help="where the frames are (default bench/data/quality-SCENE)")
    args = ap.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    tools = set(args.tools.split(","))
    if "siril" in tools and shutil.which("siril-cli") is None:
        print("siril-cli not installed: Siril left out")
        tools.discard("siril")
    data = (args.data or BENCH / "data" / f"quality-{args.scene}").resolve()  # Siril runs elsewhere
    if not (data / f"sky_{max(counts) - 1:03d}.fits").exists() or not (data / "truth.fits").exists():
        run([PYTHON, str(BENCH / "sky_frames.py"), "--out", str(data), "--count", str(max(counts)),
             "--size", args.size, "--scene", args.scene])
    truth = fits.getdata(data / "truth.fits").astype(np.float64)
    small_truth = fits.getdata(data / "small_truth.fits").astype(np.float64)
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        for n in counts:
            frames = [data / f"sky_{k:03d}.fits" for k in range(n)]
            clean = [data / f"clean_{k:03d}.fits" for k in range(n)]
            for name, make in methods(args.build, tools, work, args.grid):
                results.setdefault(name, {})[str(n)] = error(make(frames, clean), truth)
            if args.first_pass:
                for name, first in (("  numpy masked median, detected on the frame", False),
                                    ("  numpy masked median, detected on frame / first-pass flat", True)):
                    results.setdefault(name, {})[str(n)] = error(numpy_masked_median(frames, first), truth)
            if "skyflat" in tools:
                small = [data / f"small_{k:03d}.fit" for k in range(n)]
                small_clean = [data / f"small_clean_{k:03d}.fit" for k in range(n)]
                out = work / "small.fit"
                for name, flat in (
                        ("default mode (648 x 489 crop): floor", skyflat(args.build, small_clean, out, any_frame=False)),
                        ("default mode (648 x 489 crop): median", skyflat(args.build, small, out, any_frame=False)),
                        ("default mode crop, --any-frame masked median",
                         skyflat(args.build, small, out, "--median", "--mask-sources"))):
                    results.setdefault(name, {})[str(n)] = error(flat, small_truth)
            print(f"{n} frames done", file=sys.stderr)
        times = timing(args.build, [data / f"sky_{k:03d}.fits" for k in range(max(counts))], work) \
            if args.timing and "skyflat" in tools else None
    width = max(len(k) for k in results)
    print(f"\nflat error (RMS / 99.9th percentile of |flat/median - truth/median|), {args.size} uint16 frames,"
          f" {args.scene} scene")
    print(f"{'method':{width}s} " + " ".join(f"{str(n) + ' frames':>17s}" for n in counts))
    for name, row in results.items():
        print(f"{name:{width}s} " + " ".join(f"{row[str(n)][0]:8.4f} /{row[str(n)][1]:7.4f}" for n in counts))
    peers = [k for k in results if k.startswith(("ccdproc", "Siril"))]
    if peers and "skyflat masked median" in results:
        print("\nratios to the best peer (RMS, 99.9th), and to the floor")
        for n in map(str, counts):
            best_rms = min(results[p][n][0] for p in peers)
            best_tail = min(results[p][n][1] for p in peers)
            mm = results["skyflat masked median"][n]
            ma = results["skyflat masked average"][n]
            floor = results["floor: skyflat median of the frames without sources"][n]
            print(f"  {n:>2s} frames: masked median {mm[0] / best_rms:.2f} x / {mm[1] / best_tail:.2f} x the best peer;"
                  f" masked average RMS {ma[0] / best_rms:.2f} x; masked median {mm[0] / floor[0]:.2f} x the floor RMS")
    if times:
        print(f"\nwall time, {max(counts)} frames, median of 5 interleaved runs: median {times['median']:.2f} s,"
              f" masked median {times['masked median']:.2f} s ({times['masked median'] / times['median']:.2f} x)")
    if args.results:
        args.results.write_text(json.dumps({"counts": counts, "errors": results, "times": times}, indent=1))
    if args.plot:
        plot(results, counts, args.plot)


if __name__ == "__main__":
    main()
