"""Bad input: each case raises its named exception, touches nothing and
never crashes."""
import io
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import pixkit

RGB = np.zeros((4, 6, 3), np.uint8)
P = np.zeros((4, 6), np.float32)
YUV = np.zeros(4 * 6 + 2 * 6, np.float32)


def planes(shape=(4, 6), dtype=np.float32):
    return tuple(np.zeros(shape, dtype) for _ in range(3))


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


def unaligned(a, strides=None):
    """A float32 array one byte into a buffer, or with a row stride that is
    no multiple of 4."""
    u = np.ndarray(a.shape, a.dtype, buffer=bytearray(a.nbytes * 2 + 1), offset=1,
                   strides=strides)
    assert not u.flags.aligned
    return u


def closed_file():
    f = io.BytesIO(b"P5\n1 1\n255\n\0")
    f.close()
    return f


def text_file():
    return io.StringIO("P5\n1 1\n255\n")


OVERLAP = np.zeros((3, 4, 6), np.float32)  # three planes and an rgb in one buffer
SHARED = np.zeros(4 * 6 * 3 * 4, np.uint8)

# (call, exception, words the message must hold)
CASES = {
    # wrong dtype: never cast
    "rgb2ycrcb int rgb": (lambda: pixkit.rgb2ycrcb(RGB.astype(np.int32)), TypeError, "uint8"),
    "rgb2ycrcb float rgb": (lambda: pixkit.rgb2ycrcb(RGB.astype(np.float32)), TypeError, "uint8"),
    "ycrcb2rgb float64 plane": (lambda: pixkit.ycrcb2rgb(P, P.astype(np.float64), P), TypeError,
                                "cr must be a float32"),
    "ycrcb2rgb big-endian plane": (lambda: pixkit.ycrcb2rgb(P.astype(">f4"), P, P), TypeError,
                                   "y must be a float32"),
    "rgb2yuv bool rgb": (lambda: pixkit.rgb2yuv(RGB.astype(bool)), TypeError, "rgb"),
    "yuv2rgb float64 yuv": (lambda: pixkit.yuv2rgb(YUV.astype(np.float64), 4, 6), TypeError, "yuv"),
    "draw int16 img": (lambda: pixkit.draw_square(np.zeros((5, 5), np.int16), 0, 0, 2, 1),
                       TypeError, "img"),
    "yuv420_planes float64": (lambda: pixkit.yuv420_planes(YUV.astype(np.float64), 4, 6),
                              TypeError, "yuv"),
    "write_pnm int array": (lambda: pixkit.write_pnm(io.BytesIO(), np.zeros((2, 2), int)),
                            TypeError, "uint8"),
    # not an array at all
    "rgb2ycrcb list": (lambda: pixkit.rgb2ycrcb([[1, 2, 3]]), TypeError, "numpy"),
    "ycrcb2rgb None plane": (lambda: pixkit.ycrcb2rgb(P, None, P), TypeError, "cr"),
    "yuv2rgb bytes": (lambda: pixkit.yuv2rgb(b"\0" * 144, 4, 6), TypeError, "yuv"),
    "draw_vect list": (lambda: pixkit.draw_vect([[0] * 4] * 4, 0, 0, 1, 1, 1), TypeError, "img"),
    "yuv2rgb float height": (lambda: pixkit.yuv2rgb(YUV, 4.0, 6), TypeError, ""),
    "out not a tuple": (lambda: pixkit.rgb2ycrcb(RGB, out=P), TypeError, "out"),
    # wrong shape
    "rgb2ycrcb 4 channels": (lambda: pixkit.rgb2ycrcb(np.zeros((2, 2, 4), np.uint8)), ValueError,
                             "rgb"),
    "rgb2ycrcb 0-d": (lambda: pixkit.rgb2ycrcb(np.zeros((), np.uint8)), ValueError, "rgb"),
    "rgb2ycrcb_wm 2-D rgb": (lambda: pixkit.rgb2ycrcb_wm(np.zeros((6, 3), np.uint8)), ValueError,
                             "rgb"),
    "rgb2yuv 4-D rgb": (lambda: pixkit.rgb2yuv(np.zeros((1, 2, 2, 3), np.uint8)), ValueError,
                        "rgb"),
    "ycrcb2rgb 1-D planes": (lambda: pixkit.ycrcb2rgb(*planes((6,))), ValueError, "y"),
    "draw 3-D img": (lambda: pixkit.draw_square(np.zeros((4, 4, 3), np.uint8), 0, 0, 2, 1),
                     ValueError, "img"),
    "yuv 2-D": (lambda: pixkit.yuv2rgb(YUV.reshape(6, 6), 4, 6), ValueError, "yuv"),
    "write_pnm 4 channels": (lambda: pixkit.write_pnm(io.BytesIO(), np.zeros((2, 2, 4), np.uint8)),
                             ValueError, "array"),
    # sizes that disagree
    "ycrcb2rgb cb of another size": (lambda: pixkit.ycrcb2rgb(P, P, np.zeros((4, 5), np.float32)),
                                     ValueError, "cb"),
    "yuv2rgb short buffer": (lambda: pixkit.yuv2rgb(YUV[:-1], 4, 6), ValueError, "yuv"),
    "yuv2rgb other size": (lambda: pixkit.yuv2rgb(YUV, 6, 4 + 1), ValueError, "yuv"),
    "yuv2rgb negative height": (lambda: pixkit.yuv2rgb(YUV, -4, 6), ValueError, "height"),
    "yuv2rgb_rows rgb of another size": (lambda: pixkit.yuv2rgb_rows(YUV, np.zeros((4, 4, 3),
                                         np.uint8), 0, 1), ValueError, "yuv"),
    "rgb2yuv_rows yuv of another size": (lambda: pixkit.rgb2yuv_rows(RGB, YUV[:-2], 0, 1),
                                         ValueError, "yuv"),
    "yuv420_planes size": (lambda: pixkit.yuv420_planes(YUV, 4, 7), ValueError, "yuv"),
    "yuv420_planes negative": (lambda: pixkit.yuv420_planes(YUV, -4, 6), ValueError, "height"),
    # out= of the wrong kind
    "out plane float64": (lambda: pixkit.rgb2ycrcb(RGB, out=planes(dtype=np.float64)), TypeError,
                          "out[0]"),
    "out two planes": (lambda: pixkit.rgb2ycrcb(RGB, out=planes()[:2]), ValueError, "out"),
    "out plane shape": (lambda: pixkit.rgb2ycrcb(RGB, out=(P, P, np.zeros((4, 5), np.float32))),
                        ValueError, "out[2]"),
    "out plane read-only": (lambda: pixkit.rgb2ycrcb_wm(RGB, out=(P.copy(), read_only(P), P.copy())),
                            ValueError, "out[1] is read-only"),
    "out plane column stride": (lambda: pixkit.rgb2ycrcb(RGB, out=(P.copy(), P.copy(),
                                np.zeros((4, 12), np.float32)[:, ::2])), ValueError, "out[2]"),
    "out planes the same": (lambda: pixkit.rgb2ycrcb(RGB, out=(P, P, P)), ValueError, "overlaps"),
    "out plane over rgb": (lambda: pixkit.rgb2ycrcb(SHARED[:72].reshape(4, 6, 3),
                           out=(SHARED[72:].view(np.float32)[:24].reshape(4, 6),
                                SHARED[:96].view(np.float32).reshape(4, 6),
                                np.zeros((4, 6), np.float32))), ValueError, "overlaps rgb"),
    "ycrcb2rgb out uint16": (lambda: pixkit.ycrcb2rgb(P, P, P, out=np.zeros((4, 6, 3), np.uint16)),
                             TypeError, "out"),
    "ycrcb2rgb out shape": (lambda: pixkit.ycrcb2rgb(P, P, P, out=np.zeros((6, 4, 3), np.uint8)),
                            ValueError, "out"),
    "ycrcb2rgb out read-only": (lambda: pixkit.ycrcb2rgb(P, P, P, out=read_only(RGB)), ValueError,
                                "read-only"),
    "ycrcb2rgb out channels apart": (lambda: pixkit.ycrcb2rgb(P, P, P, out=np.zeros((4, 6, 6),
                                     np.uint8)[:, :, ::2]), ValueError, "out"),
    "out plane not aligned": (lambda: pixkit.rgb2ycrcb(RGB, out=(P.copy(), unaligned(P), P.copy())),
                              ValueError, "out[1] is not aligned"),
    "out plane row stride not aligned": (
        lambda: pixkit.rgb2ycrcb_wm(RGB, out=(unaligned(P, (26, 4)), P.copy(), P.copy())),
        ValueError, "out[0] is not aligned"),
    "rgb2yuv out not aligned": (lambda: pixkit.rgb2yuv(RGB, out=unaligned(YUV)), ValueError,
                                "out is not aligned"),
    "rgb2yuv_rows yuv not aligned": (lambda: pixkit.rgb2yuv_rows(RGB, unaligned(YUV), 0, 2),
                                     ValueError, "yuv is not aligned"),
    "rgb2yuv out length": (lambda: pixkit.rgb2yuv(RGB, out=YUV[:-1].copy()), ValueError, "out"),
    "rgb2yuv out strided": (lambda: pixkit.rgb2yuv(RGB, out=np.zeros(72, np.float32)[::2]),
                            ValueError, "C-contiguous"),
    "rgb2yuv out read-only": (lambda: pixkit.rgb2yuv(RGB, out=read_only(YUV)), ValueError,
                              "read-only"),
    "yuv2rgb out crop": (lambda: pixkit.yuv2rgb(YUV, 4, 6, out=np.zeros((4, 7, 3), np.uint8)[:, :6]),
                         ValueError, "C-contiguous"),
    "yuv2rgb_rows rgb read-only": (lambda: pixkit.yuv2rgb_rows(YUV, read_only(RGB), 0, 2),
                                   ValueError, "read-only"),
    "rgb2yuv_rows yuv read-only": (lambda: pixkit.rgb2yuv_rows(RGB, read_only(YUV), 0, 2),
                                   ValueError, "read-only"),
    "draw read-only img": (lambda: pixkit.draw_square(read_only(np.zeros((5, 5), np.uint8)), 0, 0,
                           2, 1), ValueError, "read-only"),
    "draw img columns apart": (lambda: pixkit.draw_vect(np.zeros((5, 10), np.uint8)[:, ::2], 0, 0,
                               1, 1, 1), ValueError, "img"),
    # PNM
    "read closed file": (lambda: pixkit.read_pbmhdr(closed_file()), ValueError, "closed"),
    "write closed file": (lambda: pixkit.write_pbmhdr(closed_file(), 5, 1, 1, 255), ValueError,
                          "closed"),
    "read text file": (lambda: pixkit.read_pbmhdr(text_file()), TypeError, "binary"),
    "read not a file": (lambda: pixkit.read_pbmhdr(42), TypeError, "f"),
    "read truncated header": (lambda: pixkit.read_pbmhdr(b"P6\n640 48"), pixkit.PnmError,
                              "bad number end"),
    "read header cut before a number": (lambda: pixkit.read_pbmhdr(io.BytesIO(b"P6\n640 ")),
                                        pixkit.PnmError, "truncated"),
    "read_pnm bitmap": (lambda: pixkit.read_pnm(b"P4\n8 1\n1\n\xff"), pixkit.PnmError, "P4"),
    "read_pnm plain bitmap": (lambda: pixkit.read_pnm(b"P1\n1 1\n1\n1\n"), pixkit.PnmError, "P1"),
    "read_pnm above 16 bits": (lambda: pixkit.read_pnm(b"P5\n1 1\n65536\n\0\0\0"),
                               pixkit.PnmError, "maximum value"),
    "read_pnm maxval 0": (lambda: pixkit.read_pnm(b"P5\n1 1\n0\n\0"), pixkit.PnmError,
                          "maximum value"),
    "read_pnm short raster": (lambda: pixkit.read_pnm(b"P6\n2 2\n255\n" + b"\0" * 11),
                              pixkit.PnmError, "11 of 12"),
    "read_pnm header beyond memory": (
        lambda: pixkit.read_pnm(b"P6\n2147483647 2147483647\n255\n"), pixkit.PnmError,
        "0 of 13835058042397261827"),
    "read_pnm short plain": (lambda: pixkit.read_pnm(b"P2\n2 2\n255\n1 2 3\n"), pixkit.PnmError,
                             "3 of 4"),
    "read_pnm plain junk": (lambda: pixkit.read_pnm(b"P2\n2 1\n255\n1 x\n"), pixkit.PnmError,
                            "decimal"),
    "read_pnm above maxval": (lambda: pixkit.read_pnm(b"P5\n2 1\n100\n\x05\x65"), pixkit.PnmError,
                              "above"),
    "write comment with NUL": (lambda: pixkit.write_pbmhdr(io.BytesIO(), 5, 1, 1, 255, "a\0b"),
                               ValueError, "NUL"),
    "write height beyond int": (lambda: pixkit.write_pbmhdr(io.BytesIO(), 5, 2 ** 31, 1, 255),
                                ValueError, "height"),
    "write comment not UTF-8": (lambda: pixkit.write_pbmhdr(io.BytesIO(), 5, 1, 1, 255, "\udc80"),
                                UnicodeEncodeError, ""),
    "write comment int": (lambda: pixkit.write_pbmhdr(io.BytesIO(), 5, 1, 1, 255, 5), TypeError,
                          "comment"),
    "write_pnm above maxval": (lambda: pixkit.write_pnm(io.BytesIO(), np.full((1, 1), 9, np.uint8),
                               maxval=8), ValueError, "maxval"),
    "write_pnm 16-bit above maxval": (lambda: pixkit.write_pnm(
        io.BytesIO(), np.full((1, 2), 1000, np.uint16), maxval=999), ValueError, "maxval"),
    "write_pnm maxval above 16 bits": (lambda: pixkit.write_pnm(
        io.BytesIO(), np.zeros((1, 1), np.uint16), maxval=65536), ValueError, "65535"),
    "write_pnm byte-swapped uint16": (lambda: pixkit.write_pnm(
        io.BytesIO(), np.zeros((1, 1), np.dtype(np.uint16).newbyteorder())), TypeError,
        "uint16"),
}


