"""PNM headers through the C reader and writer, and whole images."""
import io
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import pixkit


def header_bytes(*args, **kw):
    f = io.BytesIO()
    pixkit.write_pbmhdr(f, *args, **kw)
    return f.getvalue()


def test_writer_bytes():
    assert header_bytes(6, 480, 640, 255) == b"P6\n640 480\n255\n"
    assert header_bytes(5, 2, 3, 255, "one\ntwo") == b"P5\n#one\n#two\n3 2\n255\n"
    assert header_bytes(4, 1, 8, 1, b"\xff") == b"P4\n#\xff\n8 1\n1\n"
    assert header_bytes(9, -1, 0, -5) == b"P9\n0 -1\n-5\n"  # nothing validated, as in C


# Comments around the first buffer's 1023 bytes, and far beyond.
@pytest.mark.parametrize("comment", [None, "", "x", "a\nb\n\nc", "x" * 1022, "x" * 1023,
                                     "x" * 1024, "a\n" * 511 + "b", "é" * 700, "#" * 3000])
def test_header_round_trip_leaves_the_file_at_the_raster(comment):
    f = io.BytesIO()
    pixkit.write_pbmhdr(f, 5, 3, 2, 200, comment)
    f.write(b"RASTER")
    f.seek(0)
    h = pixkit.read_pbmhdr(f)
    assert isinstance(h, pixkit.PnmHeader)
    assert (h.type, h.height, h.width, h.maxval) == (5, 3, 2, 200)
    assert h.comment == ("" if comment is None else comment).encode()
    assert f.read() == b"RASTER"
    assert pixkit.read_pbmhdr(f.getvalue()) == h


def run_child(source):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    return done.stdout


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than any limit")
def test_a_header_in_large_bytes_takes_memory_for_its_comment_only():
    # 256 MiB of raster after a short header, and an address-space limit
    # 64 MiB above what the process holds: the comment's buffer is bounded
    # by the header's bytes, not by the input's.
    run_child(r"""
        import resource, pixkit
        data = b"P5\n#c\n2 1\n255\n" + b"\x01" * (256 << 20)
        with open("/proc/self/statm") as f:
            held = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (held + (64 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
        for source in (data, memoryview(data)[:-1], bytearray(data[:1 << 20])):
            h = pixkit.read_pbmhdr(source)
            assert h == (5, 1, 2, 255, b"c"), h
        """)


def test_reloaded_helper_modules_leave_the_package_classes_in_use():
    # The PNM functions keep the classes and helpers of the package's
    # import: a reload of their modules does not change what they raise.
    run_child(r"""
        import importlib, io, pixkit, pixkit._fileio, pixkit._types
        importlib.reload(pixkit._types)
        importlib.reload(pixkit._fileio)
        try:
            pixkit.read_pbmhdr(b"Q6")
        except pixkit.PnmError as e:
            assert e.code == pixkit.PBM_NOT_PNM
        h = pixkit.read_pbmhdr(io.BytesIO(b"P6\n1 1\n255\n"))
        assert type(h) is pixkit.PnmHeader
        f = io.BytesIO()
        pixkit.write_pbmhdr(f, 6, 1, 1, 255)
        assert f.getvalue() == b"P6\n1 1\n255\n"
        """)


@pytest.mark.parametrize("data,code", [
    (b"", pixkit.PBM_NO_INPUT),
    (b"Q6\n1 1\n255\n", pixkit.PBM_NOT_PNM),
    (b"P7\n1 1\n255\n", pixkit.PBM_BAD_TYPE),
    (b"P", pixkit.PBM_BAD_TYPE),
    (b"P6\n1 1\n", pixkit.PBM_TRUNCATED),
    (b"P6\n# never ends", pixkit.PBM_TRUNCATED),
    (b"P6\n1 x 255\n", pixkit.PBM_NOT_A_NUMBER),
    (b"P6\n1 1z 255\n", pixkit.PBM_BAD_NUMBER_END),
    (b"P6\n1 1 255", pixkit.PBM_BAD_NUMBER_END),
    (b"P6\n" + b"1" * 64 + b" 1 255\n", pixkit.PBM_TOO_MANY_DIGITS),
    (b"P6\n2147483648 1 255\n", pixkit.PBM_TOO_LARGE),
])
def test_reader_failures_carry_the_c_code(data, code):
    for source in (data, io.BytesIO(data), bytearray(data)):
        with pytest.raises(pixkit.PnmError) as info:
            pixkit.read_pbmhdr(source)
        assert info.value.code == code and isinstance(info.value, ValueError)
        assert str(info.value)


