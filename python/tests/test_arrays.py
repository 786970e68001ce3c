"""Images and numpy arrays: shared memory, row order, the copies made and refused."""

import copy
import pickle

import numpy as np
import pytest

import verdanta


def address(a):
    return a.__array_interface__["data"][0]


def test_the_array_is_the_library_memory(grey):
    img = verdanta.Image(grey)
    a = np.asarray(img)
    assert a.dtype == np.int32 and a.shape == (5, 7) and img.shape == (5, 7)
    np.testing.assert_array_equal(a, grey)
    # One block, bottom row first: numpy starts at the last row in memory.
    assert a.strides == (-7 * 4, 4)
    assert address(a) == address(img.array) == address(np.asarray(img))
    assert a.base is img and not a.flags.owndata and a.flags.writeable
    # A write through the array is what the library reads.
    a[0, 3] = 1000
    assert img.max() == 1000 and img.count(1000) == 1
    assert img.centroid(1000) == (1, (3, 0))
    assert verdanta.write(img) == verdanta.write(a)


def test_an_array_outlives_nothing_it_needs(grey):
    a = np.asarray(verdanta.Image(grey))  # the image lives on as the array's base
    np.testing.assert_array_equal(a, grey)
    count, labels = verdanta.connected_components(verdanta.Image(grey))
    assert labels.base is not None and isinstance(labels.base, verdanta.Image)
    assert labels.strides == (-7 * 4, 4)


@pytest.mark.parametrize("dtype, mode", [
    (np.uint8, 1), (np.int8, 1), (np.uint16, 2), (np.int16, 2), (np.int32, 1), (np.uint32, 1),
    (np.int64, 1), (np.uint64, 1), (np.bool_, 1),
])
@pytest.mark.parametrize("layout", ["c", "fortran", "strided", "flipped"])
def test_any_integer_array_is_copied_top_row_first(grey, dtype, mode, layout):
    source = (grey % 2 if dtype is np.bool_ else grey % 128).astype(dtype)
    if layout == "fortran":
        source = np.asfortranarray(source)
    elif layout == "strided":
        source = np.repeat(np.repeat(source, 2, 0), 3, 1)[::2, ::3]
    elif layout == "flipped":
        source = np.ascontiguousarray(source[::-1])[::-1]
    img = verdanta.Image(source)
    assert img.color_mode == mode
    np.testing.assert_array_equal(np.asarray(img), source.astype(np.int64))
    # A copy: the source is not the image's memory.
    before = np.asarray(img).copy()
    source[...] = 0
    np.testing.assert_array_equal(np.asarray(img), before)


@pytest.mark.parametrize("array, error, words", [
    (np.zeros((2, 3, 3), np.uint8), ValueError, "2-D"),
    (np.zeros(5, np.uint8), ValueError, "2-D"),
    (np.zeros((2, 2), np.float32), TypeError, "integer"),
    (np.array([[2 ** 31]], np.int64), ValueError, "32-bit"),
    (np.array([[-(2 ** 31) - 1]], np.int64), ValueError, "32-bit"),
    (np.array([[2 ** 32 - 1]], np.uint32), ValueError, "32-bit"),
    ("not an array", TypeError, None),
])
def test_arrays_that_are_no_picture_are_refused(array, error, words):
    with pytest.raises(error) as caught:
        verdanta.Image(array)
    if words:
        assert words in str(caught.value)


def test_int32_extremes_fit():
    a = np.array([[-(2 ** 31), 2 ** 31 - 1]], np.int64)
    np.testing.assert_array_equal(np.asarray(verdanta.Image(a)), a)


def test_empty_images():
    for shape in [(0, 0), (0, 4), (3, 0)]:
        img = verdanta.zeros(shape)
        assert img.shape == shape and np.asarray(img).shape == shape
        assert verdanta.connected_components(img)[0] == 0
        with pytest.raises(ValueError):
            img.max()


def test_images_pickle_and_copy_as_arrays(grey):
    img = verdanta.Image(grey, color_mode=2)
    for other in (pickle.loads(pickle.dumps(img)), copy.deepcopy(img), img.copy(), copy.copy(img)):
        assert isinstance(other, verdanta.Image) and other.color_mode == 2
        np.testing.assert_array_equal(np.asarray(other), grey)
        assert address(np.asarray(other)) != address(np.asarray(img))
    assert repr(img) == "verdanta.Image(width=7, height=5, color_mode=2)"


def test_asarray_with_a_dtype_or_a_copy_owns_its_memory(grey):
    img = verdanta.Image(grey)
    for a in (np.asarray(img, dtype=np.uint8), np.array(img), img.__array__(copy=True)):
        np.testing.assert_array_equal(a, grey)
        a[0, 0] = 99
    assert np.asarray(img)[0, 0] == grey[0, 0]