@pytest.mark.parametrize("name", CASES)
def test_bad_input_raises(name):
    call, exc, words = CASES[name]
    with pytest.raises(exc) as info:
        call()
    assert words in str(info.value)


def test_failed_calls_write_nothing():
    rgb = np.arange(4 * 6 * 3, dtype=np.uint8).reshape(4, 6, 3)
    out = tuple(np.full((4, 6), 5, np.float32) for _ in range(3))
    bad = (out[0], out[1], np.full((4, 6), 5, np.float64))
    with pytest.raises(TypeError):
        pixkit.rgb2ycrcb(rgb, out=bad)
    assert all((o == 5).all() for o in out)
    yuv = np.full(36, 5, np.float32)
    with pytest.raises(ValueError):
        pixkit.rgb2yuv_rows(rgb, yuv[:-1], 0, 2)
    assert (yuv == 5).all()


# Drawing past each edge of a 10 x 12 array: (function, args).
PAST_EDGES = [
    ("draw_square", (-1, 0, 3)), ("draw_square", (0, -1, 3)), ("draw_square", (8, 0, 3)),
    ("draw_square", (0, 10, 3)), ("draw_square", (0, 0, 11)), ("draw_square", (2 ** 40, 0, 3)),
    ("draw_diamond", (-1, 4, 4)), ("draw_diamond", (4, -1, 4)), ("draw_diamond", (7, 4, 4)),
    ("draw_diamond", (4, 9, 4)), ("draw_diamond", (0, 0, 2 ** 31)),
    ("draw_vect", (0, 0, -1, 5)), ("draw_vect", (0, 0, 5, -1)), ("draw_vect", (9, 0, 2, 5)),
    ("draw_vect", (0, 11, 5, 2)), ("draw_vect", (5, 5, 0, 8)), ("draw_vect", (5, 5, 0, -7)),
    ("draw_vect", (5, 5, 6, 0)), ("draw_vect", (5, 5, -7, 0)), ("draw_vect", (0, 0, 2 ** 31, 0)),
    ("draw_vect", (-2 ** 31, 0, 1, 1)), ("draw_vect", (0, 0, 9, -2 ** 31)),
]