def test_reader_leaves_the_file_where_c_leaves_its_stream():
    # After -5 and -6 the offending byte is consumed; after -8 the byte that
    # ended the number is not.
    for data, code, rest in [(b"P6\n1 x", pixkit.PBM_NOT_A_NUMBER, b""),
                             (b"P6\n1 2z3", pixkit.PBM_BAD_NUMBER_END, b"3"),
                             (b"P6\n4294967296 1 255", pixkit.PBM_TOO_LARGE, b" 1 255")]:
        f = io.BytesIO(data)
        with pytest.raises(pixkit.PnmError) as info:
            pixkit.read_pbmhdr(f)
        assert info.value.code == code and f.read() == rest


def test_reader_on_a_real_file(tmp_path):
    path = tmp_path / "a.pgm"
    img = np.arange(12, dtype=np.uint8).reshape(3, 4)
    with open(path, "wb") as f:
        pixkit.write_pnm(f, img, "made here")
        f.write(b"tail")
    with open(path, "rb") as f:
        got, h = pixkit.read_pnm(f)
        assert f.read() == b"tail"
    assert (got == img).all() and h.comment == b"made here"


def test_a_read_method_returning_bytearray():
    class Chunks:
        def __init__(self, data):
            self.f = io.BytesIO(data)

        def read(self, n):
            return bytearray(self.f.read(n))

    src = Chunks(b"P2\n#hi\n3 4\n9\nrest")
    assert pixkit.read_pbmhdr(src) == (2, 4, 3, 9, b"hi")
    assert src.f.read() == b"rest"


def test_a_failing_read_method_propagates():
    class Broken(io.RawIOBase):
        def readable(self):
            return True

        def read(self, n=-1):
            raise OSError("disk on fire")

    with pytest.raises(OSError, match="disk on fire"):
        pixkit.read_pbmhdr(Broken())


@pytest.mark.parametrize("shape", [(3, 5), (3, 5, 3), (1, 1), (0, 4), (2, 40, 3)])
@pytest.mark.parametrize("plain", [False, True])
def test_images_round_trip(shape, plain):
    rng = np.random.default_rng(len(shape))
    img = rng.integers(0, 101, shape, dtype=np.uint8)
    f = io.BytesIO()
    pixkit.write_pnm(f, img, "c", maxval=100, plain=plain)
    f.write(b"\x00next")
    f.seek(0)
    got, h = pixkit.read_pnm(f)
    assert got.dtype == np.uint8 and got.shape == shape and (got == img).all()
    expected_type = {(2, False): 5, (3, False): 6, (2, True): 2, (3, True): 3}[(len(shape), plain)]
    assert h.type == expected_type and h.maxval == 100
    # A plain raster ends with the newline after its last sample.
    assert f.read() == b"\x00next"


@pytest.mark.skipif(shutil.which("pamfile") is None, reason="netpbm not installed")
def test_netpbm_reads_what_write_pnm_writes(tmp_path):
    img = np.random.default_rng(3).integers(0, 256, (6, 7, 3), dtype=np.uint8)
    path = tmp_path / "x.ppm"
    with open(path, "wb") as f:
        pixkit.write_pnm(f, img)
    out = subprocess.run(["pamfile", str(path)], capture_output=True, text=True, check=True)
    assert "7 by 6" in out.stdout
    plain = subprocess.run(["pamtopnm", "-plain", str(path)], capture_output=True, check=True)
    got, _ = pixkit.read_pnm(plain.stdout)
    assert (got == img).all()


# --- File objects that take or give few bytes a call -------------------------

def expected_bytes(write, *args, **kw):
    f = io.BytesIO()
    write(f, *args, **kw)
    return f.getvalue()


