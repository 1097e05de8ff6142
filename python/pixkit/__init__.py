"""pixkit for numpy: exact RGB <-> luma/colour-difference conversions,
drawing into 8-bit rasters and PNM headers and images.

The functions carry the C library's names and give its bits. Unlike the C
functions they check their arguments: a wrong dtype raises TypeError, a
wrong shape or sizes that disagree raise ValueError naming the argument, a
figure drawn past an edge raises IndexError and draws nothing, and PNM
failures raise PnmError. The conversions and drawing calls release the GIL
(all but the smallest, for which releasing costs more than it frees).

The conversions run large images on several threads (by default the CPUs
the process may run on): their keyword `threads`, set_num_threads() and the
environment variable PIXKIT_NUM_THREADS choose how many; the bits are the
same for every number.
"""
from . import _functions
from ._functions import *  # the compiled functions, every name of _functions.__all__
from ._pixkit import (  # read_pbmhdr's result codes (PnmError.code), from the C header
    PBM_BAD_NUMBER_END,
    PBM_BAD_TYPE,
    PBM_NO_INPUT,
    PBM_NOT_A_NUMBER,
    PBM_NOT_PNM,
    PBM_OK,
    PBM_TOO_LARGE,
    PBM_TOO_MANY_DIGITS,
    PBM_TRUNCATED,
    __version__,
)
from ._pnm import read_pnm, write_pnm, yuv420_planes
from ._types import PnmError, PnmHeader

__all__ = [
    "__version__",
    "PnmError",
    "PnmHeader",
    "read_pnm",
    "write_pnm",
    "yuv420_planes",
]
__all__ += _functions.__all__
