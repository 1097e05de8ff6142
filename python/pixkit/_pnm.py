"""Whole PNM images and the planes of a packed 4:2:0 buffer, built on the
compiled functions."""
import io
import operator
import os
from typing import BinaryIO, Optional, Tuple, Union

import numpy as np

from ._fileio import PIECE, read_exactly, read_some, write_all
from ._pixkit import read_pbmhdr, write_pbmhdr
from ._types import PnmError, PnmHeader

_Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO, bytes, bytearray,
                memoryview]
_Target = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO]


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


def read_pnm(f: _Source) -> Tuple[np.ndarray, PnmHeader]:
    """read_pnm(f) -> (array, header)

    Reads one whole P2, P3, P5 or P6 image with a maximum value of 1 to
    65535 from a path (str or os.PathLike, opened and closed here), a
    binary file object or bytes: a (height, width) array for grey images,
    (height, width, 3) for colour, samples as stored (not scaled), and the
    header as read_pbmhdr gives it. The array is uint8 for a maximum value
    up to 255 and uint16 above (two bytes a sample in P5 and P6, most
    significant first). A file object is left right after the raster
    (plain images: after the byte that ends the last sample). Raises
    PnmError for a bad header, a bitmap (P1, P4), a maximum value of 0 or
    above 65535, a short raster, a sample above the maximum value or a
    read() that returns more bytes than it was asked for.
    """
    if isinstance(f, (bytes, bytearray, memoryview)):
        return _read_image(io.BytesIO(bytes(f)))
    if isinstance(f, (str, os.PathLike)):
        with open(f, "rb") as file:
            return _read_image(file)
    return _read_image(f)


def _read_image(f: BinaryIO) -> Tuple[np.ndarray, PnmHeader]:
    header = read_pbmhdr(f)
    if header.type in (1, 4):
        raise PnmError(f"P{header.type} bitmaps are not supported (P2, P3, P5 and P6 are)")
    if not 1 <= header.maxval <= 65535:
        raise PnmError(f"maximum value {header.maxval} is not supported (1 to 65535 are)")
    dtype = np.uint8 if header.maxval <= 255 else np.uint16
    channels = 3 if header.type in (3, 6) else 1
    shape = (header.height, header.width, 3) if channels == 3 else (header.height, header.width)
    count = header.height * header.width * channels
    if header.type in (5, 6):
        # One byte a sample up to 255, else two, most significant first.
        size = count * np.dtype(dtype).itemsize
        data = read_exactly(f, size)
        if len(data) < size:
            raise PnmError(f"raster ends after {len(data)} of {size} bytes")
        samples = np.frombuffer(data, ">u2" if dtype == np.uint16 else np.uint8).astype(dtype)
        _check_maxval(samples, header.maxval)
    else:
        samples = _read_plain(f, count, header.maxval, dtype)
    return samples.reshape(shape), header


def _check_maxval(samples: np.ndarray, maxval: int) -> None:
    # Nothing to look for where the dtype holds no larger value.
    if maxval < np.iinfo(samples.dtype).max and samples.size and int(samples.max()) > maxval:
        raise PnmError("raster sample above the maximum value")


def _read_plain(f: BinaryIO, count: int, maxval: int, dtype) -> np.ndarray:
    # Plain samples are decimal numbers separated by white space, leading
    # zeros allowed. Each sample still due takes at least two bytes (a digit
    # and the byte that ends it), so asking for no more than that never
    # reads past the byte that ends the last sample: the file is left right
    # after it, whether or not it can seek.
    digits = len(str(maxval))
    pieces, done, carry = [], 0, b""
    while done < count:
        due = count - done
        chunk = read_some(f, min(PIECE, 2 * due - (1 if carry else 0)))
        data = carry + chunk
        tokens = data.split()
        carry = b""
        if chunk and tokens and not data[-1:].isspace():
            # A sample cut by the end of the read: kept for the next one,
            # its leading zeros dropped so that it stays short.
            carry = _shorten(tokens.pop(), digits)
        if tokens:
            pieces.append(_plain_samples(tokens, digits, maxval, dtype))
            done += len(tokens)
        if not chunk:
            break
    if done < count:
        raise PnmError(f"raster ends after {done} of {count} samples")
    return np.concatenate(pieces) if pieces else np.zeros(0, dtype)


def _shorten(token: bytes, digits: int) -> bytes:
    if len(token) <= digits:
        return token
    return _plain_text_of([token], digits)