class RawWriter(io.RawIOBase):
    """A raw file taking at most `take` bytes a write() call; with
    `none_every`, every such call returns None (not ready: nothing taken)."""

    def __init__(self, take, none_every=0, fileno=None):
        self.data, self.calls = bytearray(), 0
        self.take, self.none_every, self.fd = take, none_every, fileno

    def writable(self):
        return True

    def fileno(self):
        if self.fd is None:
            raise io.UnsupportedOperation("fileno")
        return self.fd

    def write(self, b):
        self.calls += 1
        if self.none_every and self.calls % self.none_every == 0:
            return None
        n = min(self.take, len(b))
        self.data += bytes(b[:n])
        return n


class BufferedWriter:
    """A buffered file on a non-blocking descriptor: every other write()
    takes 2 bytes and raises BlockingIOError saying so."""

    def __init__(self, fd):
        self.data, self.calls, self.fd = bytearray(), 0, fd

    def fileno(self):
        return self.fd

    def write(self, b):
        self.calls += 1
        if self.calls % 2:
            self.data += bytes(b[:2])
            raise BlockingIOError(11, "would block", min(2, len(b)))
        self.data += bytes(b)
        return len(b)


class Collector:
    """A file-like object whose write() returns nothing and takes all."""

    def __init__(self):
        self.data = bytearray()

    def write(self, b):
        self.data += b


@pytest.fixture
def ready_fd():
    # A pipe holding one byte: its write end is always ready to take more,
    # its read end always ready to give one.
    r, w = os.pipe()
    os.write(w, b"x")
    yield r, w
    os.close(r)
    os.close(w)


IMAGE = np.random.default_rng(5).integers(0, 256, (40, 30, 3), dtype=np.uint8)
WRITES = {
    "P6": (pixkit.write_pnm, (IMAGE, "a comment"), {}),
    "P6 16-bit": (pixkit.write_pnm, (IMAGE.astype(np.uint16) * 257,), {}),
    "P2": (pixkit.write_pnm, (IMAGE[:, :, 0],), {"plain": True}),
    "header": (pixkit.write_pbmhdr, (6, 480, 640, 255, "one\ntwo"), {}),
}


@pytest.mark.parametrize("make", [
    lambda fds: RawWriter(7),
    lambda fds: RawWriter(1),
    lambda fds: RawWriter(4096, none_every=2, fileno=fds[1]),
    lambda fds: BufferedWriter(fds[1]),
    lambda fds: Collector(),
], ids=["7 bytes a call", "1 byte a call", "None every other call", "BlockingIOError",
        "write returns None"])
@pytest.mark.parametrize("what", WRITES)
def test_every_byte_reaches_a_file_that_takes_few_a_call(make, what, ready_fd):
    write, args, kw = WRITES[what]
    f = make(ready_fd)
    write(f, *args, **kw)
    assert bytes(f.data) == expected_bytes(write, *args, **kw)


class BadCount(RawWriter):
    def __init__(self, result):
        super().__init__(1 << 30)
        self.result = result

    def write(self, b):
        return self.result(len(b))


@pytest.mark.parametrize("make,exc,words", [
    (lambda: RawWriter(5, none_every=3), BlockingIOError, "no fileno"),
    (lambda: BadCount(lambda n: n + 1), OSError, "returned"),
    (lambda: BadCount(lambda n: 0), OSError, "returned 0"),
    (lambda: BadCount(lambda n: -1), OSError, "returned -1"),
    (lambda: BadCount(lambda n: "all"), OSError, "returned 'all'"),
], ids=["not ready, nothing to wait on", "more than given", "zero", "negative", "not an int"])
@pytest.mark.parametrize("what", ["P6", "header"])
def test_a_write_that_cannot_finish_raises(make, exc, words, what):
    write, args, _ = WRITES[what]
    f = make()
    with pytest.raises(exc, match=words) as info:
        write(f, *args)
    if exc is BlockingIOError:
        # What was written before, and no more, is counted.
        assert info.value.characters_written == len(f.data) > 0


def read_all_fd(fd):
    parts = []
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            os.close(fd)
            return b"".join(parts)
        parts.append(chunk)


def test_a_non_blocking_raw_pipe_gets_every_byte():
    # 786,447 bytes into a pipe of 64 KiB whose raw writes return None
    # while it is full.
    img = np.random.default_rng(6).integers(0, 256, (512, 512, 3), dtype=np.uint8)
    r, w = os.pipe()
    os.set_blocking(w, False)
    got = []
    reader = threading.Thread(target=lambda: got.append(read_all_fd(r)))
    reader.start()
    with open(w, "wb", buffering=0) as f:
        pixkit.write_pnm(f, img)
    reader.join()
    assert len(got[0]) == 786_447 and got[0] == expected_bytes(pixkit.write_pnm, img)


