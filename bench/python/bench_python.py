#!/usr/bin/env python3
"""Times pixkit's Python binding against the C call on the same data, and
against OpenCV's and scikit-image's Python modules where installed, in one
run:

- per-call cost for a 16-pixel (4x4) image: the binding with out= against
  the C function called in a loop from C++ (pixkit_ctime, built with the
  benchmarks), and cv2 on the same image;
- 1920x1080 and 3840x2160 throughput, single-threaded: binding (out=) and C
  on the same arrays, rounds alternating so both see the same machine, best
  of the rounds; cv2 with one thread (cv2.setNumThreads(1)) on its nearest
  conversion, skimage's float64 ones;
- the binding's own threads (its keyword threads): 1, 2, 4 and all the
  cores allowed, with out= and with new arrays, beside a numpy copy of the
  same bytes on all the cores, against cv2 with its
  default threads on its float32 YCrCb conversions (input already float32,
  for rgb2ycrcb, rgb2ycrcb_wm and ycrcb2rgb) and its 8-bit I420 ones (for
  rgb2yuv and yuv2rgb), medians of the rounds; and the per-call cost of
  small images with the default threads against threads=1;
- 4 threads by bands by hand: the binding on a ThreadPoolExecutor (this thread runs
  band 0, as the C example does) and its speed-up over one call, against
  the C functions banded as examples/threads.c bands them (pixkit_ctime,
  threads started per call, same data, rounds alternating), with the
  speed-up the example itself prints in the same run for reference; cv2
  with 4 threads of its own pool.

    taskset -c 0-3 /usr/bin/python3 bench/python/bench_python.py [--build build] [--rounds N]

cv2's conversions are 8-bit: RGB2YCrCb writes three offset, scaled bytes per
pixel (we write three floats), and the I420 ones average the chroma of
each 2x2 block into 8-bit samples (half our bytes per pixel). They are the
nearest it offers.
"""
import argparse
import functools
import os
import statistics
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

SIZES = {"16px": (4, 4), "1080p": (1080, 1920), "4K": (2160, 3840)}


def cpu_name():
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        return "unknown CPU"
    return (f"{fields.get('model name', 'unknown CPU')} (family {fields.get('cpu family', '?')} "
            f"model {fields.get('model', '?')})")


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    flags = set(line.split(":", 1)[1].split())
                    return ("avx512" if {"avx512f", "avx512bw", "avx512vl", "avx512dq"} <= flags
                            else "avx2" if "avx2" in flags else "sse/scalar")
    except OSError:
        pass
    return "?"


def per_call(fn, args, calls):
    perf = time.perf_counter
    t0 = perf()
    for _ in range(calls):
        fn(*args)
    return (perf() - t0) / calls


class Data:
    def __init__(self, pixkit, h, w):
        rng = np.random.default_rng(h * w)
        self.h, self.w, self.n = h, w, h * w
        self.rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
        self.planes = pixkit.rgb2ycrcb(self.rgb)
        self.yuv = pixkit.rgb2yuv(self.rgb)
        self.out_planes = tuple(np.empty((h, w), np.float32) for _ in range(3))
        self.out_rgb = np.empty((h, w, 3), np.uint8)
        self.out_yuv = np.empty_like(self.yuv)


def one_thread(pixkit):
    """The conversions of pixkit with threads=1."""
    class One:
        pass
    one = One()
    for name in ("rgb2ycrcb", "ycrcb2rgb", "rgb2ycrcb_wm", "rgb2yuv", "yuv2rgb"):
        setattr(one, name, functools.partial(getattr(pixkit, name), threads=1))
    return one


