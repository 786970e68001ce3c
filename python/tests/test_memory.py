"""No copy on the way out: a 4096 x 4096 label array costs its own 64 MiB and no second
(peak resident memory of a child process; about 1 s)."""

import subprocess
import sys
import textwrap

MIB = 1 << 20

SCRIPT = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import verdanta

    def peak():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024

    side = 4096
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
    assert count == side // 64 and labels[64, 100] == count - 1 and labels[1, 1] == 0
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


def test_labels_of_a_numpy_array_cost_the_copy_in_and_one_array_out():
    grown, _ = growth("array")
    assert 2 * 60 < grown < 2 * 64 + 24  # the int32 copy of the uint8 array, and the labels