class Reader:
    """A file with read() only (it cannot seek), giving at most `most`
    bytes a call; with `none_every`, every such call gives None (not
    ready); with `extra`, that many bytes more than asked from offset
    `extra_from` on."""

    def __init__(self, data, most, none_every=0, fileno=None, extra=0, extra_from=0):
        self.data, self.pos, self.calls = data, 0, 0
        self.most, self.none_every, self.fd = most, none_every, fileno
        self.extra, self.extra_from = extra, extra_from

    def fileno(self):
        if self.fd is None:
            raise io.UnsupportedOperation("fileno")
        return self.fd

    def read(self, n=-1):
        self.calls += 1
        if self.none_every and self.calls % self.none_every == 0:
            return None
        k = min(len(self.data) if n < 0 else n, self.most)
        if self.extra and self.pos >= self.extra_from:
            k = n + self.extra
        chunk = self.data[self.pos:self.pos + k]
        self.pos += len(chunk)
        return chunk

    def rest(self):
        return self.data[self.pos:]


def header_length(data):
    # Four lines: the type, the comment "c", the dimensions, maxval.
    at = 0
    for _ in range(4):
        at = data.index(b"\n", at) + 1
    return at


def pnm_bytes(img, **kw):
    return expected_bytes(pixkit.write_pnm, img, "c", **kw)


SMALL = np.random.default_rng(7).integers(0, 256, (5, 9, 3), dtype=np.uint8)
IMAGES = {
    "P5": (SMALL[:, :, 0], {}),
    "P6 16-bit": (SMALL.astype(np.uint16) * 251, {}),
    "P2": (SMALL[:, :, 1], {"plain": True}),
    "P3 16-bit": (SMALL.astype(np.uint16) * 257, {"plain": True}),
}


@pytest.mark.parametrize("make", [
    lambda data, fds: Reader(data, 1),
    lambda data, fds: Reader(data, 7),
    lambda data, fds: Reader(data, 4096, none_every=2, fileno=fds[0]),
], ids=["1 byte a call", "7 bytes a call", "None every other call"])
@pytest.mark.parametrize("name", IMAGES)
def test_short_reads_are_read_on(make, name, ready_fd):
    img, kw = IMAGES[name]
    f = make(pnm_bytes(img, **kw) + b"tail", ready_fd)
    got, h = pixkit.read_pnm(f)
    assert got.dtype == img.dtype and (got == img).all() and h.comment == b"c"
    assert f.rest() == b"tail"


@pytest.mark.parametrize("make,exc,words", [
    (lambda data: Reader(data, 4096, extra=1), pixkit.PnmError, r"f.read\(1\) returned 2 bytes"),
    (lambda data: Reader(data, 4096, extra=5, extra_from=header_length(data)), pixkit.PnmError,
     "returned"),
    (lambda data: Reader(data, 4096, none_every=3), BlockingIOError, "no fileno"),
], ids=["header", "raster", "not ready, nothing to wait on"])
@pytest.mark.parametrize("name", IMAGES)
def test_a_read_giving_more_than_asked_or_nothing_to_wait_on_raises(make, exc, words, name):
    img, kw = IMAGES[name]
    with pytest.raises(exc, match=words):
        pixkit.read_pnm(make(pnm_bytes(img, **kw) + b"more bytes"))


def trickle(fd, data):
    # 50 bytes at a time, so that a non-blocking reader finds the pipe empty.
    for i in range(0, len(data), 50):
        os.write(fd, data[i:i + 50])
        time.sleep(0.002)
    os.close(fd)


@pytest.mark.parametrize("blocking", [True, False], ids=["blocking", "non-blocking"])
@pytest.mark.parametrize("buffering", [0, -1], ids=["raw", "buffered"])
def test_plain_images_one_after_another_on_a_pipe(buffering, blocking):
    # No pipe can seek: each image must end right after the byte that ends
    # its last sample.
    imgs = [SMALL[:, :, 2], SMALL, SMALL.astype(np.uint16) * 3, SMALL[:1, :1, 0]]
    data = b"".join(pnm_bytes(img, plain=True) for img in imgs) + b"end"
    r, w = os.pipe()
    os.set_blocking(r, blocking)
    writer = threading.Thread(target=trickle, args=(w, data))
    writer.start()
    with open(r, "rb", buffering=buffering) as f:
        assert not f.seekable()
        for img in imgs:
            got, _ = pixkit.read_pnm(f)
            assert got.dtype == img.dtype and (got == img).all()
        os.set_blocking(r, True)
        assert f.read() == b"end"
    writer.join()


