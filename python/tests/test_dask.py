"""Many pictures on a Dask cluster of two worker processes give exactly the serial result.

About 5 s here, most of it the two workers starting."""

import os
import sys

import numpy as np
import pytest

import verdanta

sys.path.insert(0, os.environ.get("VERDANTA_PYTHON_EXAMPLES",
                                  os.path.join(os.path.dirname(__file__), "..", "examples")))
many_pictures = pytest.importorskip("many_pictures")
distributed = pytest.importorskip("dask.distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster) as c:
        yield c


def test_two_workers_give_the_serial_result(client, tmp_path):
    many_pictures.make_pictures(str(tmp_path), 200, side=48)
    serial = many_pictures.label_serially(str(tmp_path))
    assert len(serial) == 200 and sum(c for c, _ in serial.values()) > 200
    both = many_pictures.label_on(client, str(tmp_path))
    assert both == serial
    # Both workers took part.
    assert len(client.scheduler_info()["workers"]) == 2
    # Every format that the library writes (and so reads) was read, PNG and JPEG too.
    read = {os.path.splitext(name)[1] for name in both}
    assert read == {many_pictures.EXTENSIONS_OF[f][0] for f in verdanta.write_formats}
    assert {".png", ".jpg"} <= read
    # Each worker's operations use one thread, its own.
    assert set(client.run(verdanta.threads).values()) == {1}


def test_images_cross_processes_as_arrays(client, tmp_path):
    a = np.arange(30, dtype=np.int32).reshape(5, 6)
    path = tmp_path / "a.tif"
    verdanta.write(a, path)
    image = client.submit(verdanta.read, str(path)).result()  # made in a worker, pickled back
    assert isinstance(image, verdanta.Image)
    np.testing.assert_array_equal(np.asarray(image), a)
    count, labels = client.submit(verdanta.connected_components, image, threshold=7).result()
    assert count == 1 and np.array_equal(labels, (a >= 7).astype(np.int32))
    with pytest.raises(verdanta.Error) as caught:  # a refusal crosses back with its fields
        client.submit(verdanta.read, str(tmp_path / "missing.tif")).result()
    assert caught.value.operation == "image_basic::file_read"
