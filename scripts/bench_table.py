#!/usr/bin/env python3
"""Builds the performance table from one or more scripts/bench runs.

    bench_table.py [--docs FILE] [--readme FILE] [--about TEXT] RUN_DIR...

Each RUN_DIR holds <benchmark>.json (Google Benchmark's JSON output) and
<benchmark>.log (its console output) for every benchmark that ran. Prints a
Markdown table: operation, our time, the peer's time, ours / peer, the
spread of that ratio over the runs, the goal and whether it is met. Times
and the ratio are those of the run with the median ratio; a row whose
figures are missing says so.

--docs FILE writes the full table into FILE and --readme FILE a short
summary (date, machine, key ratios) into FILE, each between the markers
BEGIN and END below; the text around the markers is kept. --about adds a
line on the conditions (load average and the like) under the date.
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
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
# The memory regime that the file rows ran in, to compare machines by.
ROWS.append(("memory regime: plain 64 MiB read-write pass", "bench_tiff", "plain_pass_64mib", None, ("shown", None)))
for bits, arg in (("8-bit", 1), ("16-bit", 2), ("24-bit", 3)):
    ROWS += [
        (f"TIFF read {bits} vs libtiff", "bench_tiff", f"read_ours/{arg}", f"read_libtiff/{arg}", ("ratio", 0.5)),
        (f"TIFF read {bits}, new image, vs libtiff", "bench_tiff", f"read_ours_new/{arg}", f"read_libtiff/{arg}",
         ("ratio", 1.0)),
        (f"TIFF read {bits} vs widening only", "bench_tiff", f"read_ours/{arg}", f"widen_only/{arg}", ("aim", 1.5)),
        (f"TIFF write {bits} vs libtiff", "bench_tiff", f"write_ours/{arg}", f"write_libtiff/{arg}", ("ratio", 1.0)),
        (f"TIFF read {bits}: peak memory", "peak", bits, None, ("mib", 4.0)),
        # Both doors against imread, which makes a new picture of the file's own samples.
        (f"TIFF read {bits}, new typed picture, vs imread", "bench_tiff", f"read_typed_new/{arg}", f"read_opencv/{arg}",
         ("ratio", 0.5) if arg == 1 else ("shown", None)),
        (f"TIFF read {bits}, new image, vs imread", "bench_tiff", f"read_ours_new/{arg}", f"read_opencv/{arg}",
         ("shown", None)),
    ]
for kind, arg in (("BMP 8-bit", 0), ("BMP 24-bit", 1), ("PGM", 2)):
    ROWS += [
        (f"{kind} read vs imread", "bench_bmp_pgm", f"read_ours/{arg}", f"read_opencv/{arg}", ("ratio", 1.0)),
        (f"{kind} read, new image, vs imread", "bench_bmp_pgm", f"read_ours_new/{arg}", f"read_opencv/{arg}", ("ratio", 1.5)),
        (f"{kind} read, new typed picture, vs imread", "bench_bmp_pgm", f"read_typed_new/{arg}", f"read_opencv/{arg}",
         ("ratio", 0.8) if kind == "PGM" else ("ratio", 0.5) if kind == "BMP 8-bit" else ("shown", None)),
    ]
    if kind != "PGM":
        ROWS.append((f"{kind} write vs imwrite", "bench_bmp_pgm", f"write_ours/{arg}", f"write_opencv/{arg}", ("ratio", 1.0)))
# PNG and JPEG by picture, each side at its default settings (JPEG at quality
# 90); "#bytes" compares the sizes of the files written (the benchmark's
# counter file_bytes) instead of times.
PNG_KINDS = ("photo", "8-bit grey", "16-bit grey", "wizard", "rose", "logo", "plasma", "text", "few colours")
for arg, kind in enumerate(PNG_KINDS):
    ROWS += [
        (f"PNG {kind} read vs imread", "bench_png_jpeg", f"read_ours/{arg}", f"read_opencv/{arg}", ("ratio", 0.8)),
        (f"PNG {kind} read, new typed picture, vs imread", "bench_png_jpeg", f"read_typed_new/{arg}",
         f"read_opencv/{arg}", ("ratio", 1.0) if kind == "8-bit grey" else ("shown", None)),
        (f"PNG {kind} write vs imwrite", "bench_png_jpeg", f"write_ours/{arg}", f"write_opencv/{arg}", ("ratio", 1.0)),
        (f"PNG {kind} write: file size vs imwrite's", "bench_png_jpeg", f"write_ours/{arg}#bytes",
         f"write_opencv/{arg}#bytes", ("ratio", 1.0)),
    ]
for arg, kind in enumerate(("JPEG colour", "JPEG grey"), start=len(PNG_KINDS)):
    ROWS.append((f"{kind} read vs imread", "bench_png_jpeg", f"read_ours/{arg}", f"read_opencv/{arg}", ("ratio", 1.0)))
    ROWS.append((f"{kind} read, new typed picture, vs imread", "bench_png_jpeg", f"read_typed_new/{arg}",
                 f"read_opencv/{arg}", ("ratio", 1.0) if kind == "JPEG grey" else ("shown", None)))
    ROWS.append((f"{kind} write vs imwrite", "bench_png_jpeg", f"write_ours/{arg}", f"write_opencv/{arg}",
                 ("shown", None)))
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
     "labeling_verdanta", "labeling_opencv", ("ratio", 2.0)),
    (f"connected_components vs connectedComponents ({THREADS} threads)", "bench_analysis",
     "components_verdanta/8", "components_opencv/8", ("ratio", 1.0)),
    (f"connected_components vs connectedComponents, stretch ({THREADS} threads)", "bench_analysis",
     "components_verdanta/8", "components_opencv/8", ("aim", 0.7)),
    (f"connected_components vs connectedComponents, 4-connected ({THREADS} threads)", "bench_analysis",
     "components_verdanta/4", "components_opencv/4", ("ratio", 1.0)),
    (f"border vs findContours ({THREADS} threads)", "bench_analysis", "border_verdanta", "border_opencv", ("ratio", 1.0)),
    (f"correlation_search vs literal search ({THREADS} threads)", "bench_analysis",
     "search_verdanta", "search_literal", ("ratio", 0.1)),
    (f"correlation_search vs matchTemplate ({THREADS} threads)", "bench_analysis",
     "search_verdanta", "search_opencv", ("ratio", 1.0)),
    (f"correlation_search vs matchTemplate, stretch ({THREADS} threads)", "bench_analysis",
     "search_verdanta", "search_opencv", ("aim", 0.5)),
]
# The region table: labels with area, box and centroid against
# connectedComponentsWithStats, on the disc picture and a thresholded
# photograph, at 1 and 2 threads on both sides; every column beside them;
# Otsu's value against cv::threshold with THRESH_OTSU.
for picture, name in ((0, "discs"), (1, "photo")):
    for threads in (1, 2):
        ROWS.append((f"regions (area, box, centroid) vs connectedComponentsWithStats, {name} "
                     f"({threads} thread{'s' if threads > 1 else ''})", "bench_analysis",
                     f"regions_verdanta/{picture}/{threads}/0", f"regions_opencv/{picture}/{threads}",
                     ("ratio", 0.6)))
    ROWS.append((f"regions, every column with intensity, {name} (2 threads)", "bench_analysis",
                 f"regions_verdanta/{picture}/2/1", None, ("shown", None)))
for picture, name in ((0, "discs"), (2, "photo")):
    ROWS.append((f"otsu_threshold vs threshold with THRESH_OTSU, {name}", "bench_analysis",
                 f"otsu_verdanta/{picture}", f"otsu_opencv/{picture}", ("ratio", 1.0)))
    ROWS.append((f"otsu_threshold of image_basic vs threshold with THRESH_OTSU, {name}", "bench_analysis",
                 f"otsu_image_verdanta/{picture}", f"otsu_opencv/{picture}", ("shown", None)))
# The search's table of areas and radii, against matchTemplate plus minMaxLoc
# over the same window, at 1 and 2 threads on both sides.
for threads in (1, 2):
    for side in (16, 64, 128):
        for radius in (4, 16, 64):
            ROWS.append((f"correlation_search {side}x{side}, radius {radius}, vs matchTemplate "
                         f"({threads} thread{'s' if threads > 1 else ''})", "bench_analysis",
                         f"search_cell_verdanta/{side}/{radius}/{threads}",
                         f"search_cell_opencv/{side}/{radius}/{threads}", ("ratio", 1.0)))
# The rows that the README's summary repeats.
KEY = (
    "labeling vs connectedComponents", "connected_components vs connectedComponents (",
    "border vs findContours", "correlation_search vs matchTemplate",
    "TIFF read 8-bit vs libtiff", "TIFF write 8-bit vs libtiff", "BMP 8-bit read, new image, vs imread",
    "PGM read, new image, vs imread", "BMP 8-bit write vs imwrite", "copy, 30-degree rotation, vs warpAffine nearest",
)
BEGIN = "<!-- generated by scripts/bench: begin -->"
END = "<!-- generated by scripts/bench: end -->"
NOTE = ("Pictures of 4096 x 4096; the meadow at 1024 x 768; the search a 64 x 64 area, radius 16, and the "
        "table of areas and radii at the middle of the same 512 x 512 smooth picture; the peer of the search is "
        "matchTemplate (TM_CCOEFF_NORMED) plus minMaxLoc. One thread on both sides unless a count is given.")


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
    sizes = {}
    for r in runs:
        if r.get("error_occurred"):
            continue
        if "file_bytes" in r and r["run_type"] != "aggregate":
            sizes[plain_name(r["run_name"]) + "#bytes"] = (r["file_bytes"], "file size")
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
    figures = {name: (ms, f"{basis}, 1 run" if n == 1 else f"{basis}, min of {n}")
               for (name, basis), (ms, n) in least.items()}
    figures.update(sizes)
    return figures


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


def run_figures(results):
    """Everything one run measured: benchmark times, frame times, peaks."""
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
    level = re.search(r"^CPU level: (\S+)", read_text(os.path.join(results, "bench_pixel_ops.log")), re.M)
    threads = re.search(r"^threads: up to (\d+)", read_text(os.path.join(results, "bench_analysis.log")), re.M)
    return {"benches": benches, "frames": frames, "peaks": peaks, "ran": ran,
            "level": level.group(1) if level else None, "threads": threads.group(1) if threads else None}


def build_table(runs):
    """Rows of (label, ours, peer, ratio, spread, goal, met, taken)."""
    four_n = 4 * 4096 * 4096 / 2**20
    table = [("operation", "ours", "peer", "ours/peer", "spread", "goal", "met", "taken")]
    ran = set.union(*(r["ran"] for r in runs))
    for label, source, ours, peer, (kind, limit) in ROWS:
        if source not in ran:
            continue
        if source == "peak":
            got = [r["peaks"][ours] for r in runs if ours in r["peaks"]]
            if not got:
                table.append((label, "missing", "", "", "", f"<= 4N + {limit:g} MiB", "?", ""))
                continue
            used = [four_n + g for g in got]
            mid = statistics.median_low(used)
            spread = f"{min(used) / four_n:.2f}-{max(used) / four_n:.2f}" if len(used) > 1 else "-"
            met = "yes" if mid - four_n <= limit else "NO"
            table.append((label, f"{mid:.1f} MiB", f"4N = {four_n:.0f} MiB", f"{mid / four_n:.2f}", spread,
                          f"<= 4N + {limit:g} MiB", met, f"peak RSS, {len(used)} run(s)"))
            continue
        goal = {"ratio": "<= {:.1f}", "aim": "aim <= {:.1f}", "ms": "<= {:g} ms", "shown": "shown beside"}[kind].format(limit)
        pairs = []  # (ratio or ours' ms, ours, peer) per run that has the figures
        for r in runs:
            figures = r["frames"] if source == "frames" else r["benches"].get(source, {})
            a = figures.get(ours)
            b = figures.get(peer) if peer else None
            if a is not None and (not peer or b is not None):
                pairs.append(((a[0] / b[0]) if b else a[0], a, b))
        if not pairs:
            table.append((label, "missing", "" if not peer else "missing", "", "", goal, "?", ""))
            continue
        pairs.sort(key=lambda p: p[0])
        value, a, b = pairs[(len(pairs) - 1) // 2]
        values = [p[0] for p in pairs]
        cell = fmt_ms
        if ours.endswith("#bytes"):
            cell = lambda n: f"{n / 1024:,.0f} KiB"
        if source == "frames":
            cell = lambda ms: f"{ms:.0f} ms ({1000 / ms:.2f}/s)"
        if kind == "ms":
            met = "yes" if value <= limit else "NO"
            spread = f"{cell(min(values))}-{cell(max(values))}" if len(values) > 1 else "-"
        else:
            met = "-" if kind == "shown" else "yes" if value <= limit else "NO"
            spread = f"{min(values):.2f}-{max(values):.2f}" if len(values) > 1 else "-"
        taken = a[1] + (f"; {len(pairs)} runs" if len(pairs) > 1 else "")
        table.append((label, cell(a[0]), cell(b[0]) if b else "-", f"{value:.2f}" if b else "-", spread, goal, met,
                      taken))
    return table


def markdown(table, right=(1, 2, 3, 4)):
    """Lines of a Markdown table; the columns numbered in right align right."""
    widths = [max(len(r[i]) for r in table) for i in range(len(table[0]))]
    lines = []
    for n, row in enumerate(table):
        cells = [c.rjust(w) if i in right else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths))]
        lines.append("| " + " | ".join(cells) + " |")
        if n == 0:
            lines.append("|" + "|".join(("-" * (w + 1) + ":") if i in right else "-" * (w + 2)
                                        for i, w in enumerate(widths)) + "|")
    return lines


def machine(runs):
    model = ""
    for line in read_text("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    parts = [model or platform.processor() or platform.machine(), f"{os.cpu_count()} CPUs"]
    level = runs[0]["level"]
    if level:
        parts.append(f"kernels at the {level} level")
    if runs[0]["threads"]:
        parts.append(f"{runs[0]['threads']} threads for the multi-threaded rows")
    return ", ".join(parts)


def replace_block(path, lines):
    """Puts lines between BEGIN and END in path (appended when the markers are missing)."""
    text = read_text(path)
    block = BEGIN + "\n" + "\n".join(lines) + "\n" + END
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + block + text[text.index(END) + len(END):]
    else:
        text = text + ("\n" if text and not text.endswith("\n") else "") + block + "\n"
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description="Performance table from scripts/bench runs.")
    parser.add_argument("--docs", help="file whose generated block takes the full table")
    parser.add_argument("--readme", help="file whose generated block takes the summary")
    parser.add_argument("--about", default="", help="a line on the conditions of the runs")
    parser.add_argument("runs", nargs="+", help="result folders, one per run")
    args = parser.parse_args()
    runs = [run_figures(d) for d in args.runs]
    table = build_table(runs)
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    where = machine(runs)
    heading = f"{len(runs)} run(s) on {date}: {where}."
    full = [heading] + ([args.about] if args.about else []) + [""] + markdown(table) + ["", NOTE, "",
        "Ours/peer is the median over the runs; the spread is its least and greatest value. Times are those "
        "of the median run: the CPU time of the benchmark's thread, or wall time where marked (rows with "
        "threads), the least of the repetitions within a run."]
    print("\n".join(full))
    if args.docs:
        replace_block(args.docs, full)
    if args.readme:
        key = [table[0]] + [r for r in table[1:] if any(r[0].startswith(k) for k in KEY)]
        short = [heading, ""] + markdown([(r[0], r[3], r[4], r[5], r[6]) for r in key], right=(1, 2)) + [
            "", "The full table, how it is taken and what it leaves open: docs/performance.md."]
        replace_block(args.readme, short)
    return 0 if all(r[6] != "?" for r in table[1:]) else 1


if __name__ == "__main__":
    sys.exit(main())