@pytest.mark.parametrize("name,args", PAST_EDGES)
def test_drawing_past_an_edge_raises_and_draws_nothing(name, args):
    img = np.zeros((10, 12), np.uint8)
    with pytest.raises(IndexError, match="outside the 10x12 array"):
        getattr(pixkit, name)(img, *args, 255)
    assert not img.any()


def test_figures_that_draw_nothing_never_raise():
    img = np.zeros((3, 3), np.uint8)
    pixkit.draw_vect(img, 100, -100, 0, 0, 1)
    pixkit.draw_square(img, -50, 50, 0, 1)
    pixkit.draw_square(img, -50, 50, -3, 1)
    pixkit.draw_diamond(img, -50, 50, 1, 1)
    pixkit.draw_square(np.zeros((0, 0), np.uint8), 5, 5, 0, 1)
    assert not img.any()


class IntOnly:
    """Converts with int() but is no index."""

    def __int__(self):
        return 2


class Index:
    """An index that is no int."""

    def __index__(self):
        return 2


# Where each integer argument goes: (function, arguments with None in its place).
# Every call draws or writes something with the argument 2.
IMG = np.zeros((10, 12), np.uint8)
RGB8 = np.random.default_rng(3).integers(0, 256, (8, 6, 3), dtype=np.uint8)
YUV8 = pixkit.rgb2yuv(RGB8)
INT_ARGS = {
    "draw_vect y": (pixkit.draw_vect, (IMG, None, 1, 2, 3, 255)),
    "draw_vect x": (pixkit.draw_vect, (IMG, 1, None, 2, 3, 255)),
    "draw_vect dy": (pixkit.draw_vect, (IMG, 1, 1, None, 3, 255)),
    "draw_vect dx": (pixkit.draw_vect, (IMG, 1, 1, 2, None, 255)),
    "draw_vect color": (pixkit.draw_vect, (IMG, 1, 1, 2, 3, None)),
    "draw_square y": (pixkit.draw_square, (IMG, None, 1, 3, 255)),
    "draw_square size": (pixkit.draw_square, (IMG, 1, 1, None, 255)),
    "draw_diamond x": (pixkit.draw_diamond, (IMG, 1, None, 4, 255)),
    "draw_diamond color": (pixkit.draw_diamond, (IMG, 1, 1, 4, None)),
    "yuv2rgb height": (pixkit.yuv2rgb, (np.ones(6, np.float32), None, 2)),
    "yuv2rgb width": (pixkit.yuv2rgb, (np.ones(6, np.float32), 2, None)),
    "rgb2yuv_rows first": (pixkit.rgb2yuv_rows, (RGB8, np.zeros_like(YUV8), None, 1)),
    "rgb2yuv_rows count": (pixkit.rgb2yuv_rows, (RGB8, np.zeros_like(YUV8), 0, None)),
    "yuv2rgb_rows first": (pixkit.yuv2rgb_rows, (YUV8, np.zeros_like(RGB8), None, 1)),
    "yuv2rgb_rows count": (pixkit.yuv2rgb_rows, (YUV8, np.zeros_like(RGB8), 0, None)),
    "write_pbmhdr type": (pixkit.write_pbmhdr, (io.BytesIO(), None, 1, 1, 255)),
    "write_pbmhdr height": (pixkit.write_pbmhdr, (io.BytesIO(), 5, None, 1, 255)),
    "write_pbmhdr width": (pixkit.write_pbmhdr, (io.BytesIO(), 5, 1, None, 255)),
    "write_pbmhdr maxval": (pixkit.write_pbmhdr, (io.BytesIO(), 5, 1, 1, None)),
}
NOT_INTS = [np.float32(1.9), 1.0, Decimal("2"), Fraction(2, 1), IntOnly(), np.array([2]), "2",
            None]


