"""Labels from arrays as they come: every integer type, row stride and byte order, against
scikit-image exactly and a plain flood fill; what is read in place and what is copied."""

import collections
import functools
import re
import tracemalloc

import numpy as np
import pytest
import skimage.data
import skimage.measure

import verdanta
from conftest import discs, noise


def flood_fill(bright, connectivity):
    """The plain reading: rows from the top, each from the left; each bright pixel not yet
    labelled starts the next label, spread to its neighbours breadth first."""
    h, w = bright.shape
    labels = np.zeros((h, w), np.int32)
    steps = [(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1)
             if (dy, dx) != (0, 0) and (connectivity == 8 or dy == 0 or dx == 0)]
    count = 0
    for y in range(h):
        for x in range(w):
            if not bright[y, x] or labels[y, x]:
                continue
            count += 1
            labels[y, x] = count
            todo = collections.deque([(y, x)])
            while todo:
                py, px = todo.popleft()
                for dy, dx in steps:
                    qy, qx = py + dy, px + dx
                    if 0 <= qy < h and 0 <= qx < w and bright[qy, qx] and not labels[qy, qx]:
                        labels[qy, qx] = count
                        todo.append((qy, qx))
    return count, labels


def photo():
    """A real photograph (scikit-image's camera man), cut small for the flood fill."""
    return skimage.data.camera()[::4, ::4].copy()


def odd_stride(a):
    """The same values in rows one byte apart from their alignment: a row stride that is no
    multiple of the sample's size."""
    h, w = a.shape
    item = a.dtype.itemsize
    row = w * item + 1
    buffer = np.zeros(h * row + 1, np.uint8)
    out = np.ndarray((h, w), a.dtype, buffer, offset=1, strides=(row, item))
    out[...] = a
    return out


def big_endian(a):
    return a.astype(a.dtype.newbyteorder(">"))


