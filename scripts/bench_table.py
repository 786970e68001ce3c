#!/usr/bin/env python3
"""Builds the one performance table from a scripts/bench run.

    bench_table.py RESULTS_DIR

RESULTS_DIR holds <benchmark>.json (Google Benchmark's JSON output) and
<benchmark>.log (its console output) for every benchmark that ran. Prints a
Markdown table: operation, our time, the peer's time, ours / peer, the goal
and whether it is met. A row whose figures are missing says so.
"""
import json
import os
import re
import sys

# Times: processor time of the benchmark's thread, unless the benchmark asked
# for wall time (its runs are then named ".../real_time"; it does so where our
# side uses more than one thread, which thread time would undercount). Runs
# that were repeated give their least time: the figure that other work on a
# shared machine disturbs least.

THREADS = os.cpu_count() or 1

# (operation, benchmark, ours, peer, goal). Goals: ("ratio", limit) is met when
# ours / peer <= limit; ("aim", limit) likewise, but the issue only aims at it;
# ("shown", None) has no goal; ("ms", limit) is met when ours <= limit ms.
ROWS = [
    ("meadow: blade work of one frame, GL discarded", "bench_meadow_step", "frame", None, ("ms", 2.0)),
    ("meadow: frame under Xvfb vs immediate-mode loop", "frames", "meadow", "reference", ("ratio", 1.0)),
]
for bits, arg in (("8-bit", 1), ("16-bit", 2), ("24-bit", 3)):
    ROWS += [
        (f"TIFF read {bits} vs libtiff", "bench_tiff", f"read_ours/{arg}", f"read_libtiff/{arg}", ("ratio", 0.5)),
        (f"TIFF read {bits}, new image, vs libtiff", "bench_tiff", f"read_ours_new/{arg}", f"read_libtiff/{arg}",
         ("ratio", 1.0)),
        (f"TIFF read {bits} vs widening only", "bench_tiff", f"read_ours/{arg}", f"widen_only/{arg}", ("aim", 1.5)),
        (f"TIFF write {bits} vs libtiff", "bench_tiff", f"write_ours/{arg}", f"write_libtiff/{arg}", ("ratio", 1.0)),
        (f"TIFF read {bits}: peak memory", "peak", bits, None, ("mib", 4.0)),
    ]
for kind, arg in (("BMP 8-bit", 0), ("BMP 24-bit", 1), ("PGM", 2)):
    ROWS += [
        (f"{kind} read vs imread", "bench_bmp_pgm", f"read_ours/{arg}", f"read_opencv/{arg}", ("ratio", 1.0)),
        (f"{kind} read, new image, vs imread", "bench_bmp_pgm", f"read_ours_new/{arg}", f"read_opencv/{arg}", ("ratio", 1.5)),
    ]
    if kind != "PGM":
        ROWS.append((f"{kind} write vs imwrite", "bench_bmp_pgm", f"write_ours/{arg}", f"write_opencv/{arg}", ("ratio", 1.0)))
for op in ("convert", "scale", "scale_wide", "transpose", "binarize"):
    ROWS.append((f"{op} vs plain read-write pass", "bench_pixel_ops", op, "plain_write_pass", ("ratio", 1.5)))
for op in ("max_get", "min_get", "count_pixel", "point_center"):
    ROWS.append((f"{op} vs plain read pass", "bench_pixel_ops", op, "plain_read_pass", ("ratio", 1.5)))
for op in ("binarize_region", "copy_region"):
    ROWS.append((f"{op} vs plain copy", "bench_pixel_ops", op, "plain_copy_pass", ("ratio", 1.5)))
ROWS += [
    ("copy, 30-degree rotation, vs warpAffine nearest", "bench_pixel_ops",
     "rotated_copy_30deg", "opencv_warpAffine_nearest_30deg", ("ratio", 1.0)),
    (f"labeling vs connectedComponents ({THREADS} threads)", "bench_analysis",
     "labeling_verdanta", "labeling_opencv", ("ratio", 1.0)),
    (f"border vs findContours ({THREADS} threads)", "bench_analysis", "border_verdanta", "border_opencv", ("ratio", 1.0)),
    (f"correlation_search vs literal search ({THREADS} threads)", "bench_analysis",
     "search_verdanta", "search_literal", ("ratio", 0.1)),
    (f"correlation_search vs matchTemplate ({THREADS} threads)", "bench_analysis",
     "search_verdanta", "search_opencv", ("shown", None)),
]
NOTE = ("Pictures of 4096 x 4096; the meadow at 1024 x 768; the search a 64 x 64 area, radius 16. "
        "One thread on both sides unless a count is given.")


def plain_name(run_name):
    """read_ours/1/min_time:0.500 -> read_ours/1; convert/repeats:5 -> convert."""
    parts = [p for p in run_name.split("/") if ":" not in p and p not in ("real_time", "process_time", "manual_time")]
    return "/".join(parts)


