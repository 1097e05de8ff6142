"""The conversions on several threads: the bits of threads=1 for every
count, band edge and layout; the bytes no band writes; the setting, its
environment variable and its default; worker threads started only when
an image is large enough, and working again in a forked child."""
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import pixkit

COUNTS = [2, 3, 7, 16, None]


def image(h, w, seed=0):
    return np.random.default_rng(seed).integers(0, 256, (h, w, 3), dtype=np.uint8)


def planes(h, w, seed=1):
    rng = np.random.default_rng(seed)
    return [rng.uniform(-300, 560, (h, w)).astype(np.float32) for _ in range(3)]


def garbage_like(a):
    """An output of a's shape and dtype holding no value a conversion gives
    (NaN floats, 0xA5 bytes), so that bytes left alone show."""
    out = np.empty_like(a)
    out.view(np.uint8).fill(0xA5)
    if out.dtype == np.float32:
        out.fill(np.nan)
    return out


# Images above the size at which the calls cut bands: odd and even heights
# and widths (the 4:2:0 buffer leaves the last odd row or column alone), a
# single row (bands of pixel runs only), and more bands than block rows.
SIZES = [(701, 673), (700, 672), (701, 672), (700, 673), (1, 300_007), (3, 120_001),
         (523, 1031)]

# Each conversion as f(image, threads, out) -> a tuple of results, out being
# None or the tuple of preallocated outputs it writes.
def yuv_of(h, w):
    return pixkit.rgb2yuv(image(h, w), threads=1)


CONVERSIONS = {
    "rgb2ycrcb": lambda rgb, t, out: pixkit.rgb2ycrcb(rgb, out=out, threads=t),
    "rgb2ycrcb_wm": lambda rgb, t, out: pixkit.rgb2ycrcb_wm(rgb, out=out, threads=t),
    "ycrcb2rgb": lambda rgb, t, out: (pixkit.ycrcb2rgb(*planes(*rgb.shape[:2]), threads=t,
                                                       out=None if out is None else out[0]),),
    "rgb2yuv": lambda rgb, t, out: (pixkit.rgb2yuv(rgb, threads=t,
                                                   out=None if out is None else out[0]),),
    "yuv2rgb": lambda rgb, t, out: (pixkit.yuv2rgb(yuv_of(*rgb.shape[:2]), *rgb.shape[:2],
                                                   threads=t, out=None if out is None else out[0]),),
}


def same(a, b):
    """Bit for bit, NaN included, and means as exact floats."""
    if isinstance(a, tuple):
        return a == b or all(x.hex() == y.hex() for x, y in zip(a, b))
    return a.dtype == b.dtype and a.shape == b.shape and \
        a.view(np.uint8).tobytes() == b.view(np.uint8).tobytes()


@pytest.mark.parametrize("name", CONVERSIONS)
@pytest.mark.parametrize("h,w", SIZES)
def test_every_thread_count_gives_the_bits_of_one(name, h, w):
    convert = CONVERSIONS[name]
    rgb = image(h, w, seed=h ^ w)
    one = convert(rgb, 1, None)
    for t in COUNTS:
        assert all(same(a, b) for a, b in zip(one, convert(rgb, t, None))), t
    # Into outputs holding garbage: what the bands leave alone is left alone
    # exactly as threads=1 leaves it.
    arrays = [a for a in one if isinstance(a, np.ndarray)]
    want = convert(rgb, 1, tuple(garbage_like(a) for a in arrays))
    for t in COUNTS:
        got = convert(rgb, t, tuple(garbage_like(a) for a in arrays))
        assert all(same(a, b) for a, b in zip(want, got)), t


def test_means_of_saturated_images():
    """The bands' byte sums at their largest (every byte 255), where a lane
    too narrow for its count would wrap, and mixed with zeros."""
    h, w = 1100, 2000
    images = {"white": np.full((h, w, 3), 255, np.uint8),
              "stripes": np.where((np.arange(w) % 2 == 0)[None, :, None], 255, 0)
              .astype(np.uint8).repeat(h, axis=0),
              "one channel": np.zeros((h, w, 3), np.uint8)}
    images["one channel"][..., 1] = 255
    for name, rgb in images.items():
        rgb = np.ascontiguousarray(np.broadcast_to(rgb, (h, w, 3)))
        want = pixkit.rgb2ycrcb_wm(rgb, threads=1)[3]
        for t in COUNTS:
            assert same(want, pixkit.rgb2ycrcb_wm(rgb, threads=t)[3]), (name, t)


