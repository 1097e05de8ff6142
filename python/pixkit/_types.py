"""The exception and the header record of pixkit's PNM functions."""
from typing import NamedTuple, Optional


class PnmError(ValueError):
    """A PNM header or image that pixkit cannot read or write.

    ``code`` is the C library's result code (``PIXKIT_PBM_*``, -1 to -8)
    where the C function failed, ``None`` for a failure found by the
    Python functions around it (an unsupported type, a short raster).
    """

    def __init__(self, message: str, code: Optional[int] = None) -> None:
        super().__init__(message)
        self.code = code


class PnmHeader(NamedTuple):
    """A PNM header as read_pbmhdr returns it."""

    type: int
    height: int
    width: int
    maxval: int
    comment: bytes