def conversions(pixkit, ctime, d):
    """name -> (binding call on one thread, its args, C call, its args)"""
    pixkit = one_thread(pixkit)
    return {
        "rgb2ycrcb": (pixkit.rgb2ycrcb, (d.rgb, d.out_planes),
                      ctime.rgb2ycrcb, (d.rgb, *d.out_planes)),
        "ycrcb2rgb": (pixkit.ycrcb2rgb, (*d.planes, d.out_rgb),
                      ctime.ycrcb2rgb, (*d.planes, d.out_rgb)),
        "rgb2ycrcb_wm": (pixkit.rgb2ycrcb_wm, (d.rgb, d.out_planes),
                         ctime.rgb2ycrcb_wm, (d.rgb, *d.out_planes)),
        "rgb2yuv": (pixkit.rgb2yuv, (d.rgb, d.out_yuv), ctime.rgb2yuv, (d.rgb, d.out_yuv)),
        "yuv2rgb": (pixkit.yuv2rgb, (d.yuv, d.h, d.w, d.out_rgb),
                    ctime.yuv2rgb, (d.yuv, d.out_rgb)),
    }


def cv2_calls(cv2, d):
    ycc = np.empty((d.h, d.w, 3), np.uint8)
    out_rgb = np.empty((d.h, d.w, 3), np.uint8)
    i420 = cv2.cvtColor(d.rgb, cv2.COLOR_RGB2YUV_I420)
    i420_out = np.empty_like(i420)
    cv2.cvtColor(d.rgb, cv2.COLOR_RGB2YCrCb, dst=ycc)
    return {
        "rgb2ycrcb": (cv2.cvtColor, (d.rgb, cv2.COLOR_RGB2YCrCb, ycc), "RGB2YCrCb"),
        "ycrcb2rgb": (cv2.cvtColor, (ycc, cv2.COLOR_YCrCb2RGB, out_rgb), "YCrCb2RGB"),
        "rgb2yuv": (cv2.cvtColor, (d.rgb, cv2.COLOR_RGB2YUV_I420, i420_out), "RGB2YUV_I420"),
        "yuv2rgb": (cv2.cvtColor, (i420, cv2.COLOR_YUV2RGB_I420, out_rgb), "YUV2RGB_I420"),
    }


def skimage_calls(color, d):
    ycbcr = color.rgb2ycbcr(d.rgb)
    return {
        "rgb2ycrcb": (color.rgb2ycbcr, (d.rgb,), "rgb2ycbcr"),
        "ycrcb2rgb": (color.ycbcr2rgb, (ycbcr,), "ycbcr2rgb"),
        "rgb2yuv": (color.rgb2yuv, (d.rgb,), "rgb2yuv (full res)"),
    }


def best_time(fn, args, calls, rounds):
    return min(per_call(fn, args, calls) for _ in range(rounds))


def bands_runner(pool, threads):
    def run(fn, bands):
        futures = [pool.submit(fn, *b) for b in bands[1:]]
        fn(*bands[0])
        for f in futures:
            f.result()
    return run


