"""Python file objects read and written whole by the PNM functions: every
byte written or an OSError, short reads read on, a read that returns more
than it was asked for an error.

A file in non-blocking mode that is not ready (a raw read or write that
returns None, or BlockingIOError) is waited on through its file descriptor
until it is; a file with no descriptor to wait on raises BlockingIOError.
"""
import errno
import io
import select

from ._types import PnmError

# The most bytes asked of one read() or built for one write().
PIECE = 1 << 20


def _wait(f, writing: bool, written: int = 0) -> None:
    try:
        fd = f.fileno()
    except (AttributeError, OSError, ValueError):
        fd = None
    if fd is None:
        what = "take more bytes" if writing else "give more bytes"
        args = (errno.EAGAIN, f"f is non-blocking, cannot {what} now and has no fileno() "
                              f"to wait on")
        raise BlockingIOError(*args, written) if writing else BlockingIOError(*args)
    if hasattr(select, "poll"):
        poll = select.poll()
        poll.register(fd, select.POLLOUT if writing else select.POLLIN)
        poll.poll()
    elif writing:
        select.select([], [fd], [])
    else:
        select.select([fd], [], [])


def read_some(f, n: int) -> bytes:
    """One read() of at most n bytes: b"" only at the end of the file."""
    while True:
        try:
            chunk = f.read(n)
        except BlockingIOError:
            chunk = None
        if chunk is None:
            _wait(f, False)
            continue
        if not isinstance(chunk, (bytes, bytearray)):
            raise TypeError(f"f must be opened in binary mode: read() returned "
                            f"{type(chunk).__name__}")
        if len(chunk) > n:
            raise PnmError(f"f.read({n}) returned {len(chunk)} bytes")
        return bytes(chunk)


def read_exactly(f, count: int) -> bytes:
    """count bytes, or fewer where the file ends first. In pieces: a header
    may claim far more than the file holds, and the shortfall is the
    caller's error to report."""
    parts, got = [], 0
    while got < count:
        chunk = read_some(f, min(count - got, PIECE))
        if not chunk:
            break
        parts.append(chunk)
        got += len(chunk)
    return b"".join(parts)


def write_all(f, pieces) -> None:
    """Writes every byte of pieces (an iterable of bytes or C-contiguous
    buffers) to f, in order. A BlockingIOError raised here counts in
    characters_written the bytes of every piece that f took."""
    # A raw file's write() returning None took nothing (non-blocking, not
    # ready); other file objects whose write() returns None took everything,
    # by the convention of write methods that return nothing.
    raw = isinstance(f, io.RawIOBase)
    done = 0
    for piece in pieces:
        view = memoryview(piece).cast("B")
        at, size = 0, len(view)
        while at < size:
            try:
                n = f.write(view[at:])
            except BlockingIOError as e:
                at += getattr(e, "characters_written", 0)
                _wait(f, True, done + at)
                continue
            if n is None:
                if raw:
                    _wait(f, True, done + at)
                    continue
                n = size - at
            if not isinstance(n, int) or not 0 < n <= size - at:
                raise OSError(f"f.write() returned {n!r} for {size - at} bytes "
                              f"({done + at} written before)")
            at += n
        done += size
