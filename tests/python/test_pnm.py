"""PNM headers through the C reader and writer, and whole images."""
import io
import subprocess
import shutil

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


@pytest.mark.parametrize("comment", [None, "", "x", "a\nb\n\nc", "é" * 700, "#" * 3000])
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
