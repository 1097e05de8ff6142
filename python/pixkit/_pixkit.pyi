# Type stubs of the compiled module pixkit._pixkit.
from typing import BinaryIO, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._types import PnmHeader

__version__: str
PBM_OK: int
PBM_NO_INPUT: int
PBM_NOT_PNM: int
PBM_BAD_TYPE: int
PBM_TRUNCATED: int
PBM_NOT_A_NUMBER: int
PBM_BAD_NUMBER_END: int
PBM_TOO_MANY_DIGITS: int
PBM_TOO_LARGE: int

_U8 = npt.NDArray[np.uint8]
_F32 = npt.NDArray[np.float32]
_Planes = Tuple[_F32, _F32, _F32]

def rgb2ycrcb(
    rgb: _U8, out: Optional[_Planes] = None, threads: Optional[int] = None
) -> _Planes: ...
def ycrcb2rgb(
    y: _F32, cr: _F32, cb: _F32, out: Optional[_U8] = None, threads: Optional[int] = None
) -> _U8: ...
def rgb2ycrcb_wm(
    rgb: _U8, out: Optional[_Planes] = None, threads: Optional[int] = None
) -> Tuple[_F32, _F32, _F32, Tuple[float, float, float]]: ...
def rgb2yuv(rgb: _U8, out: Optional[_F32] = None, threads: Optional[int] = None) -> _F32: ...
def yuv2rgb(
    yuv: _F32, height: int, width: int, out: Optional[_U8] = None,
    threads: Optional[int] = None
) -> _U8: ...
def rgb2yuv_rows(rgb: _U8, yuv: _F32, first: int, count: int) -> None: ...
def yuv2rgb_rows(yuv: _F32, rgb: _U8, first: int, count: int) -> None: ...
def set_num_threads(n: Optional[int]) -> None: ...
def get_num_threads() -> int: ...
def draw_vect(img: _U8, y: int, x: int, dy: int, dx: int, color: int) -> None: ...
def draw_square(img: _U8, y: int, x: int, size: int, color: int) -> None: ...
def draw_diamond(img: _U8, y: int, x: int, size: int, color: int) -> None: ...
def read_pbmhdr(f: Union[BinaryIO, bytes, bytearray, memoryview]) -> PnmHeader: ...
def write_pbmhdr(
    f: BinaryIO,
    type: int,
    height: int,
    width: int,
    maxval: int,
    comment: Optional[Union[str, bytes]] = None,
) -> None: ...
