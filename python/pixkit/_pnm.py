"""Whole PNM images and the planes of a packed 4:2:0 buffer, built on the
compiled functions."""
import io
import operator
import re
from typing import BinaryIO, Optional, Tuple, Union

import numpy as np

from ._pixkit import read_pbmhdr, write_pbmhdr
from ._types import PnmError, PnmHeader

_SAMPLE = re.compile(rb"\S+")


def _size(value, name: str) -> int:
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    if value < 0:
        raise ValueError(f"{name} must be >= 0, got {value}")
    return value


def yuv420_planes(yuv: np.ndarray, height: int, width: int
                  ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """yuv420_planes(yuv, height, width) -> (y, cr, cb)

    Views of the three planes of a packed 4:2:0 buffer of a height x width
    image: y of shape (height, width), cr and cb of shape (height // 2,
    width // 2), sample (i, j) belonging to the 2x2 block at rows 2i, 2i + 1
    and columns 2j, 2j + 1. Writing to a view writes the buffer. With odd
    dimensions the buffer holds a few floats at the end of each chroma
    plane that belong to no block; they are in no view.
    """
    if not isinstance(yuv, np.ndarray):
        raise TypeError(f"yuv must be a numpy float32 array, not {type(yuv).__name__}")
    if yuv.dtype != np.float32 or not yuv.dtype.isnative:
        raise TypeError(f"yuv must be a float32 array, not {yuv.dtype} (pixkit never casts)")
    height, width = _size(height, "height"), _size(width, "width")
    n = height * width
    q = n // 4
    if yuv.shape != (n + 2 * q,):
        raise ValueError(f"yuv has shape {yuv.shape}, expected ({n + 2 * q},) "
                         f"for {height}x{width} (N + 2 * (N // 4) floats)")
    m, k = height // 2, width // 2
    return (yuv[:n].reshape(height, width),
            yuv[n:n + m * k].reshape(m, k),
            yuv[n + q:n + q + m * k].reshape(m, k))


def _read_exactly(f: BinaryIO, count: int) -> bytes:
    # In pieces of at most 1 MiB: a header may claim far more than the file
    # holds (or than one read() can take), and the shortfall is the error.
    parts, got = [], 0
    while got < count:
        chunk = f.read(min(count - got, 1 << 20))
        if not chunk:
            break
        parts.append(chunk)
        got += len(chunk)
    return b"".join(parts)


def _read_plain(f: BinaryIO, count: int) -> np.ndarray:
    # Plain samples are decimal numbers separated by white space. The rest
    # of the stream is read; a seekable file is put back right after the
    # byte that ends the last sample.
    if count == 0:
        return np.zeros(0, np.int64)
    start = f.tell() if f.seekable() else None
    data = f.read()
    tokens = []
    end = 0
    for match in _SAMPLE.finditer(data):
        if len(tokens) == count:
            break
        tokens.append(match.group())
        end = match.end()
    if len(tokens) < count:
        raise PnmError(f"raster ends after {len(tokens)} of {count} samples")
    if tokens and not all(t.isdigit() for t in tokens):
        bad = next(t for t in tokens if not t.isdigit())
        raise PnmError(f"raster sample {bad[:20]!r} is not a decimal number")
    if start is not None:
        f.seek(start + min(end + 1, len(data)))
    if not tokens:
        return np.zeros(0, np.int64)
    # Long digit strings would overflow int64: any value above 255 is bad
    # anyway, so cap the width first.
    if max(len(t) for t in tokens) > 9:
        raise PnmError("raster sample above the maximum value")
    return np.array(tokens).astype(np.int64)


def read_pnm(f: Union[BinaryIO, bytes]) -> Tuple[np.ndarray, PnmHeader]:
    """read_pnm(f) -> (array, header)

    Reads one whole P2, P3, P5 or P6 image with a maximum value of 1 to 255
    from a binary file object (or bytes): a (height, width) uint8 array for
    grey images, (height, width, 3) for colour, samples as stored (not
    scaled to 255), and the header as read_pbmhdr gives it. A file is left
    after the raster (plain images: after the byte that ends the last
    sample, when the file can seek). Raises PnmError for a bad header, a
    bitmap (P1, P4), a maximum value above 255, a short raster or a sample
    above the maximum value.
    """
    if isinstance(f, (bytes, bytearray, memoryview)):
        f = io.BytesIO(bytes(f))
    header = read_pbmhdr(f)
    if header.type in (1, 4):
        raise PnmError(f"P{header.type} bitmaps are not supported (P2, P3, P5 and P6 are)")
    if not 1 <= header.maxval <= 255:
        raise PnmError(f"maximum value {header.maxval} is not supported (1 to 255 are)")
    channels = 3 if header.type in (3, 6) else 1
    shape = (header.height, header.width, 3) if channels == 3 else (header.height, header.width)
    count = header.height * header.width * channels
    if header.type in (5, 6):
        data = _read_exactly(f, count)
        if len(data) < count:
            raise PnmError(f"raster ends after {len(data)} of {count} bytes")
        array = np.frombuffer(data, np.uint8).reshape(shape).copy()
    else:
        values = _read_plain(f, count)
        if values.size and values.max() > header.maxval:
            raise PnmError("raster sample above the maximum value")
        array = values.astype(np.uint8).reshape(shape)
    if header.type in (5, 6) and array.size and array.max() > header.maxval:
        raise PnmError("raster sample above the maximum value")
    return array, header


def write_pnm(f: BinaryIO, array: np.ndarray, comment: Optional[Union[str, bytes]] = None,
              *, maxval: int = 255, plain: bool = False) -> None:
    """write_pnm(f, array, comment=None, *, maxval=255, plain=False) -> None

    Writes a (height, width) uint8 array as a grey image (P5, or P2 with
    plain=True) or a (height, width, 3) one as colour (P6, or P3), header
    by write_pbmhdr, to a binary file object. Every sample must be at most
    maxval (1 to 255).
    """
    if not isinstance(array, np.ndarray):
        raise TypeError(f"array must be a numpy uint8 array, not {type(array).__name__}")
    if array.dtype != np.uint8:
        raise TypeError(f"array must be a uint8 array, not {array.dtype} (pixkit never casts)")
    if array.ndim == 2:
        kind = 2 if plain else 5
    elif array.ndim == 3 and array.shape[2] == 3:
        kind = 3 if plain else 6
    else:
        raise ValueError(f"array must have shape (height, width) or (height, width, 3), "
                         f"got {array.shape}")
    maxval = operator.index(maxval)
    if not 1 <= maxval <= 255:
        raise ValueError(f"maxval must be 1 to 255, got {maxval}")
    if array.size and int(array.max()) > maxval:
        raise ValueError(f"array holds samples above maxval {maxval}")
    write_pbmhdr(f, kind, array.shape[0], array.shape[1], maxval, comment)
    if plain:
        values = array.reshape(array.shape[0], array.size // max(array.shape[0], 1))
        lines = []
        for row in values:
            text = [str(v) for v in row.tolist()]
            # At most 70 characters a line.
            lines.extend(" ".join(text[i:i + 17]) for i in range(0, len(text), 17))
        f.write(("\n".join(lines) + "\n").encode("ascii") if lines else b"")
    else:
        f.write(np.ascontiguousarray(array).reshape(-1).data)