def load_benchmark(path):
    """Name -> (milliseconds, how taken) from one JSON file."""
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    repeats, least = {}, {}
    for r in runs:
        if r.get("error_occurred"):
            continue
        wall = "/real_time" in r["run_name"]
        ms = (r["real_time"] if wall else r["cpu_time"]) * scale[r["time_unit"]]
        key = (plain_name(r["run_name"]), "wall" if wall else "CPU")
        if r["run_type"] == "aggregate":
            if r.get("aggregate_name") == "min":
                least[key] = (ms, r.get("repetitions", 1))
        else:
            repeats.setdefault(key, []).append(ms)
    for key, times in repeats.items():
        least.setdefault(key, (min(times), len(times)))
    return {name: (ms, f"{basis}, 1 run" if n == 1 else f"{basis}, min of {n}")
            for (name, basis), (ms, n) in least.items()}


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def frame_figures(log):
    """Frames per second of the meadow and of the reference loop."""
    got = {}
    for key, label in (("meadow", "meadow program"), ("reference", "immediate-mode reference")):
        m = re.search(rf"^{label}:\s+([0-9.]+) frames/s", log, re.M)
        if m and float(m.group(1)) > 0:
            got[key] = (1000.0 / float(m.group(1)), "wall, median of 3")
    return got


def peak_figures(log):
    """Peak growth of one TIFF read, in MiB over 4N, by picture kind."""
    got = {}
    for m in re.finditer(r"^(8-bit|16-bit|24-bit)\s.*?([+-][0-9.]+) MiB\s*$", log, re.M):
        got[m.group(1)] = float(m.group(2))
    return got


def fmt_ms(ms):
    return f"{ms:.3g} ms" if ms < 1000 else f"{ms:,.0f} ms"


def main():
    results = sys.argv[1]
    benches = {}
    for name in {row[1] for row in ROWS} - {"frames", "peak"}:
        path = os.path.join(results, name + ".json")
        benches[name] = load_benchmark(path) if os.path.exists(path) else {}
    frames = frame_figures(read_text(os.path.join(results, "bench_meadow_frames.log")))
    peaks = peak_figures(read_text(os.path.join(results, "bench_tiff.log")))
    # Benchmarks that were not built here (no console output) have no rows.
    ran = {os.path.splitext(f)[0] for f in os.listdir(results) if f.endswith(".log")}
    ran |= {"frames"} if "bench_meadow_frames" in ran else set()
    ran |= {"peak"} if "bench_tiff" in ran else set()
    four_n = 4 * 4096 * 4096 / 2**20

    table = [("operation", "ours", "peer", "ours/peer", "goal", "met", "taken")]
    for label, source, ours, peer, (kind, limit) in ROWS:
        if source not in ran:
            continue
        if source == "peak":
            if ours not in peaks:
                table.append((label, "missing", "", "", f"<= 4N + {limit:g} MiB", "?", ""))
                continue
            used = four_n + peaks[ours]
            met = "yes" if peaks[ours] <= limit else "NO"
            table.append((label, f"{used:.1f} MiB", f"4N = {four_n:.0f} MiB", f"{used / four_n:.2f}",
                          f"<= 4N + {limit:g} MiB", met, "peak RSS, 1 read"))
            continue
        figures = frames if source == "frames" else benches[source]
        a = figures.get(ours)
        b = figures.get(peer) if peer else None
        goal = {"ratio": "<= {:.1f}", "aim": "aim <= {:.1f}", "ms": "<= {:g} ms", "shown": "shown beside"}[kind].format(limit)
        if a is None or (peer and b is None):
            table.append((label, fmt_ms(a[0]) if a else "missing", "" if not peer else fmt_ms(b[0]) if b else "missing",
                          "", goal, "?", ""))
            continue
        ratio = a[0] / b[0] if b else None
        if kind == "ms":
            met = "yes" if a[0] <= limit else "NO"
        elif kind == "shown":
            met = "-"
        else:
            met = "yes" if ratio <= limit else "NO"
        cell = fmt_ms
        if source == "frames":
            cell = lambda ms: f"{ms:.0f} ms ({1000 / ms:.2f}/s)"
        table.append((label, cell(a[0]), cell(b[0]) if b else "-", f"{ratio:.2f}" if b else "-", goal, met, a[1]))

    widths = [max(len(r[i]) for r in table) for i in range(len(table[0]))]
    right = {1, 2, 3}
    for n, row in enumerate(table):
        cells = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths))]
        print("| " + " | ".join(cells) + " |")
        if n == 0:
            print("|" + "|".join(("-" * (w + 1) + ":") if i in right else "-" * (w + 2) for i, w in enumerate(widths)) + "|")
    print()
    print(NOTE)
    return 0 if all(r[5] != "?" for r in table[1:]) else 1


if __name__ == "__main__":
    sys.exit(main())
