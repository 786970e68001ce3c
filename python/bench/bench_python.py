#!/usr/bin/python3
"""The Python module against what Python users pick instead, in one run.

    PYTHONPATH=build/python python3 python/bench/bench_python.py [--threads N] [--rounds R]

Prints a Markdown table: per-call overhead on a 1x1 picture; connected
components of the bench's 4096 x 4096 disc picture (tests/support/
disc_picture.hpp, drawn the same way here) from a numpy uint8 array against
cv2.connectedComponents at the same thread count and skimage.measure.label;
reading a 4096 x 4096 8-bit TIFF against cv2.imread, through both doors
(verdanta.read into the library's int model, verdanta.imread into the
file's own samples); verdanta.imread against cv2.imread on six photo-like
768 x 512 colour PNGs (the size of the Kodak test set) and on a
12-megapixel photo-like JPEG; the region table (labels with area, box and
centroid) against cv2.connectedComponentsWithStats, and with every column and
intensity against skimage.measure.label plus regionprops_table with the same
properties, on the disc picture and on scikit-image's camera photograph
thresholded at Otsu's value; Otsu's threshold against cv2.threshold with
THRESH_OTSU. Each figure is the
median of R rounds, the contenders taking turns within a round, so that a
shared machine's load falls on all of them alike; the load average is printed.
"""

import argparse
import os
import statistics
import tempfile
import time
import timeit

import cv2
import numpy as np
import skimage
import skimage.data
import skimage.measure

import verdanta

SIDE = 4096
DISCS = 30000


def disc_picture():
    """The benchmarks' disc picture, top row first (the library draws it bottom row first)."""
    s = 7
    mask64 = (1 << 64) - 1

    def draw(lo, hi):
        nonlocal s
        s = (s * 6364136223846793005 + 1442695040888963407) & mask64
        return lo + (s >> 33) % (hi - lo + 1)

    rows = np.zeros((SIDE, SIDE), np.uint8)  # the library's rows, bottom first
    for _ in range(DISCS):
        cx, cy, r = draw(0, SIDE - 1), draw(0, SIDE - 1), draw(2, 12)
        y0, y1, x0, x1 = max(cy - r, 0), min(cy + r, SIDE - 1), max(cx - r, 0), min(cx + r, SIDE - 1)
        yy, xx = np.ogrid[y0:y1 + 1, x0:x1 + 1]
        rows[y0:y1 + 1, x0:x1 + 1][(xx - cx) ** 2 + (yy - cy) ** 2 <= r * r] = 255
    return np.ascontiguousarray(rows[::-1])


def rounds_of(rounds, contenders):
    """Seconds of each contender in each round, taking turns within each round."""
    times = {name: [] for name in contenders}
    for _ in range(rounds):
        for name, work in contenders.items():
            start = time.perf_counter()
            work()
            times[name].append(time.perf_counter() - start)
    return times


def best_of(rounds, contenders):
    """Median seconds of each contender, taking turns within each round."""
    return {name: statistics.median(t) for name, t in rounds_of(rounds, contenders).items()}