# (name, how the picture is laid out, the bytes per sample of the one copy made: 0 for in place)
LAYOUTS = [
    ("uint8", lambda a: a.astype(np.uint8), 0),
    ("bool", lambda a: a.astype(bool), 0),
    ("uint16", lambda a: a.astype(np.uint16) * 257, 0),
    ("int32", lambda a: a.astype(np.int32) - 100, 0),
    ("uint8 rows upside down", lambda a: a.astype(np.uint8)[::-1], 0),
    ("uint16 rows upside down", lambda a: np.flipud(a.astype(np.uint16)), 0),
    ("int32 rows upside down", lambda a: a.astype(np.int32)[::-1], 0),
    ("uint8 every other row", lambda a: np.repeat(a.astype(np.uint8), 2, axis=0)[::2], 0),
    ("uint16 odd stride", lambda a: odd_stride(a.astype(np.uint16)), 0),
    ("int32 odd stride", lambda a: odd_stride(a.astype(np.int32)), 0),
    ("uint16 odd stride upside down", lambda a: odd_stride(a.astype(np.uint16))[::-1], 0),
    ("uint8 every other column", lambda a: np.repeat(a.astype(np.uint8), 2, axis=1)[:, ::2], 1),
    ("uint8 Fortran order", lambda a: np.asfortranarray(a.astype(np.uint8)), 1),
    (">u2", lambda a: big_endian(a.astype(np.uint16) * 257), 2),
    (">i4", lambda a: big_endian(a.astype(np.int32) - 100), 4),
    ("int8", lambda a: (a // 2).astype(np.int8) - 100, 4),
    ("int16", lambda a: a.astype(np.int16) - 100, 4),
    ("int64", lambda a: a.astype(np.int64) - (1 << 31), 4),
    ("uint32", lambda a: a.astype(np.uint32), 4),
]
IDS = [layout[0] for layout in LAYOUTS]

PICTURES = {
    "noise": lambda: noise((70, 90), 0.5, 11).astype(np.int64) // 255 * 200 + 10,
    "dense noise": lambda: noise((64, 129), 0.7, 12).astype(np.int64) // 255 * 200 + 10,
    "discs": lambda: discs((80, 100), 30, 13).astype(np.int64) // 255 * 200 + 10,
    "photo": lambda: photo().astype(np.int64),
}


def threshold_of(a):
    """The middle of the picture's values: about half of a photo is bright."""
    return int(np.median(a)) + 1 if a.dtype != bool else 1


@functools.lru_cache(maxsize=None)
def flood_fill_of(picture, connectivity, bright_bytes, shape):
    return flood_fill(np.frombuffer(bright_bytes, bool).reshape(shape), connectivity)


@pytest.mark.parametrize("connectivity", [4, 8])
@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("name, layout, copied", LAYOUTS, ids=IDS)
def test_labels_equal_skimage_and_a_flood_fill(name, layout, copied, picture, connectivity):
    values = PICTURES[picture]()
    if name.startswith("uint8"):
        values = np.clip(values, 0, 255)
    if name == "bool":
        values = values > np.median(values)
    a = layout(values)
    t = threshold_of(a)
    count, labels = verdanta.connected_components(a, threshold=t, connectivity=connectivity)
    bright = np.asarray(a) >= t
    assert labels.dtype == np.int32 and labels.flags.c_contiguous and labels.shape == a.shape
    assert np.array_equal(labels, skimage.measure.label(bright, connectivity=connectivity // 4))
    fill_count, fill_labels = flood_fill_of(picture, connectivity, bright.tobytes(), bright.shape)
    assert count == fill_count and np.array_equal(labels, fill_labels)


def test_a_big_endian_array_is_read_by_value():
    # Once read with its bytes swapped: 1 region where there are 818.
    a = np.zeros((2 * 818 + 1, 5), ">u2")
    a[1::2, 1:4] = 818
    for source in (a, a.astype(">i4"), a[::-1]):
        count, labels = verdanta.connected_components(source, threshold=800)
        assert count == 818
        assert np.array_equal(labels, skimage.measure.label(np.asarray(source) >= 800))


def test_rectangles_are_sub_arrays_and_beyond_the_array_reads_0():
    a = noise((60, 70), 0.5, 3)
    for rect in [(10, 5, 40, 30), (0, 0, 70, 1), (69, 59, 1, 1), (-3, -2, 20, 15), (50, 40, 40, 40)]:
        x, y, w, h = rect
        padded = np.zeros((h, w), a.dtype)
        ys, xs = slice(max(y, 0), min(y + h, 60)), slice(max(x, 0), min(x + w, 70))
        padded[ys.start - y:ys.stop - y, xs.start - x:xs.stop - x] = a[ys, xs]
        for t in (1, 0):
            count, labels = verdanta.connected_components(a, threshold=t, rect=rect, connectivity=4)
            expected = skimage.measure.label(padded >= t, connectivity=1)
            assert np.array_equal(labels, expected), (rect, t)


def test_an_image_keeps_the_library_numbering():
    # The library's own model numbers from its first row, the bottom one.
    a = np.zeros((3, 3), np.uint8)
    a[0, 0] = a[2, 2] = 1
    assert verdanta.connected_components(a)[1].tolist() == [[1, 0, 0], [0, 0, 0], [0, 0, 2]]
    img = verdanta.Image(a)
    for source in (img, np.asarray(img)):
        assert verdanta.connected_components(source)[1].tolist() == [[2, 0, 0], [0, 0, 0], [0, 0, 1]]


@pytest.mark.parametrize("array, error, words", [
    (np.zeros((4, 5, 3), np.uint8), verdanta.Error, "pass one channel or a grey picture"),
    (np.zeros((4, 5), np.float32), TypeError, "not an integer type"),
    (np.zeros((4, 5, 2), np.uint8), ValueError, "(height, width, 3)"),
    (np.zeros(7, np.uint8), ValueError, "2-D"),
    (np.array([[1, 1 << 40]]), ValueError, "outside that range"),
    ("picture", TypeError, "not an integer type"),
    (object(), TypeError, "not an integer type"),
])
def test_what_makes_no_grey_picture_is_refused(array, error, words):
    with pytest.raises(error, match=re.escape(words)) as caught:
        verdanta.connected_components(array)
    if error is verdanta.Error:
        assert caught.value.code == "invalid_argument"


def allocated_while(call):
    """Peak bytes that numpy allocated during call (tracemalloc sees numpy's buffers)."""
    tracemalloc.start()
    try:
        call()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("name, layout, copied", LAYOUTS, ids=IDS)
def test_arrays_are_read_in_place_or_copied_once(name, layout, copied):
    a = layout(np.random.default_rng(5).integers(0, 2, (600, 500)))
    pixels = a.shape[0] * a.shape[1]
    grown = allocated_while(lambda: verdanta.connected_components(a)) - 4 * pixels  # less the labels
    assert copied * pixels <= grown < copied * pixels + (64 << 10)


@pytest.mark.parametrize("name, layout, copied", LAYOUTS, ids=IDS)
def test_border_of_an_array_scans_its_rows_from_the_top(name, layout, copied):
    # The library's model scans its own rows from the bottom: an image whose
    # bottom row is the array's top row scans the array's rows in their order.
    values = noise((40, 57), 0.5, 21).astype(np.int64) // 255 * 200 + 10
    if name == "bool":
        values = values > 100
    a = layout(values)
    t = threshold_of(a)
    count, marks = verdanta.border(a, threshold=t)
    expected_count, expected = verdanta.border(verdanta.Image(np.asarray(a)[::-1].astype(np.int64)), threshold=t)
    assert marks.dtype == np.int32 and count == expected_count
    assert np.array_equal(marks, np.asarray(expected)[::-1])
