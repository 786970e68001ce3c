#!/usr/bin/python3
"""Reads and labels a folder of pictures on a Dask cluster, and gathers each picture's
region count and region sizes.

    many_pictures.py FOLDER                         a LocalCluster of worker processes here
    many_pictures.py FOLDER --workers 4             ... with four of them
    many_pictures.py FOLDER --scheduler HOST:8786   a running cluster across machines
    many_pictures.py FOLDER --make 200              first writes 200 generated pictures there

Across machines every worker reads the pictures by their path, so FOLDER must
be the same on all of them (a shared file system); the results that come back
are small. Images themselves cross processes as their arrays: a verdanta.Image
pickles as its pixels and colour mode.
"""

from __future__ import annotations

import argparse
import os
import sys

import numpy as np

import verdanta

# The file name extensions of each format, by the library's names for them.
EXTENSIONS_OF = {"tiff": (".tif", ".tiff"), "bmp": (".bmp",), "pgm": (".pgm",), "png": (".png",),
                 "jpeg": (".jpg", ".jpeg")}
#: The extensions of every format that this build of the library reads.
EXTENSIONS = tuple(e for f in verdanta.read_formats for e in EXTENSIONS_OF.get(f, ()))


def cap_threads() -> None:
    """On a Dask worker, caps the library's threads at the worker's own thread count: each of
    its threads runs a task, and a task's operation would otherwise take every CPU."""
    try:
        from dask.distributed import get_worker
        worker = get_worker()
    except (ImportError, ValueError):  # not on a worker
        return
    if verdanta.threads() > worker.nthreads:
        verdanta.set_threads(worker.nthreads)


def regions_of(path: str, threshold: int = 1, connectivity: int = 8) -> tuple[int, tuple[int, ...]]:
    """The number of regions of one picture and each region's size in pixels, by label."""
    cap_threads()
    count, labels = verdanta.connected_components(verdanta.read(path), threshold=threshold,
                                                  connectivity=connectivity)
    sizes = np.bincount(labels.ravel(), minlength=count + 1)[1:]
    return count, tuple(int(s) for s in sizes)


def pictures_in(folder: str) -> list[str]:
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(EXTENSIONS))


def label_serially(folder: str, **options) -> dict[str, tuple[int, tuple[int, ...]]]:
    """The same results without a cluster, one picture after the other."""
    return {os.path.basename(p): regions_of(p, **options) for p in pictures_in(folder)}


def label_on(client, folder: str, **options) -> dict[str, tuple[int, tuple[int, ...]]]:
    """Each picture read and labelled on some worker of client's cluster; the results gathered."""
    paths = pictures_in(folder)
    futures = client.map(regions_of, paths, **options, pure=False)
    return {os.path.basename(p): r for p, r in zip(paths, client.gather(futures))}


def make_pictures(folder: str, count: int, side: int = 64, seed: int = 1) -> None:
    """count pictures of discs, side x side pixels, the same on every run, in every format
    that this build writes, one after another."""
    formats = [f for f in ("tiff", "bmp", "pgm", "png", "jpeg") if f in verdanta.write_formats]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    yy, xx = np.mgrid[0:side, 0:side]
    for k in range(count):
        a = np.zeros((side, side), np.uint8)
        for _ in range(rng.integers(1, 12)):
            cy, cx, r = rng.integers(0, side, 2).tolist() + [int(rng.integers(1, 8))]
            a[(yy - cy) ** 2 + (xx - cx) ** 2 <= r * r] = 255
        extension = EXTENSIONS_OF[formats[k % len(formats)]][0]
        verdanta.write(a, os.path.join(folder, f"picture{k:04}{extension}"))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--scheduler", help="address of a running scheduler (host:port); default a LocalCluster")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the LocalCluster (default 2)")
    parser.add_argument("--make", type=int, metavar="N", help="first write N generated pictures into folder")
    parser.add_argument("--connectivity", type=int, default=8, choices=(4, 8))
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    if args.make:
        make_pictures(args.folder, args.make)
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        # Worker processes, one thread each: the library shares large
        # pictures between threads itself (verdanta.set_threads).
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                     dashboard_address=None))
    with client:
        results = label_on(client, args.folder, connectivity=args.connectivity)
    for name, (count, sizes) in results.items():
        print(f"{name}\t{count} regions\t{' '.join(map(str, sizes))}")
    total = sum(c for c, _ in results.values())
    print(f"{len(results)} pictures, {total} regions", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
