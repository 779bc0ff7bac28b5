#!/usr/bin/python3
"""Side-by-side benchmark of sky-flat tools (run it through bench/compare).

Times whole processes, interleaved (A B C ... A B C ...), several runs each,
and quotes the median: skyflat make --median/--average, a numpy reference
of the same algorithm, astropy ccdproc's combine with the same scaling, and
Siril's median and mean stacking with multiplicative normalisation, on
synthetic frames of 648 x 489 (sets of 25, 50, 100 and 250 frames). The
row "floor" is no tool: it only reads every file twice from the page cache,
whole and then in bands, as skyflat's streamed run must. With --cold, the
largest set is also timed with a cold page cache (the kernel's caches are
dropped before each run; needs root): rows "skyflat cold" and "numpy cold".

Before timing, each set's flats are checked: skyflat's must equal the
combination computed here in 64-bit reals bit for bit (after the flat file's
truncation to 32-bit reals), and agree with the numpy reference (and, for an
odd number of frames, ccdproc's median) to 32-bit precision.

Prints a table per set, writes bench/out/results.json and the plot
docs/bench_flat_times.png.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
DATA = BENCH / "data"
OUT = BENCH / "out"
PYTHON = "/usr/bin/python3"
WIDTH, HEIGHT = 648, 489
SIRIL_SCALE = 2.0 ** 20  # Siril 1.0.6 stacks floating-point frames in [0, 1] only


# ---------------------------------------------------------------- frames

def frame_set(build, count, width, height, name):
    """The first `count` frames of a cached set of synthetic frames."""
    folder = DATA / name
    have = sorted(folder.glob("frame_*.fit")) if folder.is_dir() else []
    if len(have) < count:
        print(f"generating {count} frames of {width} x {height} in {folder} ...", flush=True)
        subprocess.run([str(build / "tools" / "gen_frames"), "--count", str(count), "--width", str(width),
                        "--height", str(height), "--seed", "1", "--out", str(folder)], check=True)
        have = sorted(folder.glob("frame_*.fit"))
    return have[:count]


def read_frame(path):
    """Pixels of a BITPIX -32 frame as float32 (rows, columns)."""
    from astropy.io import fits
    return fits.getdata(path).astype(np.float32)


def siril_sequence(frames, name):
    """A Siril sequence of copies of `frames` divided by 2^20 (cached), and
    the pristine sequence file, without frame statistics."""
    from astropy.io import fits
    copies = DATA / "siril" / name
    copies.mkdir(parents=True, exist_ok=True)
    for f in frames:
        target = copies / f.name
        if not target.exists():
            data = read_frame(f) / np.float32(SIRIL_SCALE)
            fits.writeto(target, data, overwrite=True)
    seq_dir = DATA / "siril" / f"{name}_seq{len(frames)}"
    if not (seq_dir / "pristine.seq").exists():
        siril_links(seq_dir, [copies / f.name for f in frames], "pristine.seq")
    return seq_dir


def siril_links(seq_dir, targets, seq_file):
    """What Siril's convert makes, in a fresh seq_dir: w_00001.fit ...
    linked to `targets`, and the sequence file `seq_file` that lists them,
    without statistics yet."""
    shutil.rmtree(seq_dir, ignore_errors=True)
    seq_dir.mkdir(parents=True)
    for i, f in enumerate(targets, start=1):
        (seq_dir / f"w_{i:05d}.fit").symlink_to(f)
    n = len(targets)
    (seq_dir / seq_file).write_text(
        "#Siril sequence file. Contains list of files (images), selection, and registration data\n"
        "#S 'sequence_name' start_index nb_images nb_selected fixed_len reference_image version\n"
        f"S 'w_' 1 {n} {n} 5 -1 3\nL 1\n" + "".join(f"I {i} 1\n" for i in range(1, n + 1)))


# ---------------------------------------------------------------- tools

class Tool:
    """One tool and method: how to run it on a set, and where its flat goes."""

    def __init__(self, name, method, command, before=None, flat=None):
        self.name, self.method = name, method
        self.command, self.before, self.flat = command, before, flat


def tools(build, selected, work):
    sky = str(build / "skyflat")
    result = []
    if "skyflat" in selected:
        for m in ("median", "average"):
            out = work / f"skyflat_{m}.fit"
            result.append(Tool("skyflat", m,
                               lambda frames, m=m, out=out: [sky, "make", f"--{m}", "--quiet", "--output", str(out)]
                               + [str(f) for f in frames],
                               before=lambda _s, out=out: out.unlink(missing_ok=True),
                               flat=lambda out=out: read_frame(out)))
        # Not a tool: what a streamed run must spend here (reading every
        # file whole, then in bands), for scale.
        floor = str(build / "bench" / "read_floor")
        for m in ("median", "average"):
            result.append(Tool("floor", m, lambda frames, m=m: [floor] + (["--average"] if m == "average" else [])
                               + [str(f) for f in frames]))
    for name, script in (("numpy", "numpy_flat.py"), ("ccdproc", "ccdproc_flat.py")):
        if name not in selected:
            continue
        for m in ("median", "average"):
            out = work / f"{name}_{m}.npy"
            result.append(Tool(name, m,
                               lambda frames, m=m, out=out, script=script: [PYTHON, str(BENCH / script), f"--{m}",
                                                                            "--output", str(out)]
                               + [str(f) for f in frames],
                               flat=lambda out=out: np.load(out)))
    if "siril" in selected:
        for m, stack in (("median", "median -norm=mul"),
                         # 1.0.6 applies no normalisation to a mean without
                         # rejection: sigma clipping at 100 sigma rejects nothing.
                         ("average", "rej s 100 100 -norm=mul")):
            out = work / f"siril_{m}.fit"
            script = work / f"siril_{m}.ssf"

            def command(frames, m=m, stack=stack, out=out, script=script):
                seq = frames.siril_seq
                script.write_text(f"requires 1.0.0\ncd {seq}\nstack w_ {stack} -out={out}\n")
                return ["siril-cli", "-s", str(script), "-d", str(seq)]

            def before(frames, out=out):
                # Siril keeps each frame's statistics in the sequence file;
                # start every run without them.
                out.unlink(missing_ok=True)
                shutil.copy(frames.siril_seq / "pristine.seq", frames.siril_seq / "w_.seq")

            result.append(Tool("siril", m, command, before=before,
                               flat=lambda out=out: read_frame(out) * np.float32(SIRIL_SCALE)))
    return result


class FrameList(list):
    siril_seq = None


def timed(cmd):
    """Wall time, CPU time (user + system) and peak memory (MB) of one process.

    GNU time reports the peak: the rusage this script could get itself
    would count its own memory, which a child inherits until it execs."""
    with tempfile.NamedTemporaryFile(mode="r") as report, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] + cmd,
                           stdout=subprocess.DEVNULL, stderr=err)
        wall = time.perf_counter() - start
        if p.returncode != 0:
            err.seek(0)
            raise RuntimeError(f"{cmd[0]} failed ({p.returncode}): {err.read().decode(errors='replace')[-2000:]}")
        peak_kb, user, system = report.read().split()[-3:]
    return wall, float(user) + float(system), float(peak_kb) / 1024


# ---------------------------------------------------------------- checks

def exact_flat(frames, median):
    """The combination in 64-bit reals, step by step as skyflat defines it:
    frame means summed in file order (cumsum adds one pixel after the
    other), then divided by the width and by the height; factors
    mean_level / frame_mean; each pixel's values sorted ascending, median at floor(N/2);
    the average summed in list order; + 1; raised to 1."""
    n = len(frames)
    stack = np.empty((n, HEIGHT_OF[frames[0]], WIDTH_OF[frames[0]]), dtype=np.float64)
    means = np.empty(n)
    for k, f in enumerate(frames):
        stack[k] = read_frame(f)
        h, w = stack[k].shape
        means[k] = np.cumsum(stack[k].ravel())[-1] / w / h
    level = 0.0
    for m in means:
        level += m
    level /= n
    for k in range(n):
        stack[k] *= level / means[k]
    if median:
        stack.sort(axis=0)
        flat = stack[n // 2] + 1
    else:
        s = np.zeros(stack.shape[1:])
        for k in range(n):
            s += stack[k]
        flat = s / n + 1
    return np.maximum(flat, 1.0)


HEIGHT_OF, WIDTH_OF = {}, {}


def truncated32(values):
    """64-bit reals truncated toward zero to 32-bit reals, as the flat file holds them."""
    f = values.astype(np.float32)
    over = np.abs(f.astype(np.float64)) > np.abs(values)
    f[over] = np.nextafter(f[over], np.float32(0))
    return f


def check_set(frames, runs_by_tool, log):
    """Runs every tool once and compares the flats. Returns the check lines."""
    flats = {}
    for tool in runs_by_tool:
        if tool.before:
            tool.before(frames)
        timed(tool.command(frames))
        if tool.flat:
            flats[(tool.name, tool.method)] = tool.flat()
    lines = []
    ok = True
    for method in ("median", "average"):
        if ("skyflat", method) not in flats:
            continue
        ours = flats[("skyflat", method)]
        exact = truncated32(exact_flat(frames, method == "median"))
        same = np.array_equal(ours.view(np.uint32), exact.view(np.uint32))
        ok &= same
        lines.append(f"  {method:7s} skyflat = the 64-bit combination, bit for bit: {'yes' if same else 'NO'}")
        others = [("numpy", True), ("ccdproc", method == "average" or len(frames) % 2 == 1),
                  ("siril", False)]
        for name, required in others:
            if (name, method) not in flats:
                continue
            theirs = flats[(name, method)].astype(np.float64)
            rel = float(np.max(np.abs(ours - theirs) / np.abs(theirs)))
            agree = rel <= 1e-6
            if required:
                ok &= agree
                verdict = "agrees to float32 precision" if agree else "DISAGREES"
            else:
                verdict = "(not compared: another algorithm)"
            lines.append(f"  {method:7s} vs {name:8s} largest relative difference {rel:.2e} {verdict}")
    for line in lines:
        log(line)
    return ok


# ---------------------------------------------------------------- main

def main():
    global DATA
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="build folder holding skyflat (default: build)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs of every tool per set (default 5)")
    ap.add_argument("--sets", default="25,50,100,250", help="frame counts (default 25,50,100,250)")
    ap.add_argument("--tools", default="skyflat,numpy,ccdproc,siril", help="tools to run")
    ap.add_argument("--size", default=f"{WIDTH}x{HEIGHT}", help="frame size (default 648x489)")
    ap.add_argument("--no-plot", action="store_true", help="write no plot")
    ap.add_argument("--cold", action="store_true",
                    help="also time skyflat and numpy on the largest set with a cold page cache (root)")
    ap.add_argument("--data", default=str(BENCH / "data"), help="where generated frames are cached (default bench/data)")
    ap.add_argument("--results", default=str(OUT / "results.json"), help="where the figures go as JSON")
    ap.add_argument("--plot", default=str(ROOT / "docs" / "bench_flat_times.png"))
    args = ap.parse_args()
    DATA = Path(args.data).resolve()

    build = (ROOT / args.build).resolve()
    width, height = (int(v) for v in args.size.split("x"))
    counts = [int(c) for c in args.sets.split(",")]
    selected = [t for t in args.tools.split(",") if t]
    if "siril" in selected and shutil.which("siril-cli") is None:
        print("siril-cli not installed: Siril left out")
        selected.remove("siril")
    name = "w250" if (width, height) == (WIDTH, HEIGHT) else f"w{width}x{height}"
    work = Path(tempfile.mkdtemp(prefix="skyflat-bench-"))
    all_frames = frame_set(build, max(counts), width, height, name)
    for f in all_frames:
        HEIGHT_OF[f], WIDTH_OF[f] = height, width

    results = {"machine": os.uname().nodename, "cores": os.cpu_count(), "runs": args.runs, "sets": {}}
    all_ok = True
    try:
        for count in counts:
            frames = FrameList(all_frames[:count])
            if "siril" in selected:
                frames.siril_seq = siril_sequence(frames, name)
            runs = tools(build, selected, work)
            print(f"\n== {count} frames of {width} x {height}: checks", flush=True)
            all_ok &= check_set(frames, runs, print)
            samples = {(t.name, t.method): [] for t in runs}
            for r in range(args.runs):
                for tool in runs:
                    if tool.before:
                        tool.before(frames)
                    samples[(tool.name, tool.method)].append(timed(tool.command(frames)))
                print(f"   run {r + 1}/{args.runs} done", flush=True)
            table = {}
            for (tool_name, method), s in samples.items():
                table[f"{tool_name} {method}"] = {
                    "tool": tool_name, "method": method,
                    "wall": statistics.median(x[0] for x in s), "cpu": statistics.median(x[1] for x in s),
                    "peak_mb": max(x[2] for x in s), "walls": [x[0] for x in s]}
            if args.cold and count == max(counts):
                cold_rows(frames, [t for t in runs if t.name in ("skyflat", "numpy")], args.runs, table)
            results["sets"][count] = table
            print_table(count, table)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    results_path = Path(args.results)
    results_path.parent.mkdir(parents=True, exist_ok=True)
    results_path.write_text(json.dumps(results, indent=1))
    print_targets(results)
    if not args.no_plot:
        plot(results, Path(args.plot))
    if not all_ok:
        print("\nCHECK FAILED: a flat differs (see the checks above)")
        return 1
    return 0


def drop_caches():
    subprocess.run(["sync"], check=True)
    Path("/proc/sys/vm/drop_caches").write_text("3\n")


def cold_rows(frames, runs, count, table):
    """Times `runs` with the page cache dropped before every run, interleaved."""
    try:
        drop_caches()
    except OSError as e:
        print(f"   cold runs left out: cannot drop the caches ({e})")
        return
    samples = {(t.name, t.method): [] for t in runs}
    for r in range(count):
        for tool in runs:
            if tool.before:
                tool.before(frames)
            drop_caches()
            samples[(tool.name, tool.method)].append(timed(tool.command(frames)))
        print(f"   cold run {r + 1}/{count} done", flush=True)
    for (tool_name, method), s in samples.items():
        table[f"{tool_name} cold {method}"] = {
            "tool": f"{tool_name} cold", "method": method,
            "wall": statistics.median(x[0] for x in s), "cpu": statistics.median(x[1] for x in s),
            "peak_mb": max(x[2] for x in s), "walls": [x[0] for x in s]}


def print_table(count, table):
    print(f"\n{count} frames: median of the runs (wall), CPU time (user + system), peak memory")
    print(f"  {'tool':12s} {'method':8s} {'wall s':>8s} {'cpu s':>8s} {'peak MB':>8s} {'x skyflat':>9s}")
    for method in ("median", "average"):
        base = table.get(f"skyflat {method}")
        for row in table.values():
            if row["method"] != method:
                continue
            ratio = row["wall"] / base["wall"] if base else float("nan")
            print(f"  {row['tool']:12s} {method:8s} {row['wall']:8.3f} {row['cpu']:8.3f} {row['peak_mb']:8.0f} {ratio:9.2f}")


def print_targets(results):
    big = results["sets"].get(max(results["sets"]))
    if not big or "skyflat median" not in big or "numpy median" not in big:
        return
    n = max(results["sets"])
    print(f"\nTargets on {n} frames:")
    for method, limit in (("median", 0.25), ("average", 0.30)):
        ours, ref = big[f"skyflat {method}"]["wall"], big[f"numpy {method}"]["wall"]
        share = ours / ref
        print(f"  {method:7s}: skyflat {ours:.3f} s = {share:.2f} x numpy's {ref:.3f} s "
              f"(target at most {limit:.2f} x): {'met' if share <= limit else 'NOT met'}")
    for method in ("median", "average"):
        if f"floor {method}" in big:
            floor, ref = big[f"floor {method}"]["wall"], big[f"numpy {method}"]["wall"]
            print(f"  reading every file twice from the page cache alone, as the {method} reads them (floor), "
                  f"takes {floor:.3f} s here = {floor / ref:.2f} x numpy's {method}")
    for method in ("median", "average"):
        if f"skyflat cold {method}" in big and f"numpy cold {method}" in big:
            ours, ref = big[f"skyflat cold {method}"]["wall"], big[f"numpy cold {method}"]["wall"]
            print(f"  cold cache, {method}: skyflat {ours:.3f} s = {ours / ref:.2f} x numpy's {ref:.3f} s")
    peak = max(big[f"skyflat {m}"]["peak_mb"] for m in ("median", "average"))
    print(f"  peak memory: {peak:.0f} MB (target at most 48 MB): {'met' if peak <= 48 else 'NOT met'}")


def plot(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    counts = sorted(results["sets"])
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharey=True)
    colours = {"skyflat": "tab:red", "numpy": "tab:blue", "ccdproc": "tab:green", "siril": "tab:purple",
               "floor": "tab:gray"}
    labels = {"floor": "floor (reading every file twice)"}
    for ax, method in zip(axes, ("median", "average")):
        for tool in ("skyflat", "numpy", "ccdproc", "siril", "floor"):
            key = f"{tool} {method}"
            xs = [c for c in counts if key in results["sets"][c]]
            if not xs:
                continue
            ys = [results["sets"][c][key]["wall"] for c in xs]
            ax.plot(xs, ys, "o--" if tool == "floor" else "o-", color=colours[tool], label=labels.get(tool, tool))
        ax.set_title(f"{method} flat, frames of {WIDTH} x {HEIGHT}")
        ax.set_xlabel("frames")
        ax.set_yscale("log")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("wall time, s (median of runs)")
    axes[0].legend()
    fig.suptitle(f"Whole-process wall time on {results['cores']} cores")
    fig.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(path, dpi=90)
    print(f"\nplot written to {path.relative_to(ROOT) if path.is_relative_to(ROOT) else path}")


if __name__ == "__main__":
    sys.exit(main())
