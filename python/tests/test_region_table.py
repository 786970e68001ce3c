"""The region table against OpenCV's stats and scikit-image's regionprops_table, and Otsu's threshold against cv2."""

import cv2
import numpy as np
import pytest
import skimage.filters
import skimage.measure

import verdanta
from conftest import discs, noise

GEOMETRY = ("label", "area", "bbox", "centroid", "orientation", "axis_major_length", "axis_minor_length",
            "eccentricity")
WITH_VALUES = GEOMETRY + ("intensity_mean", "intensity_min", "intensity_max")


def rings():
    """Rings, bars and single pixels: thin shapes and regions with holes."""
    a = np.zeros((60, 70), np.uint8)
    yy, xx = np.mgrid[0:60, 0:70]
    d2 = (yy - 20) ** 2 + (xx - 20) ** 2
    a[(d2 <= 144) & (d2 > 64)] = 200
    a[40:42, 5:60] = 90
    a[50, 10:15] = 255
    a[5:55, 65] = 30
    a[::7, 45] = 255
    return a


PICTURES = {
    "discs": lambda: discs(),
    "crowded discs": lambda: discs(count=200, seed=3),
    "sparse noise": lambda: noise(density=0.3),
    "dense noise": lambda: noise(density=0.7, seed=5),
    "rings and bars": rings,
    "touching every edge": lambda: np.pad(np.zeros((8, 9), np.uint8), 1, constant_values=7),
    "one row": lambda: noise((1, 200), 0.5, 6),
    "one column": lambda: noise((150, 1), 0.5, 7),
}


def order_of(labels, other):
    """For each of our labels 1..n, the other labelling's label of the same region."""
    values, first = np.unique(labels.ravel(), return_index=True)
    return other.ravel()[first[values > 0]]


@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("connectivity", [4, 8])
def test_area_box_and_centroid_equal_connected_components_with_stats(picture, connectivity):
    a = PICTURES[picture]()
    table, labels = verdanta.regions(a, connectivity=connectivity, return_labels=True)
    n, cv_labels, stats, centroids = cv2.connectedComponentsWithStats((a > 0).astype(np.uint8),
                                                                      connectivity=connectivity, ltype=cv2.CV_32S)
    assert len(table["area"]) == n - 1
    theirs = order_of(labels, cv_labels)
    assert sorted(theirs) == list(range(1, n))
    x, y, w, h, area = (stats[theirs, k] for k in range(5))
    assert np.array_equal(table["area"], area)
    assert np.array_equal(table["bbox-0"], y) and np.array_equal(table["bbox-1"], x)
    assert np.array_equal(table["bbox-2"], y + h) and np.array_equal(table["bbox-3"], x + w)
    assert np.array_equal(table["centroid-0"], centroids[theirs, 1])
    assert np.array_equal(table["centroid-1"], centroids[theirs, 0])


def close(ours, theirs):
    """Within 1e-9, relative where the value exceeds 1."""
    return np.abs(ours - theirs) <= 1e-9 * np.maximum(1.0, np.abs(theirs))


@pytest.mark.parametrize("picture", PICTURES)
@pytest.mark.parametrize("connectivity", [4, 8])
def test_every_column_is_within_1e_9_of_regionprops_table(picture, connectivity):
    a = PICTURES[picture]()
    values = (np.random.default_rng(9).integers(0, 65536, a.shape)).astype(np.uint16)
    table, labels = verdanta.regions(a, connectivity=connectivity, properties=WITH_VALUES, intensity=values,
                                     return_labels=True)
    sk_labels = skimage.measure.label(a > 0, connectivity={4: 1, 8: 2}[connectivity])
    theirs = skimage.measure.regionprops_table(sk_labels, values, properties=WITH_VALUES)
    assert np.array_equal(labels, sk_labels)  # an array is numbered as scikit-image numbers it
    order = order_of(labels, sk_labels) - 1
    assert list(table) == [k for k in theirs]
    for key, column in table.items():
        if key == "label":
            continue
        want = np.asarray(theirs[key])[order]
        if key == "orientation":
            # Where mu20 == mu02 exactly, scikit-image's own rule gives -pi/4
            # for mu11 > 0 and pi/4 otherwise; its float moments may miss the
            # tie by an ulp and take atan2's limit, the opposite sign (see
            # test_orientation_where_float_moments_miss_the_tie). Elsewhere equal.
            tied = tied_regions(a, connectivity)
            assert close(column[~tied], want[~tied]).all(), key
            assert np.array_equal(column[tied], rule_at_tie(a, connectivity)[tied])
            assert close(np.abs(column[tied]), np.abs(want[tied])).all()
        elif key == "axis_minor_length":
            assert close(column ** 2, want ** 2).all(), key  # a small eigenvalue loses digits in any reading
        else:
            assert close(column.astype(np.float64), want.astype(np.float64)).all(), key
    assert np.array_equal(table["intensity_min"], np.asarray(theirs["intensity_min"])[order])