# Layouts that take the row-by-row paths: a flipped image, a crop (rows at a
# stride), planes of a wider buffer as outputs.
def test_strided_layouts_give_the_bits_of_one():
    big = image(905, 711, seed=5)
    views = {"flipped": big[::-1], "cropped": big[3:-2, 5:-4]}
    for name, rgb in views.items():
        one = pixkit.rgb2ycrcb(rgb, threads=1)
        wide = np.full((3, rgb.shape[0], rgb.shape[1] + 9), np.nan, np.float32)
        out = tuple(wide[i, :, 4:-5] for i in range(3))
        for t in COUNTS:
            assert all(same(a, b) for a, b in zip(one, pixkit.rgb2ycrcb(rgb, threads=t))), name
            pixkit.rgb2ycrcb(rgb, out=out, threads=t)
            assert all(same(a, np.ascontiguousarray(b)) for a, b in zip(one, out)), name
            assert np.isnan(wide[:, :, :4]).all() and np.isnan(wide[:, :, -5:]).all()
        # rgb2ycrcb_wm: bands of rows into planes at a stride, means included.
        wm = pixkit.rgb2ycrcb_wm(rgb, threads=1)
        for t in COUNTS:
            got = pixkit.rgb2ycrcb_wm(rgb, out=out, threads=t)
            assert same(wm[3], got[3]), name
            assert all(same(a, np.ascontiguousarray(b)) for a, b in zip(wm[:3], out)), name
        back = pixkit.ycrcb2rgb(*(p[::-1] for p in one), threads=1)
        rows = np.full((rgb.shape[0], rgb.shape[1] + 3, 3), 0xA5, np.uint8)
        for t in COUNTS:
            assert same(back, pixkit.ycrcb2rgb(*(p[::-1] for p in one), threads=t)), name
            pixkit.ycrcb2rgb(*(p[::-1] for p in one), out=rows[:, 1:-2], threads=t)
            assert same(back, np.ascontiguousarray(rows[:, 1:-2])), name
            assert (rows[:, 0] == 0xA5).all() and (rows[:, -2:] == 0xA5).all()


@pytest.mark.parametrize("h,w", [(1, 1), (1, 6), (5, 1), (3, 5), (5, 8), (7, 9), (701, 673),
                                 (1, 300_007), (700, 673), (701, 672), (1081, 1923),
                                 (1080, 1923), (1081, 1922), (1, 1_500_001)])
