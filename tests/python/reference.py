"""What the Python tests compare pixkit against.

- An independent numpy model of the colour conversions, written from the
  rules in pixkit.h: luma in double rounded once to float, colour
  differences as float subtractions, and back: float sums for R and B, G in
  double from the R and B bytes, each channel + 0.5, truncated, limited to
  0..255 (NaN and +inf give 255).
- The C library itself, libpixkit.so through ctypes (PIXKIT_LIBRARY), on
  the same arrays.
"""
import ctypes
import os

import numpy as np

WR, WG, WB = 0.299, 0.587, 0.114  # doubles, used only in double


# ---------------------------------------------------------------------------
# The numpy model
# ---------------------------------------------------------------------------

def luma(rgb):
    r, g, b = (rgb[..., i].astype(np.float64) for i in range(3))
    return ((WR * r + WG * g) + WB * b).astype(np.float32)


def forward(rgb):
    """(y, cr, cb) float32 planes of an (..., 3) uint8 array."""
    y = luma(rgb)
    cr = rgb[..., 0].astype(np.float32) - y
    cb = rgb[..., 2].astype(np.float32) - y
    return y, cr, cb


def byte_clamp(v):
    """v (float64): + 0.5, truncated toward zero, limited to 0..255."""
    s = v + 0.5
    with np.errstate(invalid="ignore"):
        inside = s < 256.0  # False for NaN
        low = s < 0.0
    t = np.trunc(np.where(inside & ~low, s, 0.0))
    return np.where(inside, np.where(low, 0, t), 255).astype(np.uint8)


def backward(y, cr, cb):
    """(..., 3) uint8 from float32 planes of one shape."""
    with np.errstate(invalid="ignore", over="ignore"):
        r = byte_clamp((cr + y).astype(np.float64))  # the sums in float32
        b = byte_clamp((cb + y).astype(np.float64))
        g = byte_clamp(((y.astype(np.float64) - WR * r) - WB * b) / WG)
    return np.stack([r, g, b], axis=-1)


def means(rgb):
    """The means of rgb2ycrcb_wm: exact integer sums, then double."""
    n = rgb.shape[0] * rgb.shape[1]
    if n == 0:
        return (float("nan"),) * 3
    sr, sg, sb = (float(int(rgb[..., i].sum(dtype=np.uint64))) for i in range(3))
    ym = ((WR * sr + WG * sg) + WB * sb) / n
    return ym, sr / n - ym, sb / n - ym