def _plain_text_of(tokens: list, digits: int) -> bytes:
    # The samples separated by single spaces, once they are checked: digits
    # only, and no more of them than maxval has after the leading zeros (a
    # longer number is above it, and would overflow were it converted).
    text = b" ".join(tokens)
    if text.translate(None, b"0123456789 "):
        bad = next(t for t in tokens if not t.isdigit())
        raise PnmError(f"raster sample {bad[:20]!r} is not a decimal number")
    if max(map(len, tokens)) > digits:
        tokens = [t.lstrip(b"0") or b"0" for t in tokens]
        if max(map(len, tokens)) > digits:
            raise PnmError("raster sample above the maximum value")
        text = b" ".join(tokens)
    return text


def _plain_samples(tokens: list, digits: int, maxval: int, dtype) -> np.ndarray:
    values = np.fromstring(_plain_text_of(tokens, digits), np.uint32, sep=" ")
    _check_maxval(values, maxval)
    return values.astype(dtype)


def write_pnm(f: _Target, array: np.ndarray, comment: Optional[Union[str, bytes]] = None,
              *, maxval: Optional[int] = None, plain: bool = False) -> None:
    """write_pnm(f, array, comment=None, *, maxval=None, plain=False) -> None

    Writes a (height, width) uint8 or uint16 array as a grey image (P5, or
    P2 with plain=True) or a (height, width, 3) one as colour (P6, or P3),
    header by write_pbmhdr, to a path (str or os.PathLike, created or
    truncated, and closed here) or a binary file object. maxval is 1 to
    65535, by default 255 for uint8 and 65535 for uint16; every sample must
    be at most maxval. Above 255 every sample takes two bytes (most
    significant first). Every argument is checked before the path is opened
    or the first byte is written; every byte is written or OSError raised.
    """
    if not isinstance(array, np.ndarray):
        raise TypeError(f"array must be a numpy uint8 or uint16 array, not {type(array).__name__}")
    if array.dtype not in (np.uint8, np.uint16) or not array.dtype.isnative:
        raise TypeError(f"array must be a uint8 or uint16 array, not {array.dtype} "
                        f"(pixkit never casts)")
    if array.ndim == 2:
        kind = 2 if plain else 5
    elif array.ndim == 3 and array.shape[2] == 3:
        kind = 3 if plain else 6
    else:
        raise ValueError(f"array must have shape (height, width) or (height, width, 3), "
                         f"got {array.shape}")
    if maxval is None:
        maxval = 255 if array.dtype == np.uint8 else 65535
    try:
        maxval = operator.index(maxval)
    except TypeError:
        raise TypeError(f"maxval must be an int, not {type(maxval).__name__}") from None
    if not 1 <= maxval <= 65535:
        raise ValueError(f"maxval must be 1 to 65535, got {maxval}")
    # The header first, in memory: its checks (dimensions that fit a C int,
    # the comment) come before any sample is looked at.
    header = io.BytesIO()
    write_pbmhdr(header, kind, array.shape[0], array.shape[1], maxval, comment)
    if maxval < np.iinfo(array.dtype).max and array.size and int(array.max()) > maxval:
        raise ValueError(f"array holds samples above maxval {maxval}")
    pieces = _pieces(header.getvalue(), array, maxval, plain)
    if isinstance(f, (str, os.PathLike)):
        with open(f, "wb") as file:
            write_all(file, pieces)
    else:
        write_all(f, pieces)


def _pieces(header: bytes, array: np.ndarray, maxval: int, plain: bool):
    # The header, then a block of rows at a time: a strided or byte-swapped
    # copy, or the text, of about a piece at most.
    yield header
    wide = maxval > 255
    row_bytes = array[:1].size * (2 if wide else 1) * (4 if plain else 1)
    rows = max(1, PIECE // max(row_bytes, 1))
    for r in range(0, array.shape[0], rows):
        block = array[r:r + rows]
        if plain:
            yield _plain_text(block, 11 if wide else 17)
        else:
            samples = np.ascontiguousarray(block, ">u2" if wide else np.uint8)
            yield samples.reshape(-1).view(np.uint8)


def _plain_text(block: np.ndarray, per_line: int) -> bytes:
    # Each image row on lines of per_line samples: at most 70 characters.
    lines = []
    for row in block.reshape(block.shape[0], -1):
        text = [str(v) for v in row.tolist()]
        lines.extend(" ".join(text[i:i + per_line]) + "\n" for i in range(0, len(text), per_line))
    return "".join(lines).encode("ascii")