def with_arg(site, value):
    call, args = INT_ARGS[site]
    return call, tuple(value if a is None else a for a in args)


@pytest.mark.parametrize("site", INT_ARGS)
@pytest.mark.parametrize("value", NOT_INTS, ids=lambda v: type(v).__name__)
def test_integer_arguments_refuse_what_is_no_index(site, value):
    call, args = with_arg(site, value)
    before = [a.copy() for a in args if isinstance(a, np.ndarray)]
    with pytest.raises(TypeError) as info:
        call(*args)
    name = site.split()[1]
    assert str(info.value) == f"{name} must be an int, not {type(value).__name__}"
    after = [a for a in args if isinstance(a, np.ndarray)]
    assert all((b == a).all() for b, a in zip(before, after))
    assert all(a.getvalue() == b"" for a in args if isinstance(a, io.BytesIO))


@pytest.mark.parametrize("site", INT_ARGS)
def test_integer_arguments_take_what_operator_index_takes(site):
    results = []
    for value in (2, np.int16(2), np.uint64(2), np.array(2), Index()):
        call, args = with_arg(site, value)
        args = tuple(a.copy() if isinstance(a, np.ndarray) else
                     io.BytesIO() if isinstance(a, io.BytesIO) else a for a in args)
        got = call(*args)
        outputs = [got] if got is not None else []
        outputs += [a.getvalue() if isinstance(a, io.BytesIO) else a for a in args[:2]
                    if isinstance(a, (np.ndarray, io.BytesIO))]
        results.append([np.frombuffer(o, np.uint8) if isinstance(o, bytes) else o
                        for o in outputs])
    assert any(o.any() for o in results[0])
    for other in results[1:]:
        assert all(np.array_equal(a, b) for a, b in zip(results[0], other))


