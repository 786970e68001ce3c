"""Correlation against a numpy reference, and the search that finds a known shift."""

import logging

import numpy as np
import pytest

import verdanta


def reference(a, b):
    a = a.astype(np.float64) - a.mean()
    b = b.astype(np.float64) - b.mean()
    return (a * b).sum() / np.sqrt((a * a).sum() * (b * b).sum())


@pytest.fixture
def pair():
    rng = np.random.default_rng(21)
    first = rng.integers(0, 256, (60, 70)).astype(np.uint8)
    second = (first.astype(np.int32) // 2 + rng.integers(0, 100, first.shape)).astype(np.uint16)
    return first, second


@pytest.mark.parametrize("r1, r2", [
    ((0, 0, 70, 60), None),
    ((5, 7, 20, 11), (30, 40, 20, 11)),
    ((0, 50, 70, 10), (0, 0, 70, 10)),
    ((60, 3, 10, 1), (1, 2, 10, 1)),
])
def test_correlation_equals_numpy(pair, r1, r2):
    first, second = pair
    x1, y1, w, h = r1
    x2, y2, _, _ = r2 or r1
    expected = reference(first[y1:y1 + h, x1:x1 + w], second[y2:y2 + h, x2:x2 + w])
    got = verdanta.correlation(first, second, first_rect=r1, second_rect=r2)
    assert got == pytest.approx(expected, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize("at", [(0, 0), (10, 20), (50, 1)])
def test_correlation_at_a_place_lays_the_top_left_pixel_there(pair, at):
    _, second = pair
    x, y = at
    template = second[y:y + 15, x:x + 12].astype(np.int32)
    assert verdanta.correlation(template, second, at=at) == pytest.approx(1.0, abs=1e-12)
    noise = np.random.default_rng(3).integers(0, 50, template.shape)
    assert verdanta.correlation(template + noise, second, at=at) == pytest.approx(
        reference(template + noise, template), rel=1e-12)


def test_flat_and_single_pixel_areas(pair):
    first, second = pair
    assert np.isnan(verdanta.correlation(np.full((4, 4), 7), second, first_rect=(0, 0, 4, 4)))
    assert verdanta.correlation(first, second, first_rect=(3, 3, 1, 1)) == 0.0
    with pytest.raises(ValueError):
        verdanta.correlation(first, second, first_rect=(0, 0, 4, 4), at=(1, 1))


def test_search_finds_a_known_shift_and_logs_it(pair, caplog):
    first, _ = pair
    second = np.zeros_like(first)
    # The first picture's area at (20, 20) lies 3 right and 2 up in the second.
    second[18:48, 23:53] = first[20:50, 20:50]
    caplog.set_level(logging.INFO, logger="verdanta")
    coefficient, moved = verdanta.correlation_search(first, second, first_rect=(22, 22, 20, 20), radius=3)
    assert coefficient == pytest.approx(1.0, abs=1e-12)
    assert moved == (25, 20, 20, 20)
    # The library's line gives the offset in its own rows, which count upward.
    assert [r.getMessage() for r in caplog.records] == ["[image_basic::correlation_serach] 3,2"]
    caplog.clear()
    assert verdanta.correlation_search(np.full((9, 9), 4), second, first_rect=(0, 0, 9, 9), radius=1) == \
        (0.0, (0, 0, 9, 9))
    assert caplog.records == []


def test_search_over_a_rectangle_of_offsets(pair):
    first, _ = pair
    second = np.zeros_like(first)
    second[18:48, 23:53] = first[20:50, 20:50]  # 3 right, 2 up, as above
    try:
        found = verdanta.correlation_search(first, second, first_rect=(22, 22, 20, 20), offsets=(0, -4, 5, 3))
    except ValueError as e:
        pytest.skip(str(e))  # a library from before the search over offsets
    assert found[0] == pytest.approx(1.0, abs=1e-12) and found[1] == (25, 20, 20, 20)
    # The same window as a radius gives the same; a window without the shift finds less or nothing.
    assert verdanta.correlation_search(first, second, first_rect=(22, 22, 20, 20), offsets=(-3, -3, 7, 7)) == \
        verdanta.correlation_search(first, second, first_rect=(22, 22, 20, 20), radius=3)
    coefficient, moved = verdanta.correlation_search(first, second, first_rect=(22, 22, 20, 20), offsets=(0, 0, 2, 2))
    assert coefficient < 0.9
    assert verdanta.correlation_search(first, second, first_rect=(22, 22, 20, 20), offsets=(0, 0, 0, 3)) == \
        (0.0, (22, 22, 20, 20))
    for both_or_neither in ({}, {"radius": 1, "offsets": (0, 0, 1, 1)}):
        with pytest.raises(ValueError):
            verdanta.correlation_search(first, second, **both_or_neither)
