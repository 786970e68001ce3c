#!/usr/bin/python3
"""Where the first calls' time goes: each call of a fresh process timed with its page faults.

    PYTHONPATH=build/python python3 python/bench/first_calls.py [--side N] [--calls K] [--processes P]

Runs P fresh processes; each makes the same picture (the bench's discs, or
its corner of side N) and calls verdanta.connected_components and
cv2.connectedComponents on it K times each, at 1 thread, timing every call
and counting the minor page faults it took (getrusage). Prints, per call
number, the median time and faults over the processes, and the spread
(min-max) of the times: the first calls against the later ones.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

CHILD = r"""
import json, resource, sys, time
import numpy as np, cv2
sys.path.insert(0, sys.argv[3])
from bench_python import disc_picture
import verdanta
side, calls = int(sys.argv[1]), int(sys.argv[2])
verdanta.set_threads(1)
cv2.setNumThreads(1)
picture = np.ascontiguousarray(disc_picture()[:side, :side])
def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
out = {}
for name, work in (("verdanta", lambda: verdanta.connected_components(picture)),
                   ("cv2", lambda: cv2.connectedComponents(picture, connectivity=8, ltype=cv2.CV_32S))):
    rows = []
    for _ in range(calls):
        f, t = faults(), time.perf_counter()
        result = work()
        t, f = time.perf_counter() - t, faults() - f
        del result
        rows.append((t, f))
    out[name] = rows
print(json.dumps(out))
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--side", type=int, default=1024)
    parser.add_argument("--calls", type=int, default=8)
    parser.add_argument("--processes", type=int, default=5)
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    runs = []
    for _ in range(args.processes):
        done = subprocess.run([sys.executable, "-c", CHILD, str(args.side), str(args.calls), here],
                              capture_output=True, text=True, check=True)
        runs.append(json.loads(done.stdout))
    print(f"{args.side}² discs, 1 thread, {args.processes} fresh processes; per call: median ms "
          f"(min-max), median minor page faults\n")
    print("| call | verdanta | faults | cv2 | faults |")
    print("|---:|---:|---:|---:|---:|")
    for k in range(args.calls):
        cells = []
        for name in ("verdanta", "cv2"):
            times = [r[name][k][0] * 1e3 for r in runs]
            faults = [r[name][k][1] for r in runs]
            cells.append(f"{statistics.median(times):.1f} ({min(times):.1f}-{max(times):.1f})")
            cells.append(f"{statistics.median(faults):.0f}")
        print(f"| {k + 1} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