# The ranges of the C int arguments at their edges: a size, any C int (the
# header numbers), a thread count. A refused value writes nothing.
YUV22 = np.ones(6, np.float32)
INT_RANGES = [
    (lambda v: pixkit.yuv2rgb(YUV22, v, 2), -1, "height must be >= 0, got -1"),
    (lambda v: pixkit.yuv2rgb(YUV22, 2, v), 2 ** 31, "width 2147483648 exceeds 2147483647"),
    (lambda v: pixkit.yuv2rgb(YUV22, 2, v), 2 ** 70,
     "width 1180591620717411303424 exceeds 2147483647"),
    (lambda v: pixkit.write_pbmhdr(io.BytesIO(), v, 1, 1, 255), -2 ** 31 - 1,
     "type -2147483649 does not fit a C int"),
    (lambda v: pixkit.write_pbmhdr(io.BytesIO(), 5, 1, 1, v), 2 ** 31,
     "maxval 2147483648 does not fit a C int"),
    (lambda v: pixkit.rgb2ycrcb(RGB8, threads=v), -2 ** 80,
     "threads must be >= 1 or None, got -1208925819614629174706176"),
]


@pytest.mark.parametrize("call,value,message", INT_RANGES)
def test_integer_arguments_outside_their_range(call, value, message):
    with pytest.raises(ValueError) as info:
        call(value)
    assert str(info.value) == message


def test_integer_arguments_at_the_ends_of_their_range():
    f = io.BytesIO()
    pixkit.write_pbmhdr(f, -2 ** 31, 2 ** 31 - 1, 0, -1)
    assert f.getvalue() == b"P-2147483648\n0 2147483647\n-1\n"
    # A thread count past any C int is as many threads as there may be.
    got, want = pixkit.rgb2ycrcb(RGB8, threads=2 ** 100), pixkit.rgb2ycrcb(RGB8)
    assert all(np.array_equal(a.view(np.uint32), b.view(np.uint32)) for a, b in zip(got, want))
    assert pixkit.yuv2rgb(np.ones(0, np.float32), 0, 0).shape == (0, 0, 3)
