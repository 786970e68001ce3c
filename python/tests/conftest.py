"""Shared fixtures: small pictures whose regions and borders are known."""

import numpy as np
import pytest


def discs(shape=(96, 128), count=40, seed=1, rmin=2, rmax=7):
    """Filled discs of 255 on 0, some touching, as the library's bench draws them."""
    rng = np.random.default_rng(seed)
    h, w = shape
    yy, xx = np.mgrid[0:h, 0:w]
    out = np.zeros(shape, np.uint8)
    for _ in range(count):
        cy, cx, r = rng.integers(0, h), rng.integers(0, w), rng.integers(rmin, rmax + 1)
        out[(yy - cy) ** 2 + (xx - cx) ** 2 <= r * r] = 255
    return out


def noise(shape=(80, 90), density=0.45, seed=2):
    """Random pixels: many regions that touch only at corners, holes inside holes."""
    rng = np.random.default_rng(seed)
    return (rng.random(shape) < density).astype(np.uint8) * 255


def same_partition(a, b):
    """True when two label arrays give the same regions, whatever their numbers."""
    a = np.asarray(a).ravel()
    b = np.asarray(b).ravel()
    if not np.array_equal(a == 0, b == 0):
        return False
    pairs = np.unique(np.stack([a, b]), axis=1)
    return len(np.unique(pairs[0])) == pairs.shape[1] == len(np.unique(pairs[1]))


@pytest.fixture
def grey():
    """A 7 x 5 picture whose every pixel differs, so that any row or column slip shows."""
    return (np.arange(35, dtype=np.int32).reshape(5, 7) * 7) % 256


def shapes(seed, cells=(6, 8), cell=24):
    """Separated discs, rings, a ring around a dot and a square frame, one per cell.

    Every hole is wide (3 pixels and more across), the pictures on which the
    library's border traces and OpenCV's contours count alike.
    """
    rng = np.random.default_rng(seed)
    out = np.zeros((cells[0] * cell, cells[1] * cell), np.uint8)
    yy, xx = np.mgrid[0:cell, 0:cell]
    d2 = (yy - cell // 2) ** 2 + (xx - cell // 2) ** 2
    for i in range(cells[0]):
        for j in range(cells[1]):
            kind, r = rng.integers(0, 5), rng.integers(7, 11)
            if kind == 0:
                m = d2 <= r * r
            elif kind == 1:
                m = (d2 <= r * r) & (d2 > (r - 4) ** 2)
            elif kind == 2:
                m = ((d2 <= 100) & (d2 > 36)) | (d2 <= 4)
            else:
                m = np.zeros((cell, cell), bool)
                if kind == 3:
                    m[3:21, 3:21] = True
                    m[8:15, 7:17] = False
            out[i * cell:(i + 1) * cell, j * cell:(j + 1) * cell][m] = 255
    return out

