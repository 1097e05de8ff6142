"""The conversions against the numpy model and the C library, bit for bit."""
import threading
import time
import types
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import pixkit
import reference as ref

C = ref.c_library()
RNG = np.random.default_rng(20)

# Odd, even, empty and one-pixel sizes, and one past a vector width.
SIZES = [(0, 0), (0, 5), (5, 0), (1, 1), (1, 9), (2, 2), (3, 2), (2, 3), (3, 5),
         (4, 4), (17, 33), (64, 65), (97, 130)]


def image(h, w, seed=0):
    return np.random.default_rng(seed).integers(0, 256, (h, w, 3), dtype=np.uint8)


def special_planes(h, w, seed=1):
    """Planes of ordinary values mixed with the ones the byte rule must
    handle: NaN, infinities, huge values, halves and the edges of 0..255."""
    specials = np.array([np.nan, np.inf, -np.inf, 1e30, -1e30, 3.4e38, -3.4e38, 255.5,
                         255.49998, 256.0, -0.5, -0.50001, 0.49999997, 0.5, 1e-45, -0.0,
                         2.0 ** 31, -2.0 ** 31, 2.0 ** 63], np.float32)
    rng = np.random.default_rng(seed)
    planes = []
    for _ in range(3):
        p = rng.uniform(-300, 560, (h, w)).astype(np.float32)
        mask = rng.random((h, w)) < 0.3
        p[mask] = rng.choice(specials, mask.sum())
        planes.append(p)
    return planes


@pytest.mark.parametrize("h,w", SIZES)
def test_full_resolution_matches_model_and_c(h, w):
    rgb = image(h, w, h * 100 + w)
    planes = pixkit.rgb2ycrcb(rgb)
    for got, want, c in zip(planes, ref.forward(rgb), C.rgb2ycrcb(rgb)):
        assert ref.same_bits(got, want) and ref.same_bits(got, c)
    back = pixkit.ycrcb2rgb(*planes)
    assert ref.same_bits(back, rgb)  # every colour survives the round trip
    y, cr, cb, means = pixkit.rgb2ycrcb_wm(rgb)
    for got, want in zip((y, cr, cb), planes):
        assert ref.same_bits(got, want)
    want_means = ref.means(rgb)
    c_means = C.rgb2ycrcb_wm(rgb)[3]
    assert all(type(m) is float for m in means)
    assert np.array(means).tobytes() == np.array(want_means).tobytes() == np.array(c_means).tobytes()


def test_every_colour_and_grey():
    # All 2^24 colours: the model, the C call and the round trip agree.
    v = np.arange(1 << 24, dtype=np.uint32)
    rgb = np.stack([(v >> 16) & 255, (v >> 8) & 255, v & 255], -1).astype(np.uint8)
    rgb = rgb.reshape(4096, 4096, 3)
    planes = pixkit.rgb2ycrcb(rgb)
    assert ref.same_bits(pixkit.ycrcb2rgb(*planes), rgb)
    for r in range(0, 4096, 512):  # the model a slice at a time, to bound its memory
        for got, want in zip(planes, ref.forward(rgb[r:r + 512])):
            assert ref.same_bits(got[r:r + 512], want)
    grey = np.repeat(np.arange(256, dtype=np.uint8), 3).reshape(1, 256, 3)
    y, cr, cb = pixkit.rgb2ycrcb(grey)
    assert (y == np.arange(256)).all() and not cr.any() and not cb.any()