def yuv_length(h, w):
    n = h * w
    return n + 2 * (n // 4)


def to_yuv(rgb, fill=0.0):
    """The packed 4:2:0 buffer of an (H, W, 3) image; floats the
    conversion does not write hold `fill`."""
    h, w = rgb.shape[:2]
    n, m, k = h * w, h // 2, w // 2
    out = np.full(yuv_length(h, w), fill, np.float32)
    if m == 0 or k == 0:
        return out
    y, cr, cb = forward(rgb[:2 * m, :2 * k])
    out[:n].reshape(h, w)[:2 * m, :2 * k] = y
    out[n:n + m * k] = cr[::2, ::2].reshape(-1)
    out[n + n // 4:n + n // 4 + m * k] = cb[::2, ::2].reshape(-1)
    return out


def from_yuv(yuv, h, w, fill=0):
    """The image yuv2rgb makes; pixels outside whole 2x2 blocks hold
    `fill`."""
    n, m, k = h * w, h // 2, w // 2
    out = np.full((h, w, 3), fill, np.uint8)
    if m == 0 or k == 0:
        return out
    y = yuv[:n].reshape(h, w)[:2 * m, :2 * k]
    cr = yuv[n:n + m * k].reshape(m, k).repeat(2, 0).repeat(2, 1)
    cb = yuv[n + n // 4:n + n // 4 + m * k].reshape(m, k).repeat(2, 0).repeat(2, 1)
    out[:2 * m, :2 * k] = backward(y, cr, cb)
    return out


def same_bits(a, b):
    """Arrays equal bit for bit (NaN payloads and signed zeros included)."""
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


# ---------------------------------------------------------------------------
# The C library
# ---------------------------------------------------------------------------

class CLibrary:
    """The C functions of libpixkit.so on C-contiguous numpy arrays."""

    def __init__(self, path):
        lib = self.lib = ctypes.CDLL(path)
        u8p, f32p = ctypes.POINTER(ctypes.c_ubyte), ctypes.POINTER(ctypes.c_float)
        f32pp, u8pp = ctypes.POINTER(f32p), ctypes.POINTER(u8p)
        i, d = ctypes.c_int, ctypes.POINTER(ctypes.c_double)
        for name, args in {
            "rgb2ycrcb": [u8p, i, f32p, f32p, f32p],
            "ycrcb2rgb": [f32pp, f32pp, f32pp, i, i, u8p],
            "rgb2ycrcb_wm": [u8p, i, i, f32pp, d, f32pp, d, f32pp, d],
            "rgb2yuv": [u8p, i, i, f32p],
            "yuv2rgb": [f32p, i, i, u8p],
            "draw_vect": [u8pp, i, i, i, i, i],
            "draw_square": [u8pp, i, i, i, i],
            "draw_diamond": [u8pp, i, i, i, i],
        }.items():
            getattr(lib, name).argtypes = args
        self.u8p, self.f32p = u8p, f32p

    def _p(self, a, kind):
        assert a.flags.c_contiguous
        return a.ctypes.data_as(kind)

    def _rows(self, plane, kind):
        table = (kind * max(plane.shape[0], 1))()
        for r in range(plane.shape[0]):
            table[r] = plane[r].ctypes.data_as(kind)
        return table

    def rgb2ycrcb(self, rgb):
        planes = [np.zeros(rgb.shape[:-1], np.float32) for _ in range(3)]
        self.lib.rgb2ycrcb(self._p(rgb, self.u8p), rgb.size // 3,
                           *(self._p(p, self.f32p) for p in planes))
        return tuple(planes)

    def ycrcb2rgb(self, y, cr, cb):
        out = np.zeros(y.shape + (3,), np.uint8)
        self.lib.ycrcb2rgb(*(self._rows(p, self.f32p) for p in (y, cr, cb)),
                           y.shape[0], y.shape[1], self._p(out, self.u8p))
        return out

    def rgb2ycrcb_wm(self, rgb):
        h, w = rgb.shape[:2]
        planes = [np.zeros((h, w), np.float32) for _ in range(3)]
        m = [ctypes.c_double() for _ in range(3)]
        t = [self._rows(p, self.f32p) for p in planes]
        self.lib.rgb2ycrcb_wm(self._p(rgb, self.u8p), h, w, t[0], ctypes.byref(m[0]),
                              t[1], ctypes.byref(m[1]), t[2], ctypes.byref(m[2]))
        return (*planes, tuple(v.value for v in m))

    def rgb2yuv(self, rgb):
        h, w = rgb.shape[:2]
        out = np.zeros(yuv_length(h, w), np.float32)
        self.lib.rgb2yuv(self._p(rgb, self.u8p), h, w, self._p(out, self.f32p))
        return out

    def yuv2rgb(self, yuv, h, w):
        out = np.zeros((h, w, 3), np.uint8)
        self.lib.yuv2rgb(self._p(yuv, self.f32p), h, w, self._p(out, self.u8p))
        return out

    def draw(self, name, img, *args):
        getattr(self.lib, name)(self._rows(img, self.u8p), *args)


def c_library():
    path = os.environ.get("PIXKIT_LIBRARY")
    if not path:
        raise RuntimeError("PIXKIT_LIBRARY names the built libpixkit.so (CTest sets it)")
    return CLibrary(path)