def moments(a, connectivity):
    m = verdanta.regions(a, connectivity=connectivity, properties=("moments_central",))
    return m["moments_central-2-0"], m["moments_central-1-1"], m["moments_central-0-2"]


def tied_regions(a, connectivity):
    """Regions whose mu20 equals mu02 (exactly: both are rounded once from exact integers)."""
    mu20, _, mu02 = moments(a, connectivity)
    return mu20 == mu02


def rule_at_tie(a, connectivity):
    """scikit-image's orientation rule where mu20 == mu02."""
    _, mu11, _ = moments(a, connectivity)
    return np.where(mu11 > 0, -np.pi / 4, np.pi / 4)


# Regions whose mu20 and mu02 are equal, and whose float moments in
# scikit-image differ by an ulp, so that it takes atan2(2 mu11, tiny) and not
# its own rule for equal moments: the angle comes out with the other sign.
FLOAT_MISSES_THE_TIE = {
    "five pixels, mu11 = -0.8": [[0, 1, 0, 0], [1, 0, 1, 0], [1, 1, 0, 0]],
    "five pixels, mu11 = -1.8": [[0, 0, 1, 0], [1, 1, 0, 0], [1, 1, 0, 0]],
    "five pixels, mu11 = 0.2": [[0, 1, 1, 0], [1, 1, 0, 0], [0, 0, 1, 0]],
}


@pytest.mark.parametrize("name", FLOAT_MISSES_THE_TIE)
def test_orientation_where_float_moments_miss_the_tie(name):
    a = np.array(FLOAT_MISSES_THE_TIE[name], np.uint8)
    ours = verdanta.regions(a, properties=("orientation", "moments_central"))
    theirs = skimage.measure.regionprops_table(skimage.measure.label(a, connectivity=2),
                                               properties=("orientation", "moments_central"))
    assert ours["moments_central-2-0"][0] == ours["moments_central-0-2"][0]
    assert theirs["moments_central-2-0"][0] != theirs["moments_central-0-2"][0]
    assert ours["orientation"][0] == (-np.pi / 4 if ours["moments_central-1-1"][0] > 0 else np.pi / 4)
    assert theirs["orientation"][0] == pytest.approx(-ours["orientation"][0], abs=1e-9)


def test_a_picture_without_regions_gives_empty_columns():
    dim = np.zeros((5, 7), np.uint8)
    keys = list(skimage.measure.regionprops_table(dim.astype(int), dim, properties=WITH_VALUES))
    for a in (np.zeros((0, 0), np.uint8), dim):
        table = verdanta.regions(a, properties=WITH_VALUES, intensity=a)
        assert list(table) == keys
        assert all(v.shape == (0,) for v in table.values())


def test_columns_are_one_dimensional_and_of_one_length():
    table = verdanta.regions(discs(), properties=WITH_VALUES + ("intensity_sum",), intensity=discs())
    lengths = {v.shape for v in table.values()}
    assert lengths == {(len(table["label"]),)}
    assert np.array_equal(table["label"], np.arange(1, len(table["label"]) + 1))


def test_intensity_sums_are_exact_at_the_extremes():
    a = np.zeros((40, 50), np.uint8)
    a[2:30, 3:20] = 1
    a[5:38, 30:48] = 1
    values = np.where(np.arange(50) < 25, np.iinfo(np.int32).max, np.iinfo(np.int32).min).astype(np.int32)
    values = np.broadcast_to(values, a.shape)
    table = verdanta.regions(a, properties=("bbox", "intensity_sum", "intensity_min", "intensity_max",
                                            "intensity_mean"), intensity=values)
    left = np.argmin(table["bbox-1"])
    right = 1 - left
    assert table["intensity_sum"][[left, right]].tolist() == [28 * 17 * (2 ** 31 - 1), 33 * 18 * -(2 ** 31)]
    assert table["intensity_min"][[left, right]].tolist() == [2 ** 31 - 1, -(2 ** 31)]
    assert table["intensity_max"][[left, right]].tolist() == [2 ** 31 - 1, -(2 ** 31)]
    assert table["intensity_mean"][[left, right]].tolist() == [2 ** 31 - 1, -(2 ** 31)]


def test_an_image_keeps_the_librarys_numbering_with_rows_from_the_top():
    a = rings()
    ours, labels = verdanta.regions(verdanta.Image(a), properties=("label", "area", "bbox", "centroid"),
                                    return_labels=True)
    theirs = verdanta.regions(a, properties=("label", "area", "bbox", "centroid"))
    order = order_of(labels, verdanta.regions(a, properties=("label",), return_labels=True)[1]) - 1
    for key in ("area", "bbox-0", "bbox-1", "bbox-2", "bbox-3", "centroid-0", "centroid-1"):
        assert np.array_equal(ours[key], theirs[key][order]), key


