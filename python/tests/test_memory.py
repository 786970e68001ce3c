"""No copy on the way in or out: a 4096 x 4096 label array costs its own 64 MiB and no second,
and a uint8 array is read in place (peak resident memory of a child process; about 1 s)."""

import subprocess
import sys
import textwrap

MIB = 1 << 20

SCRIPT = textwrap.dedent("""
    import sys
    import numpy as np
    import verdanta

    def peak():
        # VmHWM belongs to this process's own memory map: getrusage's peak
        # would start at the forking parent's size.
        for line in open("/proc/self/status"):
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024

    side = 4096
    verdanta.set_threads(2)
    if sys.argv[1] == "image":
        source = verdanta.zeros((side, side))
        np.asarray(source)[...] = 0          # every page resident before the measure
        np.asarray(source)[::64, :] = 255
    else:
        source = np.ones((side, side), np.uint8)
        source[...] = 0
        source[::64, :] = 255
    before = peak()
    count, labels = verdanta.connected_components(source)
    # An image numbers from its bottom row up, an array from its top row down.
    second = count - 1 if sys.argv[1] == "image" else 2
    assert count == side // 64 and labels[64, 100] == second and labels[1, 1] == 0
    print(before, peak(), type(labels.base).__name__)
""")


def growth(kind):
    run = subprocess.run([sys.executable, "-c", SCRIPT, kind], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    before, after, base = run.stdout.split()
    return (int(after) - int(before)) / MIB, base


def test_labels_of_an_image_cost_one_array():
    grown, base = growth("image")
    assert base == "Image"
    assert 60 < grown < 64 + 24  # the labels, and a little working memory


def test_labels_of_a_numpy_array_cost_the_labels_and_one_bit_plane():
    grown, base = growth("array")
    assert base == "NoneType"  # a numpy array of its own
    # The labels, one bit per pixel, and the first huge page (2 MiB) of the run
    # storage of each thread's band, runs and parts apart: no copy of the source.
    assert 60 < grown < 64 + 2 + 2 * 2 * 2 + 1