@pytest.mark.parametrize("h,w", [(1, 1), (7, 19), (64, 64), (33, 100)])
def test_reverse_of_special_values(h, w):
    y, cr, cb = special_planes(h, w, h + w)
    got = pixkit.ycrcb2rgb(y, cr, cb)
    assert ref.same_bits(got, ref.backward(y, cr, cb))
    assert ref.same_bits(got, C.ycrcb2rgb(y, cr, cb))
    # The same planes as one packed 4:2:0 buffer.
    n = h * w
    yuv = np.concatenate([y.reshape(-1), cr.reshape(-1)[:n // 4], cb.reshape(-1)[:n // 4]])
    got = pixkit.yuv2rgb(yuv, h, w)
    assert ref.same_bits(got, ref.from_yuv(yuv, h, w)) and ref.same_bits(got, C.yuv2rgb(yuv, h, w))


def test_byte_rule_edges():
    # Values on each side of the rounding and limiting edges, one pixel each.
    y = np.array([[100.75, 128, 0, 255.49998, 255.5, np.nan, np.inf, -np.inf, -0.50001]],
                 np.float32)
    zero = np.zeros_like(y)
    got = pixkit.ycrcb2rgb(y, zero, zero)
    assert got[0, :, 0].tolist() == [101, 128, 0, 255, 255, 255, 255, 0, 0]
    assert ref.same_bits(got, ref.backward(y, zero, zero))


@pytest.mark.parametrize("h,w", SIZES)
def test_yuv420_matches_model_and_c(h, w):
    rgb = image(h, w, 7 * h + w)
    yuv = pixkit.rgb2yuv(rgb)
    assert yuv.shape == (ref.yuv_length(h, w),)
    assert ref.same_bits(yuv, ref.to_yuv(rgb))  # unwritten floats are 0
    assert ref.same_bits(yuv, C.rgb2yuv(rgb))
    back = pixkit.yuv2rgb(yuv, h, w)
    assert ref.same_bits(back, ref.from_yuv(yuv, h, w))  # odd edges are 0
    assert ref.same_bits(back, C.yuv2rgb(yuv, h, w))


@pytest.mark.parametrize("h,w", [(3, 2), (2, 3), (5, 7), (6, 8), (1, 4)])
def test_yuv420_out_keeps_what_c_does_not_write(h, w):
    rgb = image(h, w, 3)
    out = np.full(ref.yuv_length(h, w), -7.25, np.float32)
    assert pixkit.rgb2yuv(rgb, out=out) is out
    assert ref.same_bits(out, ref.to_yuv(rgb, fill=-7.25))
    img = np.full((h, w, 3), 99, np.uint8)
    assert pixkit.yuv2rgb(out, h, w, out=img) is img
    assert ref.same_bits(img, ref.from_yuv(out, h, w, fill=99))


def test_yuv420_planes_are_views():
    h, w = 6, 9
    rgb = image(h, w, 5)
    yuv = pixkit.rgb2yuv(rgb)
    y, cr, cb = pixkit.yuv420_planes(yuv, h, w)
    assert y.shape == (6, 9) and cr.shape == cb.shape == (3, 4)
    full = ref.forward(rgb)
    assert ref.same_bits(y[:, :8], full[0][:, :8]) and not y[:, 8].any()  # odd last column
    assert ref.same_bits(cr, full[1][:6:2, :8:2]) and ref.same_bits(cb, full[2][:6:2, :8:2])
    cr[1, 2] = 1234.5
    assert yuv[h * w + 1 * 4 + 2] == 1234.5


@pytest.mark.parametrize("h,w", [(2, 2), (9, 7), (40, 33)])
def test_block_rows_in_any_order_give_the_whole_image(h, w):
    rgb = image(h, w, 11)
    whole = pixkit.rgb2yuv(rgb)
    yuv = np.full_like(whole, 0)
    back = np.zeros((h, w, 3), np.uint8)
    # Ranges past either end and empty ones convert nothing outside the image.
    # So do the ends of the 64-bit range, which the clipping must not overflow.
    ranges = [(5, 100), (-3, 4), (1, 0), (2, 3), (1, 1), (-10, 2), (10 ** 12, 5),
              (-2 ** 63, 2 ** 63 - 1), (2 ** 63 - 1, 2 ** 63 - 1), (-2 ** 63, -2 ** 63)]
    for first, count in ranges:
        pixkit.rgb2yuv_rows(rgb, yuv, first, count)
    assert ref.same_bits(yuv, whole)
    for first, count in reversed(ranges):
        pixkit.yuv2rgb_rows(whole, back, first, count)
    assert ref.same_bits(back, pixkit.yuv2rgb(whole, h, w))


def test_layouts_without_copies_give_the_same_bits():
    big = image(40, 50, 9)
    crop = big[3:30, 5:41]  # rows strided, pixels contiguous
    flipped = big[::-1]
    for view in (crop, flipped, np.asfortranarray(big)):
        want = ref.forward(np.ascontiguousarray(view))
        for got, w in zip(pixkit.rgb2ycrcb(view), want):
            assert ref.same_bits(got, w)
        assert ref.same_bits(pixkit.rgb2yuv(view), ref.to_yuv(np.ascontiguousarray(view)))
        planes = [np.ascontiguousarray(p) for p in want]
        # Planes cropped out of larger ones, and an output crop.
        host = [np.full((view.shape[0] + 4, view.shape[1] + 6), np.nan, np.float32)
                for _ in range(3)]
        for hp, p in zip(host, planes):
            hp[2:-2, 3:-3] = p
        views = [hp[2:-2, 3:-3] for hp in host]
        canvas = np.full((view.shape[0] + 2, view.shape[1] + 2, 3), 7, np.uint8)
        out = canvas[1:-1, 1:-1]
        assert pixkit.ycrcb2rgb(*views, out=out) is out
        assert ref.same_bits(out, np.ascontiguousarray(view))
        assert (canvas[0] == 7).all() and (canvas[:, 0] == 7).all()
        # rgb2ycrcb_wm into strided planes.
        outs = tuple(hp[2:-2, 3:-3] for hp in
                     [np.zeros((view.shape[0] + 4, view.shape[1] + 6), np.float32)
                      for _ in range(3)])
        res = pixkit.rgb2ycrcb_wm(view, out=outs)
        assert all(r is o for r, o in zip(res[:3], outs))
        for o, w in zip(outs, want):
            assert ref.same_bits(o, w)
        assert np.array(res[3]).tobytes() == np.array(ref.means(np.ascontiguousarray(view))).tobytes()


def unaligned(a, strides=None):
    """A copy of `a` one byte into a buffer: not aligned for float32."""
    u = np.ndarray(a.shape, a.dtype, buffer=bytearray(a.nbytes * 2 + 1), offset=1,
                   strides=strides)
    u[...] = a
    assert not u.flags.aligned
    return u


def test_unaligned_float_inputs_are_copied_and_give_the_same_bits():
    rgb = image(60, 80, 11)  # a float plane larger than the image it makes
    y, cr, cb = pixkit.rgb2ycrcb(rgb)
    yuv = pixkit.rgb2yuv(rgb)
    full, back = pixkit.ycrcb2rgb(y, cr, cb), pixkit.yuv2rgb(yuv, 60, 80)
    rows = np.zeros_like(rgb)
    # (call, its arguments, the array it returns or writes, the bits it must hold)
    cases = {
        "ycrcb2rgb planes": (pixkit.ycrcb2rgb, (unaligned(y), cr, unaligned(cb)), None, full),
        "ycrcb2rgb row stride": (pixkit.ycrcb2rgb, (y, unaligned(cr, (322, 4)), cb), None, full),
        "yuv2rgb": (pixkit.yuv2rgb, (unaligned(yuv), 60, 80), None, back),
        "yuv2rgb_rows": (pixkit.yuv2rgb_rows, (unaligned(yuv), rows, 0, 30), rows, back),
    }
    import tracemalloc
    for name, (call, args, written, want) in cases.items():
        tracemalloc.start()
        try:
            got = call(*args)
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        assert ref.same_bits(got if written is None else written, want), name
        assert peak >= y.nbytes, f"{name}: not copied"  # the kernels get aligned floats


def test_any_leading_shape():
    stack = RNG.integers(0, 256, (2, 3, 5, 4, 3), dtype=np.uint8)
    for got, want in zip(pixkit.rgb2ycrcb(stack), ref.forward(stack)):
        assert got.shape == (2, 3, 5, 4) and ref.same_bits(got, want)
    one = np.array([10, 200, 30], np.uint8)
    y, cr, cb = pixkit.rgb2ycrcb(one)
    assert y.shape == () and ref.same_bits(y, ref.forward(one)[0])
    # A view whose leading axes cannot fold into one row stride is copied.
    odd = stack[:, ::2]
    for got, want in zip(pixkit.rgb2ycrcb(odd), ref.forward(np.ascontiguousarray(odd))):
        assert ref.same_bits(got, want)


def test_contiguous_inputs_are_not_copied():
    import tracemalloc
    rgb = image(512, 512, 4)
    planes = tuple(np.empty((512, 512), np.float32) for _ in range(3))
    yuv = np.empty(ref.yuv_length(512, 512), np.float32)
    back = np.empty_like(rgb)
    tracemalloc.start()
    try:
        pixkit.rgb2ycrcb(rgb, out=planes)
        pixkit.rgb2ycrcb(rgb[10:500, 3:300], out=tuple(p[10:500, 3:300] for p in planes))
        pixkit.ycrcb2rgb(*(p[:, 1:] for p in planes), out=back[:, 1:])
        pixkit.rgb2ycrcb_wm(rgb, out=planes)
        pixkit.rgb2yuv(rgb, out=yuv)
        pixkit.yuv2rgb(yuv, 512, 512, out=back)
        pixkit.rgb2yuv_rows(rgb, yuv, 0, 100)
        pixkit.yuv2rgb_rows(yuv, back, 0, 100)
        no_copy = tracemalloc.get_traced_memory()[1]
        tracemalloc.reset_peak()
        pixkit.rgb2yuv(rgb[:, ::-1], out=yuv)  # pixels reversed: copied
        copied = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert no_copy < 64 * 1024  # row tables only
    assert copied >= rgb.nbytes


def test_bands_on_threads_give_one_call_bits():
    h, w = 270, 480
    rgb = image(h, w, 21)
    whole = pixkit.rgb2yuv(rgb)
    yuv = np.zeros_like(whole)
    planes = tuple(np.zeros((h, w), np.float32) for _ in range(3))
    bands = [(i * (h // 2) // 4, (i + 1) * (h // 2) // 4 - i * (h // 2) // 4) for i in range(4)]
    rows = [(i * h // 4, (i + 1) * h // 4) for i in range(4)]
    with ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda b: pixkit.rgb2yuv_rows(rgb, yuv, *b), bands))
        list(pool.map(lambda r: pixkit.rgb2ycrcb(rgb[r[0]:r[1]],
                                                 out=tuple(p[r[0]:r[1]] for p in planes)), rows))
    assert ref.same_bits(yuv, whole)
    for got, want in zip(planes, ref.forward(rgb)):
        assert ref.same_bits(got, want)


# Long calls of every kind that releases the GIL (each site of the
# binding: the conversions on one thread and on several, the 4:2:0 block
# rows, drawing), on arrays made once for them all.
H, W = 2000, 3000
LONG_CALLS = {
    "rgb2ycrcb": lambda a: pixkit.rgb2ycrcb(a.rgb, out=a.planes, threads=1),
    "rgb2ycrcb on threads": lambda a: pixkit.rgb2ycrcb(a.rgb, out=a.planes),
    "ycrcb2rgb": lambda a: pixkit.ycrcb2rgb(*a.planes, out=a.out, threads=1),
    "rgb2ycrcb_wm": lambda a: pixkit.rgb2ycrcb_wm(a.rgb, out=a.planes, threads=1),
    "rgb2ycrcb_wm on threads": lambda a: pixkit.rgb2ycrcb_wm(a.rgb, out=a.planes, threads=4),
    "rgb2yuv": lambda a: pixkit.rgb2yuv(a.rgb, out=a.yuv, threads=1),
    "yuv2rgb": lambda a: pixkit.yuv2rgb(a.yuv, H, W, out=a.out, threads=1),
    "rgb2yuv_rows": lambda a: pixkit.rgb2yuv_rows(a.rgb, a.yuv, 0, H // 2),
    "yuv2rgb_rows": lambda a: pixkit.yuv2rgb_rows(a.yuv, a.out, 0, H // 2),
    "draw_vect": lambda a: pixkit.draw_vect(a.line, 0, 0, 0, a.line.shape[1], 255),
}


@pytest.fixture(scope="module")
def big_arrays():
    rgb = image(H, W, 2)
    return types.SimpleNamespace(rgb=rgb, planes=tuple(np.empty((H, W), np.float32)
                                                       for _ in range(3)),
                                 yuv=pixkit.rgb2yuv(rgb), out=np.empty_like(rgb),
                                 line=np.zeros((1, 1 << 24), np.uint8))


@pytest.mark.parametrize("name", LONG_CALLS)
def test_long_calls_release_the_gil(name, big_arrays):
    # With a switch interval far longer than the test, this thread gets the
    # GIL from the other one only where that one lets it go: inside a call
    # that releases it, or when the thread ends. So this thread runs before
    # the other's calls are done exactly when they release the GIL, however
    # loaded the machine. The calls repeat, so that a late wake-up of this
    # thread still finds one running. (Calls below kGilFreeConvertPixels or
    # kGilFreeDrawPixels keep it.)
    import sys
    call = LONG_CALLS[name]
    finished, stop = threading.Event(), threading.Event()
    errors = []

    def run():
        try:
            for _ in range(200):
                if stop.is_set():
                    break
                call(big_arrays)
        except BaseException as e:  # reported below, not lost with the thread
            errors.append(e)
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        t = threading.Thread(target=run)
        t.start()
        ran_during_calls = not finished.is_set()
        stop.set()
        t.join()
    finally:
        sys.setswitchinterval(interval)
    assert not errors, errors
    assert ran_during_calls, "this thread ran only once the calls were done"