def test_new_buffers_are_zero_where_nothing_is_converted(h, w):
    rgb = image(h, w, seed=7)
    n = h * w + 2 * (h * w // 4)
    for t in (1, None):
        # Garbage freed first in arrays of the same sizes, from the same
        # allocator, so that memory used again without clearing shows.
        garbage = [pixkit.rgb2yuv(rgb, threads=t), pixkit.yuv2rgb(np.zeros(n, np.float32), h, w)]
        for g in garbage:
            g.view(np.uint8).fill(0xA5)
        del garbage, g
        yuv = pixkit.rgb2yuv(rgb, threads=t)
        assert same(yuv, pixkit.rgb2yuv(rgb, out=np.zeros(n, np.float32), threads=1))
        back = pixkit.yuv2rgb(yuv, h, w, threads=t)
        assert same(back, pixkit.yuv2rgb(yuv, h, w, out=np.zeros((h, w, 3), np.uint8), threads=1))


@pytest.mark.parametrize("h,w", [(701, 673), (1080, 1920)])  # large arrays and small ones
def test_new_arrays_are_ordinary_numpy_arrays(h, w):
    kept = []
    for seed in range(4):  # arrays alive together, some in memory freed by others
        rgb = image(h, w, seed=seed)
        results = list(pixkit.rgb2ycrcb(rgb)) + [pixkit.rgb2yuv(rgb)]
        results.append(pixkit.yuv2rgb(results[-1], h, w))
        results.append(pixkit.ycrcb2rgb(*results[:3]))
        kept.append((rgb, results))
        del results[1]  # a freed plane, its memory for the next round
    for rgb, (y, cb, yuv, back, rgb_again) in kept:
        assert same(rgb_again, rgb)
        assert same(yuv, pixkit.rgb2yuv(rgb, threads=1))
        assert same(back, pixkit.yuv2rgb(yuv, h, w, threads=1))
        assert same(y, pixkit.rgb2ycrcb(rgb, threads=1)[0])
        for a in (y, cb, yuv, back, rgb_again):
            assert a.flags.c_contiguous and a.flags.writeable and a.flags.owndata
            assert a.base is None
            a2 = a.copy()
            a.resize(a.size + 7, refcheck=False)  # numpy's own reallocation of its memory
            assert same(a[:a2.size], a2.reshape(-1)) and not a[a2.size:].any()


def test_concurrent_calls_each_get_their_bits():
    """Callers on several Python threads at once: one has the workers, the
    others run their bands on their own threads."""
    rgb = [image(701, 673, seed=s) for s in range(6)]
    want = [pixkit.rgb2yuv(a, threads=1) for a in rgb]
    got = [None] * len(rgb)
    barrier = threading.Barrier(len(rgb))

    def work(i):
        barrier.wait()
        for _ in range(5):
            got[i] = pixkit.rgb2yuv(rgb[i], threads=4)
            assert same(got[i], want[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(rgb))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(same(a, b) for a, b in zip(want, got))


def test_set_num_threads_and_its_default():
    try:
        for n in (1, 3, 64):
            pixkit.set_num_threads(n)
            assert pixkit.get_num_threads() == n
        pixkit.set_num_threads(None)
        assert pixkit.get_num_threads() == len(os.sched_getaffinity(0))
    finally:
        pixkit.set_num_threads(None)


BAD_THREADS = [(0, ValueError, "must be >= 1 or None, got 0"),
               (-2, ValueError, "must be >= 1 or None, got -2"),
               (1.0, TypeError, "must be an int, not float"),
               ("4", TypeError, "must be an int, not str")]


@pytest.mark.parametrize("value,error,text", BAD_THREADS)
def test_bad_thread_counts_raise(value, error, text):
    rgb = image(4, 4)
    out = tuple(np.zeros((4, 4), np.float32) for _ in range(3))
    with pytest.raises(error, match=f"^threads {text}$"):
        pixkit.rgb2ycrcb(rgb, out=out, threads=value)
    assert not any(o.any() for o in out)
    with pytest.raises(error, match=f"^threads {text}$"):
        pixkit.yuv2rgb(np.zeros(24, np.float32), 4, 4, threads=value)
    with pytest.raises(error, match=f"^n {text}$"):
        pixkit.set_num_threads(value)
    assert pixkit.get_num_threads() == len(os.sched_getaffinity(0))


def run_python(*parts, env=None):
    source = "".join(textwrap.dedent(p) for p in parts)
    done = subprocess.run([sys.executable, "-c", source], capture_output=True,
                          text=True, timeout=60, env={**os.environ, **(env or {})})
    assert done.returncode == 0, done.stderr
    return done


@pytest.mark.parametrize("value,threads,warning", [
    ("3", 3, False), (" 5\n", 5, False), ("", None, False), ("0", None, True),
    ("-1", None, True), ("many", None, True), ("2.5", None, True)])
def test_environment_variable(value, threads, warning):
    done = run_python("""
        import os, warnings, pixkit
        print(pixkit.get_num_threads(), len(os.sched_getaffinity(0)))
        """, env={"PIXKIT_NUM_THREADS": value})
    got, cpus = map(int, done.stdout.split())
    assert got == (threads or cpus)
    assert ("RuntimeWarning: PIXKIT_NUM_THREADS=" in done.stderr) == warning, done.stderr


# The threads of the process after each call, in a fresh interpreter.
TASKS = """
    import os, numpy as np, pixkit
    def tasks():
        return len(os.listdir("/proc/self/task"))
    big, small = np.zeros((1080, 1920, 3), np.uint8), np.zeros((64, 64, 3), np.uint8)
    """


def test_workers_start_for_large_images_only():
    done = run_python(TASKS, """
        before = tasks()
        os.sched_setaffinity(0, set(list(os.sched_getaffinity(0))[:1]))
        pixkit.rgb2ycrcb(big)  # the default: one CPU allowed
        pixkit.rgb2ycrcb(small, threads=8)
        pixkit.rgb2yuv(big, threads=1)
        print(tasks() - before)
        pixkit.rgb2yuv(big, threads=4)
        print(tasks() - before)
        pixkit.rgb2yuv(big, threads=2)
        pixkit.yuv2rgb(pixkit.rgb2yuv(big), 1080, 1920, threads=6)
        print(tasks() - before)
        """)
    assert done.stdout.split() == ["0", "3", "5"]


def test_workers_in_a_forked_child():
    run_python(TASKS, """
        want = pixkit.rgb2ycrcb_wm(np.arange(1080 * 1920 * 3, dtype=np.uint64)
                                   .astype(np.uint8).reshape(1080, 1920, 3), threads=1)
        pixkit.rgb2yuv(big, threads=4)  # the parent's workers exist
        pid = os.fork()
        if pid == 0:
            before = tasks()
            rgb = np.arange(1080 * 1920 * 3, dtype=np.uint64).astype(np.uint8).reshape(1080, 1920, 3)
            got = pixkit.rgb2ycrcb_wm(rgb, threads=4)
            ok = tasks() - before == 3 and got[3] == want[3] and all(
                np.array_equal(a, b) for a, b in zip(got[:3], want[:3]))
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        """)
