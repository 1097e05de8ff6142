"""Drawing: the C library's pixels, in place on any row stride, and an
IndexError exactly when a pixel would fall outside the array."""
import numpy as np
import pytest

import pixkit
import reference as ref

C = ref.c_library()
def vect_pixels(y, x, dy, dx):
    """The vector's pixels as pixkit.h describes them: n = |dominant delta|
    steps along the dominant axis (columns on a tie), the other coordinate
    a double accumulator truncated toward zero."""
    if dy == 0 and dx == 0:
        return []
    cols = abs(dx) >= abs(dy)
    major, minor = (dx, dy) if cols else (dy, dx)
    start, acc = (x, float(y)) if cols else (y, float(x))
    n = abs(major)
    slope = minor / n
    if slope < 0:
        acc += slope
    pixels = []
    for k in range(n):
        p = start + k if major > 0 else start - 1 - k
        q = int(acc)
        pixels.append((q, p) if cols else (p, q))
        acc += slope
    return pixels


def box_pixels(name, y, x, size):
    if name == "draw_square":
        return [(y + r, x + c) for r in range(size) for c in range(size)
                if r in (0, size - 1) or c in (0, size - 1)]
    h = size >> 1
    c = h if size & 1 else h - 1
    last = size - 1
    return [p for i in range(h) for p in ((y + c - i, x + last - i), (y + i, x + c - i),
                                          (y + h + i, x + i), (y + last - i, x + h + i))]


def probe(name, h, w, args):
    """The image the call draws on an h x w array, and whether any of its
    pixels falls outside."""
    pixels = vect_pixels(*args) if name == "draw_vect" else box_pixels(name, *args)
    img = np.zeros((h, w), np.uint8)
    outside = False
    for r, c in pixels:
        if 0 <= r < h and 0 <= c < w:
            img[r, c] = 200
        else:
            outside = True
    return img, outside


def cases(seed):
    rng = np.random.default_rng(seed)
    for _ in range(400):
        h, w = (int(v) for v in rng.integers(1, 40, 2))
        name = ("draw_vect", "draw_square", "draw_diamond")[int(rng.integers(3))]
        # Starts near the edges, deltas and sizes that cross them or not.
        y = int(rng.integers(-3, h + 3))
        x = int(rng.integers(-3, w + 3))
        if name == "draw_vect":
            dy, dx = (int(v) for v in rng.integers(-15, 16, 2))
            yield name, h, w, (y, x, dy, dx)
        else:
            yield name, h, w, (y, x, int(rng.integers(-1, 15)))


@pytest.mark.parametrize("seed", range(5))
def test_pixels_and_edges_match_the_c_function(seed):
    raised = drawn = 0
    for name, h, w, args in cases(seed):
        want, falls_out = probe(name, h, w, args)
        # A view with a row stride of its own: a crop of a wider array.
        host = np.zeros((h + 2, w + 7), np.uint8)
        img = host[1:-1, 3:-4]
        if falls_out:
            with pytest.raises(IndexError):
                getattr(pixkit, name)(img, *args, 200)
            assert not host.any(), (name, h, w, args)
            raised += 1
        else:
            getattr(pixkit, name)(img, *args, 200)
            assert ref.same_bits(img, want), (name, h, w, args)
            assert host.sum() == img.sum()  # nothing outside the view
            c_img = np.zeros((h, w), np.uint8)
            C.draw(name, c_img, *args, 200)
            assert ref.same_bits(c_img, want)
            drawn += want.any()
    assert raised > 50 and drawn > 50  # both kinds were exercised


def test_vectors_to_the_last_pixel():
    # Vectors whose truncated accumulator ends exactly on the edge, from each
    # corner, on a flipped view (negative row stride).
    h, w = 7, 9
    for y, x, dy, dx in [(0, 0, 6, 9), (6, 0, -7, 9), (0, 8, 7, -8), (6, 8, -6, -9),
                         (0, 0, 9, 6), (3, 4, 1, -1), (0, 0, 1, 9)]:
        want, falls_out = probe("draw_vect", h, w, (y, x, dy, dx))
        base = np.zeros((h, w), np.uint8)
        flipped = base[::-1]
        if falls_out:
            with pytest.raises(IndexError):
                pixkit.draw_vect(flipped, y, x, dy, dx, 200)
            assert not base.any()
        else:
            pixkit.draw_vect(flipped, y, x, dy, dx, 200)
            assert ref.same_bits(flipped, want)


def test_only_the_low_byte_of_color():
    img = np.zeros((4, 4), np.uint8)
    pixkit.draw_square(img, 0, 0, 1, 0x1FF)
    pixkit.draw_square(img, 1, 1, 1, -2)
    pixkit.draw_square(img, 2, 2, 1, 256)
    assert img[0, 0] == 255 and img[1, 1] == 254 and img[2, 2] == 0


def test_diamond_and_square_shapes():
    img = np.zeros((5, 5), np.uint8)
    pixkit.draw_diamond(img, 0, 0, 5, 1)
    assert img.tolist() == [[0, 0, 1, 0, 0], [0, 1, 0, 1, 0], [1, 0, 0, 0, 1],
                            [0, 1, 0, 1, 0], [0, 0, 1, 0, 0]]
    img[:] = 0
    pixkit.draw_square(img, 1, 1, 3, 9)
    assert (img[1:4, 1:4] == [[9, 9, 9], [9, 0, 9], [9, 9, 9]]).all() and img.sum() == 72
