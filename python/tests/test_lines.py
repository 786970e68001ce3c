"""Refusals as exceptions with the library's code and line; lines to logging, never to
standard output; each thread its own lines; the GIL free while the library works."""

import faulthandler
import logging
import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import verdanta

TIFF = verdanta.write(np.arange(12, dtype=np.int32).reshape(3, 4))


@pytest.mark.parametrize("call, code, line", [
    (lambda d: verdanta.read(d / "missing.tif"), "open_failed", "[image_basic::file_read] Error opening {d}/missing.tif"),
    (lambda d: verdanta.read(TIFF[:-5], name="cut.tif"), "truncated", "[image_basic::file_read_tiff] Error reading file."),
    (lambda d: verdanta.read(b"GIF89a" + bytes(20)), "unsupported", "[image_basic::file_read] <memory> format is not supported"),
    (lambda d: verdanta.connected_components(np.ones((2, 2), int), connectivity=6), "invalid_argument",
     "[image_basic::connected_components] connectivity 6 is neither 4 nor 8"),
    (lambda d: verdanta.write(np.ones((2, 2), int), d / "no" / "such.tif"), "open_failed",
     "[image_basic::file_write_tiff] Error opening {d}/no/such.tif"),
])
def test_a_refusal_raises_with_its_code_and_logs_its_line(call, code, line, tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="verdanta")
    with pytest.raises(verdanta.Error) as caught:
        call(tmp_path)
    error = caught.value
    line = line.format(d=tmp_path)
    assert error.line.startswith(line) and str(error) == error.line
    assert error.code == code
    if code == "open_failed":
        assert error.reason == "No such file or directory"
    assert error.operation == line[1:line.index("]")]
    errors = [r for r in caplog.records if r.levelno == logging.ERROR]
    assert [r.getMessage() for r in errors] == [error.line]
    assert errors[0].name == "verdanta"


def test_nothing_reaches_standard_output(tmp_path):
    script = textwrap.dedent(f"""
        import logging, sys
        import numpy as np
        import verdanta
        if sys.argv[1] == "logging":
            logging.basicConfig(level=logging.INFO, stream=sys.stderr, format="%(levelname)s %(message)s")
        a = np.zeros((4, 6), np.uint8)
        a[1:3, 0:4] = 1
        print("begin", flush=True)
        verdanta.labeling(a, rect=(1, 0, 5, 4))                      # two "no outer boundary" lines
        b = np.random.default_rng(1).integers(0, 256, (5, 5))
        verdanta.correlation_search(b, b, radius=1)
        verdanta.write(verdanta.read(verdanta.write(a, format="bmp")), {str(tmp_path / "a.tif")!r})
        verdanta.read({str(tmp_path / "a.tif")!r})
        try:
            verdanta.read(b"II*\\0" + bytes(8))
        except verdanta.Error:
            pass
        print("end", flush=True)
    """)
    for mode in ("quiet", "logging"):
        run = subprocess.run([sys.executable, "-c", script, mode], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        assert run.stdout == "begin\nend\n"
        if mode == "quiet":
            assert run.stderr == ""
        else:
            lines = run.stderr.splitlines()
            assert lines.count("INFO [image_basic::labeling] no outer boundary") == 2
            assert "INFO [image_basic::correlation_serach] 0,0" in lines
            assert any(l.startswith("INFO [image_basic::file_read_tiff]") and l.endswith("a.tif(little endian)...")
                       for l in lines)
            assert "INFO 6*4 grayscale 8bpp" in lines
            assert lines[-1].startswith("ERROR [image_basic::file_read_tiff]")


class Kept(logging.Handler):
    def __init__(self):
        super().__init__()
        self.records = []

    def emit(self, record):
        self.records.append(record)


def test_each_thread_gets_its_own_lines(tmp_path):
    handler = Kept()
    logger = logging.getLogger("verdanta")
    logger.addHandler(handler)
    logger.setLevel(logging.INFO)
    errors = {}

    def work(k):
        for _ in range(30):
            verdanta.read(TIFF, name=f"thread{k}")
            try:
                verdanta.read(tmp_path / f"thread{k}.tif")
            except verdanta.Error as e:
                errors.setdefault(k, set()).add(e.line)

    try:
        threads = [threading.Thread(target=work, args=(k,), name=f"thread{k}") for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        logger.removeHandler(handler)
        logger.setLevel(logging.NOTSET)
    assert len(handler.records) >= 4 * 30 * 3
    for r in handler.records:
        message = r.getMessage()
        if "thread" in message:
            assert r.threadName in message
    for k in range(4):
        assert len(errors[k]) == 1 and f"thread{k}" in next(iter(errors[k]))


def test_the_gil_is_free_while_the_library_waits(tmp_path):
    # The reader blocks on a pipe until this thread, which needs the GIL,
    # opens the other end and writes the picture.
    fifo = tmp_path / "pipe.tif"
    os.mkfifo(fifo)
    got = {}
    reader = threading.Thread(target=lambda: got.setdefault("image", verdanta.read(fifo)))
    faulthandler.dump_traceback_later(60, exit=True)  # a held GIL would hang here
    try:
        reader.start()
        with open(fifo, "wb") as f:
            f.write(TIFF)
        reader.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    np.testing.assert_array_equal(np.asarray(got["image"]), np.arange(12).reshape(3, 4))


def test_set_threads():
    default = verdanta.threads()
    a = np.random.default_rng(1).random((300, 400)) < 0.5
    try:
        verdanta.set_threads(1)
        assert verdanta.threads() == 1
        one = verdanta.connected_components(a)
        verdanta.set_threads(1000)
        assert verdanta.threads() == 256
        many = verdanta.connected_components(a)
        assert one[0] == many[0] and np.array_equal(one[1], many[1])
        with pytest.raises(ValueError):
            verdanta.set_threads(-1)
    finally:
        verdanta.set_threads(0)
    assert verdanta.threads() == default