# --- Plain samples as netpbm reads them ---------------------------------------

NETPBM = shutil.which("pamtopnm") is not None


@pytest.mark.parametrize("maxval,raster,expected", [
    (255, b"0000000000012 00000000000000000000255 7", [12, 255, 7]),
    (255, b"0 00 000", [0, 0, 0]),
    (9, b"009\t\t0\r\n1", [9, 0, 1]),
    (65535, b"0065535 00000000000000000000000000000000000001 256", [65535, 1, 256]),
    (255, b"0" * 300_000 + b"17 1 2", [17, 1, 2]),
    (255, b"000256 1 2", "above"),
    (9, b"010 1 2", "above"),
    (65535, b"65536 1 2", "above"),
    (65535, b"99999999999999999999999999 1 2", "above"),
    (255, b"1 +2 3", "decimal"),
    (255, b"1 2 0x3", "decimal"),
], ids=lambda v: repr(v)[:24])
def test_plain_samples_with_leading_zeros(maxval, raster, expected, tmp_path):
    data = b"P2\n3 1\n%d\n" % maxval + raster + b"\n"
    if isinstance(expected, str):
        with pytest.raises(pixkit.PnmError, match=expected):
            pixkit.read_pnm(data)
    else:
        got, _ = pixkit.read_pnm(data)
        assert got.tolist() == [expected]
    if NETPBM and b"x" not in raster and b"+" not in raster:
        # netpbm agrees: the same values, or a refusal.
        (tmp_path / "in.pgm").write_bytes(data)
        out = subprocess.run(["pamtopnm", "-plain", str(tmp_path / "in.pgm")],
                             capture_output=True)
        if isinstance(expected, str):
            assert out.returncode != 0
        else:
            assert out.returncode == 0 and out.stdout.split()[4:] == [b"%d" % v for v in expected]


# --- Sizes before data --------------------------------------------------------

def test_sizes_are_checked_before_any_sample_is_looked_at():
    # Broadcast arrays of 2^60 and 2^62 zeros: a look at every sample would
    # never end, so the refusal must come from the sizes alone.
    code = """if 1:
        import io
        import numpy as np
        import pixkit
        for shape, dtype, name in [((1 << 40, 1 << 20), np.uint8, "height"),
                                   ((1 << 20, 1 << 40, 3), np.uint8, "width"),
                                   ((1 << 31, 1 << 29), np.uint16, "height")]:
            a = np.broadcast_to(dtype(7), shape)
            for kw in ({}, {"maxval": 6}, {"plain": True}):
                try:
                    pixkit.write_pnm(io.BytesIO(), a, **kw)
                except ValueError as e:
                    assert name in str(e), e
                else:
                    raise AssertionError(shape)
        print("refused")
    """
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.stdout == "refused\n", out.stderr


# --- Paths --------------------------------------------------------------------

