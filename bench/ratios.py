#!/usr/bin/env python3
"""Runs pixkit_bench (or reads its saved JSON) and prints the speed of every
path and the ratios to the floor, to the scalar path and to the peers.

  bench/ratios.py                      three passes over the suite, medians
  bench/ratios.py --save run.json      ... and keep the JSON of every run
  bench/ratios.py --json run.json      report a saved run
  bench/ratios.py -- --benchmark_filter=3840   pass flags to the benchmark

Each pass runs the whole suite once, so a burst of load from elsewhere on
the machine spoils one sample of many benchmarks rather than every sample
of one; each benchmark is then reported by its median (or its best,
--stat best) over the passes and any --repetitions. The frame sizes run in
two modes: warm (one frame converted again and again: a 1080p frame stays
in the last-level cache) and cold (size "<w>x<h>-cold": calls rotating over
copies that together exceed that cache twice, each call's data coming from
memory); the targets are judged on the cold one. The ratios are given
for the public functions (the kernel set chosen at load time) and for each
vector set called explicitly, so that a CPU with AVX-512 also measures the
avx2 set at frame sizes. The floor is the fastest of the floor kernels
(cached, streaming, plane runs, two passes: bench/floor.h), and the table
names the one that won.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

FUNCTIONS = ["rgb2ycrcb", "ycrcb2rgb", "rgb2ycrcb_wm", "rgb2yuv", "yuv2rgb"]
REPORT_SIZES = ["256x256", "1920x1080", "1920x1080-cold", "3840x2160", "3840x2160-cold",
                "4096x2160-b2b", "4096x2048-b2b"]
# Targets are judged in the cold mode, where no frame stays in cache.
TARGET_SIZES = ["3840x2160-cold", "1920x1080-cold"]
CACHE_SIZE = "256x256"
PEERS = ["opencv", "libyuv"]

# Targets at TARGET_SIZES: the most time relative to the floor, and the least
# speed relative to each peer and to the scalar path.
FLOOR_TARGET = {"rgb2ycrcb": 1.15, "rgb2ycrcb_wm": 1.15, "ycrcb2rgb": 1.20,
                "rgb2yuv": 1.15, "yuv2rgb": 1.40}
PEER_TARGET = {("rgb2ycrcb", "opencv"): 4.0, ("rgb2ycrcb_wm", "opencv"): 4.0,
               ("ycrcb2rgb", "opencv"): 3.0, ("rgb2yuv", "libyuv"): 1.25,
               ("yuv2rgb", "libyuv"): 1.1, ("yuv2rgb", "opencv"): 1.5}
# The paths whose frame-size ratios are checked against the targets: the
# public functions, and the avx2 set called explicitly (on an AVX2-only CPU
# the two are the same).
TARGET_PATHS = ["public", "avx2"]
FLOORS = ["floor-cached", "floor-stream", "floor-planes", "floor-2pass"]
SCALAR_TARGET = 6.0
CALL16_TARGET_NS = 30.0
# In cache (CACHE_SIZE), cycles per pixel at the measured clock of the AVX2
# set (the one an AVX2-only CPU binds) and the AVX-512 set: the reverse
# conversions; the forward ones are to stay as fast as they are.
CACHE_CYCLES_TARGET = {("avx2", "ycrcb2rgb"): 1.1, ("avx2", "yuv2rgb"): 1.1,
                       ("avx512", "ycrcb2rgb"): 0.4, ("avx512", "yuv2rgb"): 0.4}

NS_PER = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def run_bench(binary, passes, repetitions, extra):
    """Runs the suite `passes` times; returns one JSON document with every run."""
    combined = None
    for p in range(passes):
        fd, out = tempfile.mkstemp(suffix=".json")
        os.close(fd)
        cmd = [binary, "--benchmark_out=" + out, "--benchmark_out_format=json"]
        if repetitions > 1:
            cmd.append("--benchmark_repetitions=%d" % repetitions)
        cmd += extra
        print("pass %d/%d: %s" % (p + 1, passes, " ".join(cmd)), file=sys.stderr)
        # The console table goes to stderr, so stdout holds only the report.
        subprocess.run(cmd, check=True, stdout=sys.stderr)
        with open(out) as f:
            text = f.read()
        os.unlink(out)
        # A filter that matches nothing leaves the file empty.
        data = json.loads(text) if text.strip() else {"context": {}, "benchmarks": []}
        for b in data["benchmarks"]:
            b["pass"] = p
        if combined is None:
            combined = data
        else:
            combined["benchmarks"] += data["benchmarks"]
    combined["context"]["passes"] = passes
    # Debian builds Google Benchmark without NDEBUG, so its console output
    # starts with a warning about the benchmark library itself; pixkit and
    # the timed loops (inlined from the benchmark header) are built Release.
    print("note: \"Library was built as DEBUG\" above means Debian's build of Google "
          "Benchmark, not pixkit", file=sys.stderr)
    return combined


def load_results(data, stat):
    """run name -> (items per second, ns per iteration, bytes per second) over
    all samples, and run name -> {pass: items per second}."""
    samples = {}
    medians = {}
    passes = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        value = (b.get("items_per_second", 0.0), b["cpu_time"] * NS_PER[b.get("time_unit", "ns")],
                 b.get("bytes_per_second", 0.0))
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = value
        else:
            samples.setdefault(name, []).append(value)
            passes.setdefault(name, {}).setdefault(b.get("pass", 0), []).append(value[0])
    results = dict(medians)  # a saved run with aggregates only
    for name, vals in samples.items():
        if stat == "best":
            results[name] = (max(v[0] for v in vals), min(v[1] for v in vals),
                             max(v[2] for v in vals))
        else:
            results[name] = tuple(statistics.median(v[i] for v in vals) for i in range(3))
    by_pass = {name: {p: statistics.median(v) for p, v in ps.items()} for name, ps in passes.items()}
    return results, by_pass


def floor_by_pass(by_pass, fn, size):
    """pass -> the fastest floor's speed in that pass."""
    out = {}
    for f in FLOORS:
        for p, v in by_pass.get("%s/%s/%s" % (fn, f, size), {}).items():
            out[p] = max(out.get(p, 0.0), v)
    return out