def photo_like(height, width, seed):
    """A colour picture with a photograph's mix of smooth shading, edges and
    grain, so that PNG and JPEG compress it as they would a photograph."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    shade = 110 + 60 * np.sin(x / (31 + 7 * seed) + seed) * np.cos(y / 47) + 30 * np.sin((x + 2 * y) / 97)
    edges = 40 * ((x // (64 + 8 * seed) + y // 48) % 2)
    channels = [shade + edges * k + rng.normal(0, 4, (height, width)) for k in (1.0, 0.6, 0.2)]
    return np.clip(np.dstack(channels), 0, 255).astype(np.uint8)


def per_call(work, number=200000, repeat=5):
    return min(timeit.repeat(work, number=number, repeat=repeat)) / number


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    load_before = os.getloadavg()
    verdanta.set_threads(args.threads)
    cv2.setNumThreads(args.threads)
    rows = []

    # Per-call overhead: the whole path of a call (arguments, the call's line
    # sink, the GIL let go and taken back, the result) on a 1x1 picture.
    one = verdanta.zeros((1, 1))
    one_array = np.zeros((1, 1), np.int32)
    rows.append(("image.count(0), 1x1", per_call(lambda: one.count(0)), None, None))
    rows.append(("connected_components(image), 1x1", per_call(lambda: verdanta.connected_components(one)),
                 "cv2.connectedComponents", per_call(lambda: cv2.connectedComponents(one_array.astype(np.uint8)))))

    picture = disc_picture()
    regions = verdanta.connected_components(picture)[0]
    assert regions == cv2.connectedComponents(picture, connectivity=8, ltype=cv2.CV_32S)[0] - 1
    image = verdanta.Image(picture)
    t = best_of(args.rounds, {
        "verdanta": lambda: verdanta.connected_components(picture),
        "verdanta image": lambda: verdanta.connected_components(image),
        "cv2": lambda: cv2.connectedComponents(picture, connectivity=8, ltype=cv2.CV_32S),
        "skimage": lambda: skimage.measure.label(picture, connectivity=2),
    })
    rows.append((f"connected_components, 4096² discs from uint8 ({regions} regions)", t["verdanta"],
                 "cv2.connectedComponents", t["cv2"]))
    rows.append(("connected_components, the same from a verdanta.Image", t["verdanta image"],
                 "cv2.connectedComponents", t["cv2"]))
    rows.append(("connected_components, 4096² discs from uint8", t["verdanta"], "skimage.measure.label", t["skimage"]))

    # One thread on both sides, from a uint8 array read in place (no input
    # copy), at two sizes: the median, and the spread of the rounds' ratios.
    verdanta.set_threads(1)
    cv2.setNumThreads(1)
    for side in (1024, 4096):
        corner = np.ascontiguousarray(picture[:side, :side])
        verdanta.connected_components(corner)  # the first calls of a process are slower: see first_calls.py
        cv2.connectedComponents(corner, connectivity=8, ltype=cv2.CV_32S)
        t = rounds_of(max(args.rounds, 9), {
            "verdanta": lambda: verdanta.connected_components(corner),
            "cv2": lambda: cv2.connectedComponents(corner, connectivity=8, ltype=cv2.CV_32S),
        })
        ratios = sorted(v / c for v, c in zip(t["verdanta"], t["cv2"]))
        rows.append((f"connected_components, {side}² uint8, 1 thread (round ratios {ratios[0]:.2f}-{ratios[-1]:.2f})",
                     statistics.median(t["verdanta"]), "cv2.connectedComponents, 1 thread", statistics.median(t["cv2"])))
        rows.append((f"the same, best round", min(t["verdanta"]), "cv2.connectedComponents, best round", min(t["cv2"])))
    verdanta.set_threads(args.threads)
    cv2.setNumThreads(args.threads)

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "discs.tif")
        assert cv2.imwrite(path, picture, [cv2.IMWRITE_TIFF_COMPRESSION, 1])
        assert np.array_equal(np.asarray(verdanta.read(path)), cv2.imread(path, cv2.IMREAD_GRAYSCALE))
        assert np.array_equal(verdanta.imread(path), cv2.imread(path, cv2.IMREAD_UNCHANGED))
        t = best_of(args.rounds, {
            "verdanta": lambda: verdanta.read(path),
            "imread": lambda: verdanta.imread(path),
            "cv2": lambda: cv2.imread(path, cv2.IMREAD_GRAYSCALE),
            "cv2u": lambda: cv2.imread(path, cv2.IMREAD_UNCHANGED),
        })
        rows.append(("read a 4096² 8-bit TIFF", t["verdanta"], "cv2.imread(IMREAD_GRAYSCALE)", t["cv2"]))
        rows.append(("read a 4096² 8-bit TIFF", t["verdanta"], "cv2.imread(IMREAD_UNCHANGED)", t["cv2u"]))
        rows.append(("verdanta.imread, 4096² 8-bit TIFF", t["imread"], "cv2.imread(IMREAD_UNCHANGED)", t["cv2u"]))

        pngs = []
        for seed in range(6):
            pngs.append(os.path.join(folder, f"kodak_like_{seed}.png"))
            assert cv2.imwrite(pngs[-1], photo_like(512, 768, seed))
        jpeg = os.path.join(folder, "photo_12mp.jpg")
        assert cv2.imwrite(jpeg, photo_like(3000, 4000, 7), [cv2.IMWRITE_JPEG_QUALITY, 90])
        for p in pngs + [jpeg]:
            assert np.array_equal(verdanta.imread(p), cv2.imread(p, cv2.IMREAD_UNCHANGED)[..., ::-1])
        t = best_of(args.rounds, {
            "png": lambda: [verdanta.imread(p) for p in pngs],
            "png cv2": lambda: [cv2.imread(p, cv2.IMREAD_UNCHANGED) for p in pngs],
            "jpeg": lambda: verdanta.imread(jpeg),
            "jpeg cv2": lambda: cv2.imread(jpeg, cv2.IMREAD_UNCHANGED),
        })
        rows.append(("verdanta.imread, six 768x512 colour PNGs", t["png"], "cv2.imread(IMREAD_UNCHANGED)", t["png cv2"]))
        rows.append(("verdanta.imread, a 12-megapixel colour JPEG", t["jpeg"], "cv2.imread(IMREAD_UNCHANGED)",
                     t["jpeg cv2"]))

    # The region table. cv2's stats and the skimage pair on the same pictures,
    # the same properties on both sides of each pair.
    photo = skimage.data.camera()
    split = cv2.threshold(photo, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)[1]
    full = ("label", "area", "bbox", "centroid", "orientation", "axis_major_length", "axis_minor_length",
            "eccentricity", "intensity_mean", "intensity_min", "intensity_max")
    for name, binary, values, rounds in (("4096² discs", picture, picture, args.rounds),
                                         ("512² camera photo above Otsu", split, photo, args.rounds * 3)):
        stats = ("label", "area", "bbox", "centroid")
        count = len(verdanta.regions(binary, properties=("area",))["area"])
        t = best_of(rounds, {
            "stats": lambda: verdanta.regions(binary, properties=stats, return_labels=True),
            "cv2": lambda: cv2.connectedComponentsWithStats(binary, connectivity=8, ltype=cv2.CV_32S),
        })
        rows.append((f"regions: labels, area, bbox, centroid; {name} ({count} regions)", t["stats"],
                     "cv2.connectedComponentsWithStats", t["cv2"]))
        t = best_of(max(1, rounds // 3), {
            "full": lambda: verdanta.regions(binary, properties=full, intensity=values),
            "skimage": lambda: skimage.measure.regionprops_table(
                skimage.measure.label(binary, connectivity=2), values, properties=full),
        })
        rows.append((f"regions: every column with intensity; {name}", t["full"],
                     "skimage label + regionprops_table", t["skimage"]))
    for name, grey in (("4096² discs", picture), ("512² camera photo", photo)):
        assert verdanta.threshold_otsu(grey) == cv2.threshold(grey, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)[0]
        t = best_of(args.rounds * 3, {
            "otsu": lambda: verdanta.threshold_otsu(grey),
            "cv2": lambda: cv2.threshold(grey, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU),
        })
        rows.append((f"threshold_otsu, {name}", t["otsu"], "cv2.threshold(THRESH_OTSU)", t["cv2"]))

    load_after = os.getloadavg()
    print(f"verdanta {verdanta.__version__}, OpenCV {cv2.__version__}, scikit-image {skimage.__version__}, "
          f"numpy {np.__version__}; {args.threads} thread(s) for verdanta and OpenCV; median of {args.rounds} rounds; "
          f"load average {load_before[0]:.2f} before, {load_after[0]:.2f} after\n")
    print("| what | verdanta | peer | peer's time | verdanta / peer |")
    print("|---|---:|---|---:|---:|")
    for what, ours, peer, theirs in rows:
        def shown(seconds):
            return f"{seconds * 1e6:.2f} µs" if seconds < 1e-3 else f"{seconds * 1e3:.1f} ms"
        if peer is None:
            print(f"| {what} | {shown(ours)} | | | |")
        else:
            print(f"| {what} | {shown(ours)} | {peer} | {shown(theirs)} | {ours / theirs:.2f}x |")


if __name__ == "__main__":
    main()
