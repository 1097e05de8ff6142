"""The compiled functions under their real signatures.

The functions of _pixkit are builtins: Python reads no signature from them
(inspect.signature fails) and help() presents them as methods of a capsule.
These Python functions carry their parameters and types and pass their
arguments on; the documentation is the compiled function's. They are the
one home of the signatures: _pixkit.pyi takes them from here, and the
package exports every name of __all__.
"""
from typing import BinaryIO, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _pixkit
from ._types import PnmHeader

_U8 = npt.NDArray[np.uint8]
_F32 = npt.NDArray[np.float32]
_Planes = Tuple[_F32, _F32, _F32]


def rgb2ycrcb(
    rgb: _U8, out: Optional[_Planes] = None, threads: Optional[int] = None
) -> _Planes:
    return _pixkit.rgb2ycrcb(rgb, out, threads)


def ycrcb2rgb(
    y: _F32, cr: _F32, cb: _F32, out: Optional[_U8] = None, threads: Optional[int] = None
) -> _U8:
    return _pixkit.ycrcb2rgb(y, cr, cb, out, threads)


def rgb2ycrcb_wm(
    rgb: _U8, out: Optional[_Planes] = None, threads: Optional[int] = None
) -> Tuple[_F32, _F32, _F32, Tuple[float, float, float]]:
    return _pixkit.rgb2ycrcb_wm(rgb, out, threads)


def rgb2yuv(rgb: _U8, out: Optional[_F32] = None, threads: Optional[int] = None) -> _F32:
    return _pixkit.rgb2yuv(rgb, out, threads)


def yuv2rgb(
    yuv: _F32, height: int, width: int, out: Optional[_U8] = None,
    threads: Optional[int] = None
) -> _U8:
    return _pixkit.yuv2rgb(yuv, height, width, out, threads)


def rgb2yuv_rows(rgb: _U8, yuv: _F32, first: int, count: int) -> None:
    return _pixkit.rgb2yuv_rows(rgb, yuv, first, count)


def yuv2rgb_rows(yuv: _F32, rgb: _U8, first: int, count: int) -> None:
    return _pixkit.yuv2rgb_rows(yuv, rgb, first, count)


def set_num_threads(n: Optional[int]) -> None:
    return _pixkit.set_num_threads(n)


def get_num_threads() -> int:
    return _pixkit.get_num_threads()


def draw_vect(img: _U8, y: int, x: int, dy: int, dx: int, color: int) -> None:
    return _pixkit.draw_vect(img, y, x, dy, dx, color)


def draw_square(img: _U8, y: int, x: int, size: int, color: int) -> None:
    return _pixkit.draw_square(img, y, x, size, color)


def draw_diamond(img: _U8, y: int, x: int, size: int, color: int) -> None:
    return _pixkit.draw_diamond(img, y, x, size, color)


def read_pbmhdr(f: Union[BinaryIO, bytes, bytearray, memoryview]) -> PnmHeader:
    return _pixkit.read_pbmhdr(f)


def write_pbmhdr(
    f: BinaryIO,
    type: int,
    height: int,
    width: int,
    maxval: int,
    comment: Optional[Union[str, bytes]] = None,
) -> None:
    return _pixkit.write_pbmhdr(f, type, height, width, maxval, comment)


__all__ = [
    "rgb2ycrcb", "ycrcb2rgb", "rgb2ycrcb_wm", "rgb2yuv", "yuv2rgb", "rgb2yuv_rows",
    "yuv2rgb_rows", "set_num_threads", "get_num_threads",
    "draw_vect", "draw_square", "draw_diamond", "read_pbmhdr", "write_pbmhdr",
]

for _name in __all__:
    _f = globals()[_name]
    _f.__doc__ = getattr(_pixkit, _name).__doc__
    _f.__module__ = "pixkit"  # where users find it, and pickle looks it up
del _name, _f
