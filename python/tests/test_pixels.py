"""Pixel operations, statistics and the affine copy, against numpy."""

import numpy as np
import pytest

import verdanta


@pytest.fixture
def values():
    return np.random.default_rng(31).integers(0, 256, (23, 31)).astype(np.int32)


def test_statistics(values):
    img = verdanta.Image(values)
    assert (img.max(), img.min()) == (values.max(), values.min())
    assert img.count(17) == np.count_nonzero(values == 17)
    assert img.mean() == pytest.approx(values.mean(), rel=1e-12)
    for rect in [None, (3, 4, 10, 7), (30, 0, 1, 23)]:
        x, y, w, h = rect or (0, 0, 31, 23)
        area = values[y:y + h, x:x + w]
        deviation, mean = img.deviation(rect)
        assert (deviation, mean) == pytest.approx((area.std(), area.mean()), rel=1e-12)
    assert all(np.isnan(img.deviation((4, 4, 1, 1))))
    ys, xs = np.nonzero(values == 17)
    count, (cx, cy) = img.centroid(17)
    assert count == len(xs) and cx == int(xs.mean())
    # The row mean is truncated in the library's rows, which count upward.
    assert cy == 22 - int((22 - ys).mean())
    assert img.centroid(1000) == (0, None)


def test_operations_in_place(values):
    img = verdanta.Image(values)
    assert img.replace(17, 300) == np.count_nonzero(values == 17)
    expected = np.where(values == 17, 300, values)
    np.testing.assert_array_equal(np.asarray(img), expected)
    img.scale(50, 150)
    expected = np.clip((expected - 50) * 255 // 100, 0, 255)
    expected[values == 17] = 255
    np.testing.assert_array_equal(np.asarray(img), expected)
    img.binarize(128, high=9, low=2)
    np.testing.assert_array_equal(np.asarray(img), np.where(expected < 128, 2, 9))


def test_binarize_into_a_new_image(values):
    out = verdanta.binarize(values, 100, rect=(2, 3, 10, 6))
    np.testing.assert_array_equal(np.asarray(out), np.where(values[3:9, 2:12] < 100, 0, 255))


def test_colour_to_grey():
    rng = np.random.default_rng(5)
    rgb = rng.integers(0, 256, (6, 7, 3))
    img = verdanta.Image(rgb[..., 0] | rgb[..., 1] << 8 | rgb[..., 2] << 16, color_mode=3)
    img.convert(1)
    assert img.color_mode == 1
    np.testing.assert_array_equal(np.asarray(img), (299 * rgb[..., 0] + 587 * rgb[..., 1] + 114 * rgb[..., 2]) // 1000)


@pytest.mark.parametrize("matrix, shape, expected", [
    ([[1, 0, 0], [0, 1, 0]], None, lambda a: a),
    ([[1, 0, 0], [0, -1, 22], [0, 0, 1]], None, lambda a: a[::-1]),
    ([[-1, 0, 30], [0, 1, 0]], None, lambda a: a[:, ::-1]),
    ([[0, 1, 0], [1, 0, 0]], (31, 23), lambda a: a.T),
    ([[1, 0, 4], [0, 1, -3]], (15, 40), lambda a: np.pad(a[3:18], ((0, 0), (4, 5)))),
])
def test_affine_copy_in_array_terms(values, matrix, shape, expected):
    out = verdanta.affine_copy(values, matrix, shape=shape)
    np.testing.assert_array_equal(np.asarray(out), expected(values))


def test_affine_copy_refuses_what_has_no_inverse(values):
    with pytest.raises(ValueError):
        verdanta.affine_copy(values, [[1, 0, 0], [2, 0, 0]])
    with pytest.raises(ValueError):
        verdanta.affine_copy(values, [[1, 0], [0, 1]])