def threaded_jobs(pixkit, d, threads):
    """name -> (band function, list of band args), as examples/threads.c
    splits each conversion."""
    h, n = d.h, d.n
    rgb_flat = d.rgb.reshape(-1, 3)
    out_flat = tuple(p.reshape(-1) for p in d.out_planes)

    def split(total):
        return [(total * i // threads, total * (i + 1) // threads) for i in range(threads)]

    def fwd(a, b):
        pixkit.rgb2ycrcb(rgb_flat[a:b], out=tuple(p[a:b] for p in out_flat), threads=1)

    def back(a, b):
        pixkit.ycrcb2rgb(*(p[a:b] for p in d.planes), out=d.out_rgb[a:b], threads=1)

    def fwd420(a, b):
        pixkit.rgb2yuv_rows(d.rgb, d.out_yuv, a, b - a)

    def back420(a, b):
        pixkit.yuv2rgb_rows(d.yuv, d.out_rgb, a, b - a)

    return {
        "rgb2ycrcb": (fwd, split(n)),
        "ycrcb2rgb": (back, split(h)),
        "rgb2yuv": (fwd420, split(h // 2)),
        "yuv2rgb": (back420, split(h // 2)),
    }


C_EXAMPLE_NAMES = {"rgb2ycrcb (pixel runs)": "rgb2ycrcb", "ycrcb2rgb (row tables)": "ycrcb2rgb",
                   "rgb2yuv_rows": "rgb2yuv", "yuv2rgb_rows": "yuv2rgb"}


def c_example_speedups(exe, h, w, repeats):
    """Speed-ups of 4 threads over 1 that the C threaded example measures."""
    out = subprocess.run([exe, f"{w}x{h}", str(repeats)], capture_output=True, text=True,
                         check=True).stdout
    result = {}
    for line in out.splitlines():
        for label, name in C_EXAMPLE_NAMES.items():
            if line.startswith(label):
                nums = [float(v) for v in re.findall(r"\d+", line[len(label):])]
                result[name] = (nums[0], nums[2])  # Mpixel/s at 1 and 4 threads
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    parser.add_argument("--rounds", type=int, default=15, help="alternating rounds per entry")
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--only", choices=["calls", "pool", "threads"],
                        help="only the single-thread part, the binding's threads, or the "
                        "threads by hand")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [os.path.join(build, "python"), os.path.join(build, "bench", "python")]
    import pixkit
    try:
        import pixkit_ctime as ctime
    except ImportError:
        sys.exit(f"no {build}/bench/python/pixkit_ctime*.so: build with the benchmarks on")
    try:
        import cv2
    except ImportError:
        cv2 = None
    try:
        from skimage import color
    except ImportError:
        color = None

    cores = sorted(os.sched_getaffinity(0))
    print(f"CPU: {cpu_name()} ({cpu_flags()}), {len(cores)} cores allowed: "
          f"{cores[0]}-{cores[-1]}" if cores == list(range(cores[0], cores[-1] + 1))
          else f"CPU: {cpu_name()}, cores {cores}")
    print(f"pixkit {pixkit.__version__}, numpy {np.__version__}, "
          f"cv2 {cv2.__version__ if cv2 else 'not installed'}, "
          f"skimage {__import__('skimage').__version__ if color else 'not installed'}, "
          f"Python {sys.version.split()[0]}; best of {args.rounds} rounds (other processes "
          "only ever slow a round down)")

    cv2_default = cv2.getNumThreads() if cv2 else 0
    if args.only in (None, "calls"):
        single_thread(args, pixkit, ctime, cv2, color)
    if args.only in (None, "pool"):
        if cv2:
            cv2.setNumThreads(cv2_default)
        pool(args, pixkit, cv2)
    if args.only in (None, "threads"):
        banded(args, build, pixkit, ctime, cv2)


def single_thread(args, pixkit, ctime, cv2, color):
    # --- per-call cost, 16 pixels
    d = Data(pixkit, *SIZES["16px"])
    print("\n16-pixel image (4x4), time per call, ns")
    print(f"{'conversion':14} {'C':>8} {'Python':>8} {'extra':>8}  {'cv2':>8}")
    cvc = cv2_calls(cv2, d) if cv2 else {}
    if cv2:
        cv2.setNumThreads(1)
    for name, (py_fn, py_args, c_fn, c_args) in conversions(pixkit, ctime, d).items():
        calls = 20000
        c, p = [], []
        for _ in range(args.rounds):
            c.append(c_fn(*c_args, calls))
            p.append(per_call(py_fn, py_args, calls))
        c, p = min(c), min(p)
        cv = (f"{best_time(cvc[name][0], cvc[name][1], calls, args.rounds) * 1e9:8.0f}"
              if name in cvc else f"{'-':>8}")
        print(f"{name:14} {c * 1e9:8.0f} {p * 1e9:8.0f} {(p - c) * 1e9:8.0f}  {cv}")

    # --- throughput, one thread
    for label in ("1080p", "4K"):
        h, w = SIZES[label]
        d = Data(pixkit, h, w)
        print(f"\n{label} ({w}x{h}), one thread, Mpixel/s, best of {4 * args.rounds} rounds")
        print(f"{'conversion':14} {'C':>8} {'Python':>8} {'Py/C':>7}  {'cv2':>8} {'Py/cv2':>7}"
              f"  {'skimage':>8}")
        cvc = cv2_calls(cv2, d) if cv2 else {}
        skc = skimage_calls(color, d) if color else {}
        if cv2:
            cv2.setNumThreads(1)
        for name, (py_fn, py_args, c_fn, c_args) in conversions(pixkit, ctime, d).items():
            # One call each per round, C, Python and cv2 in turn, so that all
            # three see the same moments of a shared machine.
            c, p, cv = [], [], []
            for _ in range(4 * args.rounds):
                c.append(c_fn(*c_args, 1))
                p.append(per_call(py_fn, py_args, 1))
                if name in cvc:
                    cv.append(per_call(cvc[name][0], cvc[name][1], 1))
            c, p = min(c), min(p)
            line = f"{name:14} {d.n / c / 1e6:8.0f} {d.n / p / 1e6:8.0f} {c / p:7.3f}"
            if name in cvc:
                t = min(cv)
                line += f"  {d.n / t / 1e6:8.0f} {t / p:7.2f}"
            else:
                line += f"  {'-':>8} {'-':>7}"
            if name in skc:
                t = best_time(skc[name][0], skc[name][1], 1, 3)
                line += f"  {d.n / t / 1e6:8.1f}"
            print(line)


def cv2_default_calls(cv2, d):
    """name -> (cv2 call, args, what it is) for the binding's threads table:
    float32 YCrCb where pixkit gives float planes, 8-bit I420 for 4:2:0."""
    f32 = d.rgb.astype(np.float32)
    ycc = cv2.cvtColor(f32, cv2.COLOR_RGB2YCrCb)
    ycc_out, rgb_out = np.empty_like(ycc), np.empty_like(f32)
    i420 = cv2.cvtColor(d.rgb, cv2.COLOR_RGB2YUV_I420)
    i420_out, rgb8_out = np.empty_like(i420), np.empty_like(d.rgb)
    fwd = (cv2.cvtColor, (f32, cv2.COLOR_RGB2YCrCb, ycc_out), "f32 RGB2YCrCb")
    return {
        "rgb2ycrcb": fwd,
        "rgb2ycrcb_wm": fwd,
        "ycrcb2rgb": (cv2.cvtColor, (ycc, cv2.COLOR_YCrCb2RGB, rgb_out), "f32 YCrCb2RGB"),
        "rgb2yuv": (cv2.cvtColor, (d.rgb, cv2.COLOR_RGB2YUV_I420, i420_out), "u8 RGB2YUV_I420"),
        "yuv2rgb": (cv2.cvtColor, (i420, cv2.COLOR_YUV2RGB_I420, rgb8_out), "u8 YUV2RGB_I420"),
    }


def pool_calls(pixkit, d, threads):
    """name -> (call with out=, call making new arrays) on `threads`."""
    t = threads
    return {
        "rgb2ycrcb": (lambda: pixkit.rgb2ycrcb(d.rgb, d.out_planes, threads=t),
                      lambda: pixkit.rgb2ycrcb(d.rgb, threads=t)),
        "rgb2ycrcb_wm": (lambda: pixkit.rgb2ycrcb_wm(d.rgb, d.out_planes, threads=t),
                         lambda: pixkit.rgb2ycrcb_wm(d.rgb, threads=t)),
        "ycrcb2rgb": (lambda: pixkit.ycrcb2rgb(*d.planes, out=d.out_rgb, threads=t),
                      lambda: pixkit.ycrcb2rgb(*d.planes, threads=t)),
        "rgb2yuv": (lambda: pixkit.rgb2yuv(d.rgb, d.out_yuv, threads=t),
                    lambda: pixkit.rgb2yuv(d.rgb, threads=t)),
        "yuv2rgb": (lambda: pixkit.yuv2rgb(d.yuv, d.h, d.w, d.out_yuv_rgb, threads=t),
                    lambda: pixkit.yuv2rgb(d.yuv, d.h, d.w, threads=t)),
    }


# Bytes each conversion reads and writes per pixel.
BYTES_PER_PIXEL = {"rgb2ycrcb": 15, "rgb2ycrcb_wm": 15, "ycrcb2rgb": 15, "rgb2yuv": 9,
                   "yuv2rgb": 9}


def copy_floor(n_bytes, threads, pool):
    """A call copying n_bytes / 2 bytes into a buffer of their own (n_bytes
    read and written), in one band per thread of a Python pool: numpy's
    copy releases the GIL. The pool's hand-offs (tens of microseconds) are
    in it, and numpy's stores read every line before they write it where
    the conversions' large-frame stores do not, so it bounds the memory
    floor from above; the C benchmark's floor-stream entries are the floor
    itself."""
    half = n_bytes // 2 // 64 * 64
    src, dst = np.ones(half, np.uint8), np.empty(half, np.uint8)
    cuts = [half * i // threads // 64 * 64 for i in range(threads + 1)]

    def band(i):
        np.copyto(dst[cuts[i]:cuts[i + 1]], src[cuts[i]:cuts[i + 1]])

    def run():
        futures = [pool.submit(band, i) for i in range(1, threads)]
        band(0)
        for f in futures:
            f.result()
    return run


def median_time(fn, args, calls, rounds):
    return statistics.median(per_call(fn, args, calls) for _ in range(rounds))


def pool(args, pixkit, cv2):
    # --- the binding's threads: every variant once per round, in turn, so
    # that all see the same moments of the machine; medians of the rounds.
    cores = len(os.sched_getaffinity(0))
    counts = sorted({1, 2, 4, cores})
    rounds = args.rounds
    copy_pool = ThreadPoolExecutor(max(1, cores - 1))
    for label in ("1080p", "4K"):
        h, w = SIZES[label]
        d = Data(pixkit, h, w)
        d.out_yuv_rgb = np.empty((h, w, 3), np.uint8)
        cvc = cv2_default_calls(cv2, d) if cv2 else {}
        print(f"\n{label} ({w}x{h}), the binding's threads, ms per call, median of {rounds} "
              f"rounds; cv2 on its default {cv2.getNumThreads() if cv2 else '-'} threads")
        head = "".join(f" {'t=' + str(n):>7}" for n in counts)
        print(f"{'conversion':14} {'':4}{head}  {str(counts[-1]) + '/1':>6} {'4/1':>5}"
              f"  {'cv2':>7} {'cv2/t=' + str(cores):>9}  {'new/out':>7}  {'np copy':>7}  cv2 call")
        calls = {n: pool_calls(pixkit, d, n) for n in counts}
        for name in calls[1]:
            times = {(n, k): [] for n in counts for k in (0, 1)}
            tcv = []
            for _ in range(rounds):
                for n in counts:
                    for k in (0, 1):
                        times[n, k].append(per_call(calls[n][name][k], (), 1))
                if name in cvc:
                    tcv.append(per_call(cvc[name][0], cvc[name][1], 1))
            med = {key: statistics.median(v) for key, v in times.items()}
            cv = statistics.median(tcv) if tcv else None
            floor = copy_floor(BYTES_PER_PIXEL[name] * d.n, cores, copy_pool)
            tfloor = statistics.median(per_call(floor, (), 1) for _ in range(rounds))
            for k, what in ((0, "out="), (1, "new")):
                line = f"{name:14} {what:4}" + "".join(
                    f" {med[n, k] * 1e3:7.3f}" for n in counts)
                line += f"  {med[1, k] / med[cores, k]:6.2f} {med[1, k] / med[4, k]:5.2f}"
                if cv is not None:
                    line += f"  {cv * 1e3:7.3f} {cv / med[cores, k]:9.2f}"
                else:
                    line += f"  {'-':>7} {'-':>9}"
                line += f"  {med[cores, 1] / med[cores, 0]:7.2f}" if k else f"  {'':7}"
                line += f"  {tfloor * 1e3:7.3f}" if k == 0 else f"  {'':7}"
                if k == 0 and name in cvc:
                    line += f"  {cvc[name][2]}"
                print(line)

    # --- small images: the default threads against threads=1, per call
    print(f"\nsmall images, ns per call (out=), default threads against threads=1, median of "
          f"{rounds} rounds")
    print(f"{'size':>8} {'conversion':14} {'t=1':>7} {'default':>8} {'extra':>7}")
    for h, w in ((2, 2), (16, 16), (64, 64)):
        d = Data(pixkit, h, w)
        d.out_yuv_rgb = np.empty((h, w, 3), np.uint8)
        one, default = pool_calls(pixkit, d, 1), pool_calls(pixkit, d, None)
        for name in one:
            a, b = [], []
            for _ in range(rounds):
                a.append(per_call(one[name][0], (), 20000))
                b.append(per_call(default[name][0], (), 20000))
            a, b = statistics.median(a), statistics.median(b)
            print(f"{str(h) + 'x' + str(w):>8} {name:14} {a * 1e9:7.0f} {b * 1e9:8.0f} "
                  f"{(b - a) * 1e9:7.0f}")


def banded(args, build, pixkit, ctime, cv2):
    # --- threads by bands: rounds alternate the binding on one thread and
    # in bands, and the C function on one thread and in bands (threads
    # started per call, as examples/threads.c does), one call each; best of
    # the rounds, which leaves out the calls another process interrupted.
    threads = args.threads
    rounds = 4 * args.rounds
    example = os.path.join(build, "examples", "pixkit-threads")
    with ThreadPoolExecutor(threads - 1) as pool:
        run = bands_runner(pool, threads)
        for label in ("1080p", "4K"):
            h, w = SIZES[label]
            d = Data(pixkit, h, w)
            example_speed = (c_example_speedups(example, h, w, rounds)
                             if os.path.exists(example) else {})
            print(f"\n{label}, {threads} threads by bands, Mpixel/s (x: speed-up over one "
                  f"thread), best of {rounds} rounds")
            print(f"{'conversion':14} {'Py 1':>7} {'Py ' + str(threads):>7} {'Py x':>6}"
                  f"  {'C 1':>7} {'C ' + str(threads):>7} {'C x':>6} {'Py x/C x':>8}"
                  f"  {'example x':>9}  {'cv2 ' + str(threads):>8}")
            cvc = cv2_calls(cv2, d) if cv2 else {}
            conv = conversions(pixkit, ctime, d)
            c_bands = {
                "rgb2ycrcb": (ctime.rgb2ycrcb_bands, (d.rgb, *d.out_planes)),
                "ycrcb2rgb": (ctime.ycrcb2rgb_bands, (*d.planes, d.out_rgb)),
                "rgb2yuv": (ctime.rgb2yuv_bands, (d.rgb, d.out_yuv)),
                "yuv2rgb": (ctime.yuv2rgb_bands, (d.yuv, d.out_rgb)),
            }
            for name, (band, bands) in threaded_jobs(pixkit, d, threads).items():
                calls = 1
                t = {"py1": [], "pyn": [], "c1": [], "cn": []}
                cb_fn, cb_args = c_bands[name]
                for _ in range(rounds):
                    t["py1"].append(per_call(conv[name][0], conv[name][1], calls))
                    t["pyn"].append(per_call(run, (band, bands), calls))
                    t["c1"].append(cb_fn(*cb_args, 1, calls))
                    t["cn"].append(cb_fn(*cb_args, threads, calls))
                py1, pyn, c1, cn = (min(t[k]) for k in ("py1", "pyn", "c1", "cn"))
                line = (f"{name:14} {d.n / py1 / 1e6:7.0f} {d.n / pyn / 1e6:7.0f} "
                        f"{py1 / pyn:6.2f}  {d.n / c1 / 1e6:7.0f} {d.n / cn / 1e6:7.0f} "
                        f"{c1 / cn:6.2f} {(py1 / pyn) / (c1 / cn):8.2f}")
                if name in example_speed:
                    e1, en = example_speed[name]
                    line += f"  {en / e1:9.2f}"
                else:
                    line += f"  {'-':>9}"
                if name in cvc:
                    cv2.setNumThreads(threads)
                    tcv = min(per_call(cvc[name][0], cvc[name][1], calls)
                              for _ in range(rounds))
                    line += f"  {d.n / tcv / 1e6:8.0f}"
                    cv2.setNumThreads(1)
                print(line)

if __name__ == "__main__":
    main()
