#!/usr/bin/python3
"""Side-by-side benchmark on camera frames (run it through bench/compare --camera).

Frames as today's cameras write them: 6248 x 4176 (26 MP) unsigned 16-bit
integers (BITPIX 16, BZERO 32768), with vignetting and a sky level that
varies from frame to frame, written by astropy into bench/data/camera/.
Times whole processes, interleaved (A B C ... A B C ...), several runs each,
warm cache, and quotes the medians of wall time and CPU time and the
largest peak memory:

  skyflat   skyflat make --any-frame --median / --average (--memory 1G)
  numpy     bench/camera_numpy_flat.py: astropy reads, float32 stack,
            mean-ratio scaling, sort along the frame axis / mean
  ccdproc   bench/ccdproc_flat.py: ccdproc.combine with the same scaling,
            mem_limit 1 GB, no uncertainty
  siril     siril-cli: median and mean stacking with multiplicative
            normalisation (the mean with sigma clipping at 100 sigma,
            which rejects nothing, as 1.0.6 normalises only then)

Before timing, skyflat's median flat is compared with the numpy
reference's (to float32 precision). Prints a table per set, writes
bench/out/camera_results.json and docs/bench_camera_times.png.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

import numpy as np

from compare import siril_links, timed  # the same timing and Siril sequences as the main comparison

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
OUT = BENCH / "out"
PYTHON = "/usr/bin/python3"
WIDTH, HEIGHT = 6248, 4176
MEMORY = "1G"
MEMORY_BYTES = 1 << 30


def camera_frames(folder, count, width, height):
    """The first `count` frames of a cached set, written by astropy."""
    from astropy.io import fits
    folder.mkdir(parents=True, exist_ok=True)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    r2 = ((x - width / 2) / width) ** 2 + ((y - height / 2) / height) ** 2
    vignette = (1 - 0.6 * r2).astype(np.float32)
    del x, y, r2
    paths = []
    for k in range(count):
        path = folder / f"cam_{k:03d}.fits"
        if not path.exists():
            print(f"writing {path} ...", flush=True)
            rng = np.random.default_rng(k)
            sky = 9000 + 2500 * np.sin(k * 0.7) + 300 * k / max(1, count)  # dusk to night
            gradient = np.linspace(0, 400 * np.cos(k), width, dtype=np.float32)[None, :]
            frame = sky * vignette + gradient + rng.normal(0, 60, (height, width)).astype(np.float32)
            stars = rng.integers(0, width * height, 2000)
            frame.ravel()[stars] += rng.uniform(2000, 30000, stars.size).astype(np.float32)
            data = np.clip(np.round(frame), 0, 65535).astype(np.uint16)
            hdu = fits.PrimaryHDU(data)  # BITPIX 16, BZERO 32768
            hdu.header["INSTRUME"] = "bench camera"
            hdu.header["XBINNING"] = 1
            hdu.header["YBINNING"] = 1
            hdu.writeto(path, overwrite=True)
        paths.append(path)
    return paths


def siril_sequence(frames, work):
    """A Siril sequence of links to the frames, and its pristine file."""
    seq = work / f"siril_seq{len(frames)}"
    siril_links(seq, frames, "pristine.seq")
    return seq


def read_fits(path):
    from astropy.io import fits
    return fits.getdata(path).astype(np.float32)


def tools(build, selected, work, frames):
    sky = str(build / "skyflat")
    paths = [str(f) for f in frames]
    result = []
    for m in ("median", "average"):
        if "skyflat" in selected:
            out = work / f"skyflat_{m}.fits"
            result.append(Tool("skyflat", m, [sky, "make", "--any-frame", f"--{m}", "--memory", MEMORY, "--quiet",
                                              "--output", str(out)] + paths,
                               before=lambda out=out: out.unlink(missing_ok=True), flat=lambda out=out: read_fits(out)))
        for name, script, extra in (("numpy", "camera_numpy_flat.py", []),
                                    ("ccdproc", "ccdproc_flat.py", ["--mem-limit", str(MEMORY_BYTES)])):
            if name in selected:
                out = work / f"{name}_{m}.npy"
                result.append(Tool(name, m, [PYTHON, str(BENCH / script), f"--{m}", *extra, "--output", str(out)] + paths,
                                   flat=lambda out=out: np.load(out)))
        if "siril" in selected:
            seq = siril_sequence(frames, work) if m == "median" else work / f"siril_seq{len(frames)}"
            stack = "median -norm=mul" if m == "median" else "rej s 100 100 -norm=mul"
            out = work / f"siril_{m}.fit"
            script = work / f"siril_{m}.ssf"
            script.write_text(f"requires 1.0.0\ncd {seq}\nstack w_ {stack} -out={out}\n")

            def before(out=out, seq=seq):
                out.unlink(missing_ok=True)
                shutil.copy(seq / "pristine.seq", seq / "w_.seq")

            result.append(Tool("siril", m, ["siril-cli", "-s", str(script), "-d", str(seq)], before=before))
    return result


def check(runs, count):
    """Runs every tool once; skyflat's median flat against numpy's."""
    flats = {}
    for tool in runs:
        if tool.before:
            tool.before()
        timed(tool.command)
        if tool.flat:
            flats[(tool.name, tool.method)] = tool.flat()
    ok = True
    for method in ("median", "average"):
        ours = flats.get(("skyflat", method))
        for other in ("numpy", "ccdproc"):
            theirs = flats.get((other, method))
            if ours is None or theirs is None:
                continue
            theirs = theirs.astype(np.float64)
            rel = float(np.max(np.abs(ours - theirs) / np.abs(theirs)))
            agree = rel <= 1e-6
            if other == "numpy" and method == "median":
                ok &= agree
            note = "(float32 precision)" if agree else ""
            if other == "ccdproc" and method == "median" and len(runs) and count % 2 == 0:
                note += " (ccdproc's median of an even count is the mean of the two middle values)"
            print(f"  {method:7s} skyflat vs {other:8s} largest relative difference {rel:.2e} {note}")
    return ok


def print_table(count, table):
    print(f"\n{count} frames of {WIDTH} x {HEIGHT} uint16: median of the runs (wall), CPU time, peak memory")
    print(f"  {'tool':8s} {'method':8s} {'wall s':>8s} {'cpu s':>8s} {'peak MB':>8s} {'x skyflat':>9s}")
    for method in ("median", "average"):
        base = table.get(f"skyflat {method}")
        for row in table.values():
            if row["method"] == method:
                ratio = row["wall"] / base["wall"] if base else float("nan")
                print(f"  {row['tool']:8s} {method:8s} {row['wall']:8.2f} {row['cpu']:8.2f} {row['peak_mb']:8.0f} {ratio:9.2f}")


def plot(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    counts = sorted(results["sets"], key=int)
    fig, axes = plt.subplots(1, len(counts), figsize=(5.5 * len(counts), 4.2), squeeze=False)
    colours = {"skyflat": "tab:red", "numpy": "tab:blue", "ccdproc": "tab:green", "siril": "tab:purple"}
    for ax, count in zip(axes[0], counts):
        table = results["sets"][count]
        names = [t for t in colours if f"{t} median" in table or f"{t} average" in table]
        for i, method in enumerate(("median", "average")):
            xs = [j + (i - 0.5) * 0.38 for j in range(len(names))]
            ys = [table.get(f"{t} {method}", {}).get("wall", 0) for t in names]
            bars = ax.bar(xs, ys, 0.36, color=[colours[t] for t in names], alpha=1.0 if i == 0 else 0.55,
                          label=method)
            for bar, t in zip(bars, names):
                peak = table.get(f"{t} {method}", {}).get("peak_mb")
                if peak:
                    ax.annotate(f"{peak:.0f} MB", (bar.get_x() + bar.get_width() / 2, bar.get_height()),
                                ha="center", va="bottom", fontsize=7)
        ax.set_xticks(range(len(names)), names)
        ax.set_yscale("log")
        ax.set_title(f"{count} frames of {WIDTH} x {HEIGHT} uint16")
        ax.set_ylabel("wall time, s (median of runs); label: peak memory")
        ax.grid(True, axis="y", which="both", alpha=0.3)
        from matplotlib.patches import Patch
        ax.legend(handles=[Patch(color="0.3", label="median"), Patch(color="0.3", alpha=0.55, label="average")],
                  fontsize=8)
    fig.suptitle(f"Camera frames, whole-process wall time on {results['cores']} shared cores")
    fig.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(path, dpi=90)
    print(f"\nplot written to {path}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--camera", action="store_true", help="(the option bench/compare passes on)")
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=3, help="timed runs of every tool per set (default 3)")
    ap.add_argument("--sets", default="16,50", help="frame counts (default 16,50)")
    ap.add_argument("--tools", default="skyflat,numpy,ccdproc,siril")
    ap.add_argument("--data", default=str(BENCH / "data" / "camera"))
    ap.add_argument("--results", default=str(OUT / "camera_results.json"))
    ap.add_argument("--plot", default=str(ROOT / "docs" / "bench_camera_times.png"))
    ap.add_argument("--no-plot", action="store_true")
    args = ap.parse_args()
    build = (ROOT / args.build).resolve()
    selected = [t for t in args.tools.split(",") if t]
    if "siril" in selected and shutil.which("siril-cli") is None:
        print("siril-cli not installed: Siril left out")
        selected.remove("siril")
    counts = [int(c) for c in args.sets.split(",")]
    all_frames = camera_frames(Path(args.data), max(counts), WIDTH, HEIGHT)
    work = Path(tempfile.mkdtemp(prefix="skyflat-camera-"))
    results = {"machine": os.uname().nodename, "cores": os.cpu_count(), "runs": args.runs,
               "command": " ".join(sys.argv), "sets": {}}
    ok = True
    try:
        for count in counts:
            frames = all_frames[:count]
            runs = tools(build, selected, work, frames)
            print(f"\n== {count} frames: checks", flush=True)
            ok &= check(runs, count)
            samples = {(t.name, t.method): [] for t in runs}
            for r in range(args.runs):
                for tool in runs:
                    if tool.before:
                        tool.before()
                    samples[(tool.name, tool.method)].append(timed(tool.command))
                print(f"   run {r + 1}/{args.runs} done", flush=True)
            table = {f"{n} {m}": {"tool": n, "method": m, "wall": statistics.median(x[0] for x in s),
                                  "cpu": statistics.median(x[1] for x in s), "peak_mb": max(x[2] for x in s),
                                  "walls": [x[0] for x in s]}
                     for (n, m), s in samples.items()}
            results["sets"][count] = table
            print_table(count, table)
            Path(args.results).parent.mkdir(parents=True, exist_ok=True)
            Path(args.results).write_text(json.dumps(results, indent=1))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not args.no_plot:
        plot(results, Path(args.plot))
    if not ok:
        print("\nCHECK FAILED: skyflat's median flat differs from the numpy reference")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