class FsPath:
    """An os.PathLike that is not a pathlib.Path."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("as_path", [str, pathlib.Path, FsPath, lambda p: FsPath(os.fsencode(p))],
                         ids=["str", "Path", "PathLike", "PathLike of bytes"])
def test_paths_are_opened_and_closed(as_path, tmp_path, monkeypatch):
    opened = []

    def recording_open(*args, **kw):
        opened.append(open(*args, **kw))
        return opened[-1]

    monkeypatch.setattr(pixkit._pnm, "open", recording_open, raising=False)
    img = SMALL.astype(np.uint16) * 100
    path = as_path(str(tmp_path / "a.ppm"))
    pixkit.write_pnm(path, img, "by path", maxval=25500)
    assert (tmp_path / "a.ppm").read_bytes() == \
        expected_bytes(pixkit.write_pnm, img, "by path", maxval=25500)
    got, h = pixkit.read_pnm(path)
    assert (got == img).all() and h.maxval == 25500 and h.comment == b"by path"
    (tmp_path / "a.ppm").write_bytes(b"P6\n1 1\n255\n")  # a short raster
    with pytest.raises(pixkit.PnmError):
        pixkit.read_pnm(path)
    assert len(opened) == 3 and all(f.closed for f in opened)
    assert [f.mode for f in opened] == ["wb", "rb", "rb"]


def test_a_refused_image_leaves_the_path_alone(tmp_path):
    path = tmp_path / "keep.pgm"
    path.write_bytes(b"old")
    for call in [lambda: pixkit.write_pnm(path, np.full((2, 2), 9, np.uint8), maxval=8),
                 lambda: pixkit.write_pnm(path, np.zeros((2, 2), np.uint8), "a\0b"),
                 lambda: pixkit.write_pnm(path, np.zeros((2, 2), np.int32))]:
        with pytest.raises((ValueError, TypeError)):
            call()
    assert path.read_bytes() == b"old"
    with pytest.raises(FileNotFoundError):
        pixkit.read_pnm(tmp_path / "missing.pgm")


# --- 16-bit samples -----------------------------------------------------------

def test_16_bit_samples_are_two_bytes_most_significant_first():
    img = np.array([[1, 258, 65535]], np.uint16)
    data = expected_bytes(pixkit.write_pnm, img)
    assert data == b"P5\n3 1\n65535\n\x00\x01\x01\x02\xff\xff"
    assert expected_bytes(pixkit.write_pnm, img, plain=True) == b"P2\n3 1\n65535\n1 258 65535\n"
    # The sample width follows maxval, whatever the array's dtype.
    assert expected_bytes(pixkit.write_pnm, img[:, :1], maxval=255) == b"P5\n1 1\n255\n\x01"
    assert expected_bytes(pixkit.write_pnm, img.astype(np.uint8)[:, :1], maxval=256) == \
        b"P5\n1 1\n256\n\x00\x01"
    got, h = pixkit.read_pnm(data)
    assert got.dtype == np.uint16 and got.tolist() == img.tolist() and h.maxval == 65535


@pytest.mark.parametrize("maxval", [256, 1000, 4095, 65535])
@pytest.mark.parametrize("shape", [(3, 5), (4, 7, 3), (0, 3), (1, 1, 3), (300, 1200)])
@pytest.mark.parametrize("plain", [False, True])
def test_16_bit_images_round_trip(maxval, shape, plain):
    img = np.random.default_rng(maxval).integers(0, maxval + 1, shape, dtype=np.uint16)
    f = io.BytesIO()
    pixkit.write_pnm(f, img, maxval=maxval, plain=plain)
    f.write(b"\x00next")
    f.seek(0)
    got, h = pixkit.read_pnm(f)
    assert got.dtype == np.uint16 and got.shape == shape and (got == img).all()
    assert h.maxval == maxval and h.type == {2: 5, 3: 6}[len(shape)] - 3 * plain
    assert f.read() == b"\x00next"


@pytest.mark.skipif(not NETPBM, reason="netpbm not installed")
@pytest.mark.parametrize("plain", [False, True])
def test_netpbm_and_pixkit_agree_on_16_bit_images(plain, tmp_path):
    img = np.random.default_rng(9).integers(0, 256, (6, 7, 3), dtype=np.uint8)
    src = tmp_path / "in.ppm"
    pixkit.write_pnm(src, img)
    # netpbm scales 8 bits to 16 (v * 257); pixkit reads what it wrote.
    deep = subprocess.run(["pamdepth", "65535", str(src)], capture_output=True, check=True).stdout
    if plain:
        (tmp_path / "deep.ppm").write_bytes(deep)
        deep = subprocess.run(["pamtopnm", "-plain", str(tmp_path / "deep.ppm")],
                              capture_output=True, check=True).stdout
    got, h = pixkit.read_pnm(deep)
    assert got.dtype == np.uint16 and h.maxval == 65535 and (got == img * 257).all()
    # And netpbm reads what pixkit writes: back to 8 bits, the same image.
    pixkit.write_pnm(tmp_path / "mine.ppm", got, plain=plain)
    back = subprocess.run(["pamdepth", "255", str(tmp_path / "mine.ppm")], capture_output=True,
                          check=True).stdout
    assert (pixkit.read_pnm(back)[0] == img).all()