def best_floor(results, fn, size):
    """(speed, name without "floor-") of the fastest floor, or (None, None)."""
    found = [(mpix(results, "%s/%s/%s" % (fn, f, size)), f[len("floor-"):]) for f in FLOORS]
    found = [f for f in found if f[0] is not None]
    return max(found) if found else (None, None)


def spread(num, den):
    """(min, max) over the passes of num[p] / den[p], from pass -> speed maps."""
    r = [num[p] / den[p] for p in num if p in den and den[p] > 0]
    return (min(r), max(r)) if len(r) > 1 else None


def fmt_spread(value, rng, form="%.2f"):
    if value is None:
        return "-"
    text = (form % value) + "x"
    return text + (" (%s-%s)" % (form % rng[0], form % rng[1]) if rng else "")


def gbps(results, name):
    r = results.get(name)
    return r[2] / 1e9 if r and r[2] > 0 else None


def mpix(results, name):
    r = results.get(name)
    return r[0] / 1e6 if r and r[0] > 0 else None


def fmt(x, form="%.0f"):
    return form % x if x is not None else "-"


def ratio(a, b):
    return a / b if a is not None and b is not None else None


def kernel_paths(results):
    paths = set()
    for name in results:
        parts = name.split("/")
        if len(parts) == 3 and parts[0] in FUNCTIONS:
            paths.add(parts[1])
    fixed = ["public"] + FLOORS + PEERS
    sets = sorted(p for p in paths if p not in fixed)
    # The scalar set first, then the vector sets.
    return sorted(sets, key=lambda p: (p != "scalar", p))


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def report(results, by_pass, context, stat):
    # Conversions only: <function>/<path>/<size> (the guard entries share the
    # shape, with a setting where the size stands).
    sizes = sorted({n.split("/")[2] for n in results
                    if n.count("/") == 2 and n.split("/")[0] in FUNCTIONS},
                   key=lambda s: ("-b2b" in s, [int(v) for v in s.split("-")[0].split("x")],
                                  s.endswith("-cold")))
    sets = kernel_paths(results)
    # The ratio tables cover the sizes that matter for throughput; a run
    # filtered to other sizes (64x64, say) gets its own sizes instead.
    report_sizes = [s for s in REPORT_SIZES if s in sizes] or sizes
    out = []
    if context:
        keys = ("cpu_model", "num_cpus", "mhz_per_cpu", "measured_mhz", "kernel_sets",
                "public_kernel_set", "bound_sets", "floor_isa", "llc_bytes", "date", "passes")
        out.append("Run: " + "; ".join("%s %s" % (k, context[k]) for k in keys if k in context))
        out.append("")

    if not sizes:
        out.append("No conversion benchmark in this run: the filter matched none of the "
                   "names <function>/<path>/<size> (e.g. rgb2yuv/public/3840x2160).")
        out.append("")

    # Speeds of every path.
    header = ["function", "size", "public"] + sets + ["floor"] + PEERS
    rows = []
    for fn in FUNCTIONS:
        for size in sizes:
            floor = best_floor(results, fn, size)[0]
            row = [fn, size, fmt(mpix(results, "%s/public/%s" % (fn, size)))]
            row += [fmt(mpix(results, "%s/%s/%s" % (fn, s, size))) for s in sets]
            row += [fmt(floor)] + [fmt(mpix(results, "%s/%s/%s" % (fn, p, size))) for p in PEERS]
            if any(cell != "-" for cell in row[2:]):
                rows.append(row)
    if rows:
        out.append("Mpixel/s, %s of all samples (one thread; higher is faster)" % stat)
        out.append("")
        out.append(table(header, rows))
        out.append("")

    # Ratios: our time over the floor's, our speed over the others'; each
    # with its spread, the lowest and highest ratio of single passes. One
    # table for the public functions and one per vector set.
    mhz = float((context or {}).get("measured_mhz") or 0) or None
    header = ["function", "size", "Mpix/s"] + (["cycles/px"] if mhz else []) + \
             ["time vs floor", "floor", "vs scalar"] + ["vs " + p for p in PEERS]
    checks = []
    for path in ["public"] + [k for k in sets if k != "scalar"]:
        rows = []
        for fn in FUNCTIONS:
            for size in report_sizes:
                name = "%s/%s/%s" % (fn, path, size)
                ours = mpix(results, name)
                if ours is None:
                    continue
                ours_p = by_pass.get(name, {})
                floor, floor_name = best_floor(results, fn, size)
                vs_floor = ratio(floor, ours)
                vs_floor_rng = spread(floor_by_pass(by_pass, fn, size), ours_p)
                scalar_name = "%s/scalar/%s" % (fn, size)
                vs_scalar = ratio(ours, mpix(results, scalar_name))
                vs_scalar_rng = spread(ours_p, by_pass.get(scalar_name, {}))
                vs_peers = [ratio(ours, mpix(results, "%s/%s/%s" % (fn, p, size))) for p in PEERS]
                vs_peers_rng = [spread(ours_p, by_pass.get("%s/%s/%s" % (fn, p, size), {}))
                                for p in PEERS]
                rows.append([fn, size, fmt(ours)] + ([fmt(mhz / ours, "%.2f")] if mhz else []) +
                            [fmt_spread(vs_floor, vs_floor_rng), floor_name or "-",
                             fmt_spread(vs_scalar, vs_scalar_rng)] +
                            [fmt_spread(v, r) for v, r in zip(vs_peers, vs_peers_rng)])
                if size in TARGET_SIZES and path in TARGET_PATHS:
                    where = size if path == "public" else "%s %s" % (size, path)
                    checks.append((fn, where, "time vs floor", vs_floor, "<=", FLOOR_TARGET[fn]))
                    if path == "public":
                        checks.append((fn, where, "vs scalar", vs_scalar, ">=", SCALAR_TARGET))
                    for p, v in zip(PEERS, vs_peers):
                        if (fn, p) in PEER_TARGET:
                            checks.append((fn, where, "vs " + p, v, ">=", PEER_TARGET[(fn, p)]))
        if rows:
            bound = (context or {}).get("public_kernel_set")
            title = "public functions" + (" (bound to %s)" % bound if bound else "") \
                if path == "public" else "the %s set, called explicitly" % path
            out.append("Ratios, %s (time vs floor: our time / the fastest floor's, which is "
                       "named; vs X: our speed / X's speed; in brackets the lowest and highest "
                       "of single passes)" % title)
            if mhz:
                out.append("cycles/px: at the %.0f MHz measured by a chain of dependent "
                           "additions (the benchmark library reports %s MHz)"
                           % (mhz, context.get("mhz_per_cpu")))
            out.append("")
            out.append(table(header, rows))
            out.append("")

    # Each kernel set in cache: cycles per pixel, medians and spread.
    if mhz and CACHE_SIZE in sizes:
        rows = []
        for fn in FUNCTIONS:
            row = [fn]
            for k in sets:
                name = "%s/%s/%s" % (fn, k, CACHE_SIZE)
                m = mpix(results, name)
                per = [v / 1e6 for v in by_pass.get(name, {}).values()]
                text = fmt(mhz / m if m else None, "%.2f")
                if m and len(per) > 1:
                    text += " (%.2f-%.2f)" % (mhz / max(per), mhz / min(per))
                row.append(text)
                if m and (k, fn) in CACHE_CYCLES_TARGET:
                    checks.append((fn, CACHE_SIZE + " " + k, "cycles/px", mhz / m, "<=",
                                   CACHE_CYCLES_TARGET[(k, fn)]))
            rows.append(row)
        out.append("In cache (%s), cycles per pixel at %.0f MHz, every kernel set" % (CACHE_SIZE, mhz))
        out.append("")
        out.append(table(["function"] + sets, rows))
        out.append("")

    # What the floors reach, in bytes.
    rows = []
    for fn in FUNCTIONS:
        row = [fn] + [" / ".join(fmt(gbps(results, "%s/%s/%s" % (fn, f, size)), "%.1f")
                                 for f in FLOORS)
                      for size in report_sizes]
        if any(cell.strip("- /") for cell in row[1:]):
            rows.append(row)
    if rows:
        out.append("Floor bandwidth, GB/s read + written: " + " / ".join(FLOORS))
        out.append("")
        out.append(table(["function"] + report_sizes, rows))
        out.append("")

    # Fixed cost of a call.
    calls = [(n, r[1]) for n, r in sorted(results.items()) if n.startswith("call")]
    if calls:
        out.append("rgb2ycrcb call cost, ns per call")
        out.append("")
        out.append(table(["call", "ns"], [[n, "%.1f" % ns] for n, ns in calls]))
        out.append("")
        c16 = results.get("call16/public")
        if c16:
            checks.append(("rgb2ycrcb", "16 px", "call, ns", c16[1], "<=", CALL16_TARGET_NS))

    if checks:
        rows = []
        for fn, size, what, value, op, target in checks:
            met = None if value is None else (value <= target if op == "<=" else value >= target)
            rows.append([fn, size, what, fmt(value, "%.2f"), "%s %.2f" % (op, target),
                         "-" if met is None else ("met" if met else "missed")])
        out.append("Targets")
        out.append("")
        out.append(table(["function", "size", "measure", "value", "target", ""], rows))
    return "\n".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--json", help="report a saved JSON run instead of running the benchmark")
    ap.add_argument("--bench", default=os.path.join(here, "..", "build", "bench", "pixkit_bench"),
                    help="benchmark binary (default: build/bench/pixkit_bench)")
    ap.add_argument("--passes", type=int, default=3, help="runs of the whole suite (default 3)")
    ap.add_argument("--repetitions", type=int, default=1,
                    help="repetitions of each benchmark within a pass (default 1)")
    ap.add_argument("--stat", choices=["median", "best"], default="median")
    ap.add_argument("--save", help="keep the JSON of the run in this file")
    ap.add_argument("extra", nargs="*", help="flags for the benchmark, after --")
    args = ap.parse_args()
    if args.json:
        with open(args.json) as f:
            data = json.load(f)
    else:
        data = run_bench(args.bench, args.passes, args.repetitions, args.extra)
        if args.save:
            with open(args.save, "w") as f:
                json.dump(data, f, indent=1)
    results, by_pass = load_results(data, args.stat)
    print(report(results, by_pass, data.get("context"), args.stat))


if __name__ == "__main__":
    main()
