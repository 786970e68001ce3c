"""Regions and borders against OpenCV and scikit-image."""

import cv2
import numpy as np
import pytest
import skimage.measure

import verdanta
from conftest import discs, noise, same_partition, shapes

PICTURES = {
    "discs": lambda: discs(),
    "crowded discs": lambda: discs(count=200, seed=3),
    "sparse noise": lambda: noise(density=0.3),
    "half noise": lambda: noise(density=0.5),
    "dense noise": lambda: noise(density=0.7, seed=5),
    "one row": lambda: noise((1, 200), 0.5, 6),
    "one column": lambda: noise((150, 1), 0.5, 7),
    "all dim": lambda: np.zeros((9, 11), np.uint8),
    "all bright": lambda: np.full((9, 11), 255, np.uint8),
}


def cv2_labels(a, connectivity):
    n, labels = cv2.connectedComponents(a, connectivity=connectivity, ltype=cv2.CV_32S)
    return n - 1, labels


def skimage_labels(a, connectivity):
    labels, n = skimage.measure.label(a > 0, connectivity={4: 1, 8: 2}[connectivity], return_num=True)
    return n, labels


@pytest.mark.parametrize("connectivity", [4, 8])
@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("peer", [cv2_labels, skimage_labels], ids=["cv2", "skimage"])
def test_regions_equal_the_peers_up_to_renumbering(picture, connectivity, peer):
    a = PICTURES[picture]()
    count, labels = verdanta.connected_components(a, connectivity=connectivity)
    expected_count, expected = peer(a, connectivity)
    assert count == expected_count
    assert labels.shape == a.shape
    assert same_partition(labels, expected)
    assert labels.max() == count


@pytest.mark.parametrize("rect", [(10, 5, 40, 30), (0, 0, 90, 1), (89, 79, 1, 1), (20, 60, 70, 20)])
def test_a_rectangle_is_x_y_width_height_from_the_top(rect):
    a = noise()
    x, y, w, h = rect
    count, labels = verdanta.connected_components(a, rect=rect, connectivity=4)
    expected_count, expected = cv2_labels(np.ascontiguousarray(a[y:y + h, x:x + w]), 4)
    assert labels.shape == (h, w) and count == expected_count
    assert same_partition(labels, expected)
    img = verdanta.Image(a)
    assert img.mean(rect) == pytest.approx(a[y:y + h, x:x + w].mean(), abs=1e-9) or w * h == 1


def test_threshold_and_the_image_as_given():
    a = np.array([[9, 0, 0], [0, 9, 0], [5, 0, 9]], np.uint16)
    img = verdanta.Image(a)
    assert img.color_mode == 2
    assert verdanta.connected_components(img, threshold=9, connectivity=4)[0] == 3
    assert verdanta.connected_components(img, threshold=9, connectivity=8)[0] == 1
    assert verdanta.connected_components(np.asarray(img), threshold=1, connectivity=4)[0] == 4
    assert verdanta.connected_components(img, threshold=10)[0] == 0


def test_labeling_numbers_the_library_way():
    # A one-pixel wall left of the hole: the traced labelling gives the block
    # two labels, the exact regions one.
    a = np.zeros((6, 9), np.uint8)
    a[1:5, 1:8] = 1
    a[2:4, 2:5] = 0
    count, labels = verdanta.labeling(a)
    assert count == 2
    assert set(np.unique(labels[2:4, 5:8])) == {2} and set(np.unique(labels[[1, 4], 1:8])) == {1}
    assert verdanta.connected_components(a)[0] == 1
    picture = discs(count=12, seed=4, rmax=4)
    assert same_partition(verdanta.labeling(picture)[1], verdanta.connected_components(picture)[1])


@pytest.mark.parametrize("seed", range(4))
def test_border_counts_equal_find_contours(seed):
    a = shapes(seed)
    count, marks = verdanta.border(a)
    contours, hierarchy = cv2.findContours(a, cv2.RETR_LIST, cv2.CHAIN_APPROX_NONE)
    assert count == len(contours)
    # Every contour pixel OpenCV finds is marked, outer borders 255, holes 128.
    traced = np.zeros_like(a)
    cv2.drawContours(traced, contours, -1, 1, 1)
    assert np.array_equal(traced > 0, marks > 0)
    assert set(np.unique(marks)) <= {0, 128, 255}
    contours, hierarchy = cv2.findContours(a, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    outer = [c for c, h in zip(contours, hierarchy[0]) if h[3] < 0]
    drawn = np.zeros_like(a)
    cv2.drawContours(drawn, outer, -1, 1, 1)
    assert np.array_equal(drawn > 0, marks == 255)


def test_single_border_traces():
    a = np.zeros((5, 5), np.uint8)
    a[1:3, 1:3] = 1
    for connectivity in (8, 4):
        # From the bottom-left pixel of the square, the default code goes round it.
        count, marks = verdanta.border_trace(a, (1, 2), connectivity=connectivity, mark=7)
        assert count == 4 and np.array_equal(marks == 7, a == 1)
    # A code that finds the region at once makes a full turn: only the start.
    count, marks = verdanta.border_trace(a, (1, 2), connectivity=4, first_code=4)
    assert count == 1 and marks[2, 1] == 255 and marks.sum() == 255
    # Traces add up in an image passed as out.
    out = verdanta.zeros((5, 5))
    b = np.zeros((5, 5), np.uint8)
    b[0, 0] = b[4, 4] = 1
    verdanta.border_trace(b, (0, 0), out=out, mark=1)
    count, marks = verdanta.border_trace(b, (4, 4), out=out, mark=2)
    assert count == 1 and marks[0, 0] == 1 and marks[4, 4] == 2 and np.shares_memory(marks, np.asarray(out))
    with pytest.raises(ValueError):
        verdanta.border_trace(a, (1, 1), connectivity=6)
    with pytest.raises(TypeError):
        verdanta.border_trace(a, (1, 1), out=np.zeros((5, 5), np.int32))