def test_rows_count_from_the_top_and_labels_follow():
    a = np.zeros((6, 5), np.uint8)
    a[0, 1:3] = 1  # top row
    a[4:6, 4] = 1
    table, labels = verdanta.regions(a, properties=("label", "bbox"), return_labels=True)
    boxes = sorted(zip(table["bbox-0"], table["bbox-1"], table["bbox-2"], table["bbox-3"]))
    assert boxes == [(0, 1, 1, 3), (4, 4, 6, 5)]
    for i, label in enumerate(table["label"]):
        rows, cols = np.nonzero(labels == label)
        assert (rows.min(), cols.min(), rows.max() + 1, cols.max() + 1) == (
            table["bbox-0"][i], table["bbox-1"][i], table["bbox-2"][i], table["bbox-3"][i])


def test_refusals():
    with pytest.raises(ValueError, match="unknown property"):
        verdanta.regions(discs(), properties=("perimeter",))
    with pytest.raises(ValueError, match="intensity picture"):
        verdanta.regions(discs(), properties=("intensity_mean",))
    with pytest.raises(verdanta.Error, match="the intensity picture is 3x2, the source 128x96"):
        verdanta.regions(discs(), properties=("intensity_mean",), intensity=np.zeros((2, 3), np.uint8))
    with pytest.raises(verdanta.Error, match="connectivity 6 is neither 4 nor 8"):
        verdanta.regions(discs(), connectivity=6)
    with pytest.raises(TypeError):
        verdanta.threshold_otsu(np.zeros((4, 4), np.float32))


def otsu_pictures():
    rng = np.random.default_rng(12)
    bimodal = np.concatenate([rng.normal(60, 12, 5000), rng.normal(180, 20, 3000)])
    two = np.full((40, 50), 30, np.uint8)
    two[:, :13] = 200
    return {
        "random": rng.integers(0, 256, (100, 120)).astype(np.uint8),
        "bimodal": np.clip(bimodal, 0, 255).astype(np.uint8).reshape(80, 100),
        "constant": np.full((30, 40), 77, np.uint8),
        "constant zero": np.zeros((30, 40), np.uint8),
        "two values": two,
        "two neighbouring values": np.where(rng.random((50, 60)) < 0.3, 101, 100).astype(np.uint8),
        "narrow": rng.integers(120, 124, (64, 64)).astype(np.uint8),
        "photo": skimage.data.camera(),
    }


@pytest.mark.parametrize("name", list(otsu_pictures()))
def test_otsu_equals_cv2_and_scikit_image(name):
    a = otsu_pictures()[name]
    t = verdanta.threshold_otsu(a)
    cv_t, cv_split = cv2.threshold(a, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)
    assert t == cv_t
    # The same value from an Image, and from a strided view of the rows.
    assert verdanta.threshold_otsu(verdanta.Image(a)) == t
    assert verdanta.threshold_otsu(np.ascontiguousarray(a[::-1])[::-1]) == t
    # scikit-image's value is the same split, except on a picture of one value,
    # where it gives that value and cv2 gives 0.
    if a.min() == a.max():
        assert skimage.filters.threshold_otsu(a) == a.flat[0] and t == 0
    else:
        assert skimage.filters.threshold_otsu(a) == t
    # threshold="otsu" splits as cv2 does: the pixels above the value.
    count, labels = verdanta.connected_components(a, threshold=t + 1)
    table = verdanta.regions(a, threshold="otsu", properties=("area",))
    assert table["area"].sum() == np.count_nonzero(cv_split)
    assert len(table["area"]) == count


def test_otsu_reads_samples_by_value_in_any_byte_order_and_stride():
    a = otsu_pictures()["bimodal"].astype(np.uint16) * 200
    t = verdanta.threshold_otsu(a)
    assert verdanta.threshold_otsu(a.astype(">u2")) == t
    assert verdanta.threshold_otsu(np.asfortranarray(a)) == t
    assert verdanta.threshold_otsu(a[::-1, ::-1]) == t


def test_otsu_on_16_bits_equals_scikit_image():
    rng = np.random.default_rng(14)
    a = np.concatenate([rng.normal(9000, 800, 4000), rng.normal(40000, 3000, 6000)])
    a = np.clip(a, 0, 65535).astype(np.uint16).reshape(100, 100)
    assert verdanta.threshold_otsu(a) == skimage.filters.threshold_otsu(a)
    assert verdanta.threshold_otsu(verdanta.Image(a)) == skimage.filters.threshold_otsu(a)


def test_readme_region_section_runs():
    import os
    import re
    import subprocess
    import sys
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    text = open(readme, encoding="utf-8").read()
    section = text[text.index("\n## Regions measured"):]
    section = section[:section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1
    run = subprocess.run([sys.executable, "-c", blocks[0]], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "regions; the largest is" in run.stdout
