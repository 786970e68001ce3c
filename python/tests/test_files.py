"""Reading and writing pictures: every source gives OpenCV's array, every format round-trips."""

import io
import pathlib
import pickle

import cv2
import numpy as np
import pytest

import verdanta

NO_COMPRESSION = [cv2.IMWRITE_TIFF_COMPRESSION, 1]


def picture(dtype=np.uint8, shape=(37, 53)):
    rng = np.random.default_rng(11)
    return rng.integers(0, np.iinfo(dtype).max, shape, endpoint=True).astype(dtype)


@pytest.fixture(params=["grey8.tif", "grey16.tif", "colour.tif", "grey8.bmp", "colour.bmp", "grey8.pgm"])
def peer_file(request, tmp_path):
    """A picture that OpenCV wrote, and the array OpenCV reads back from it."""
    name = request.param
    if name.startswith("grey16"):
        a = picture(np.uint16)
    elif name.startswith("colour"):
        a = picture(np.uint8, (37, 53, 3))
    else:
        a = picture()
    path = tmp_path / name
    assert cv2.imwrite(str(path), a, NO_COMPRESSION if name.endswith(".tif") else [])
    return path, cv2.imread(str(path), cv2.IMREAD_UNCHANGED)


def packed(bgr):
    """OpenCV's colour array as the library's pixels: R | G << 8 | B << 16."""
    b, g, r = (bgr[..., k].astype(np.int32) for k in range(3))
    return r | g << 8 | b << 16


def expected_of(peer):
    return packed(peer) if peer.ndim == 3 else peer


def test_every_source_gives_opencvs_array(peer_file):
    path, peer = peer_file
    data = path.read_bytes()
    with open(path, "rb") as f:
        from_file = verdanta.read(f)
    images = [verdanta.read(str(path)), verdanta.read(path), verdanta.read(data), verdanta.read(bytearray(data)),
              verdanta.read(memoryview(data)), verdanta.read(np.frombuffer(data, np.uint8)),
              verdanta.read(io.BytesIO(data)), from_file]
    for img in images:
        np.testing.assert_array_equal(np.asarray(img), expected_of(peer))
    assert images[0].color_mode == (3 if peer.ndim == 3 else 2 if peer.dtype == np.uint16 else 1)
    if peer.ndim == 2 and peer.dtype == np.uint8:
        np.testing.assert_array_equal(np.asarray(images[0]), cv2.imread(str(path), cv2.IMREAD_GRAYSCALE))


@pytest.mark.parametrize("fmt, dtype, mode", [
    ("tiff", np.uint8, 1), ("tiff", np.uint16, 2), ("tiff", np.uint8, 3), ("bmp", np.uint8, 1), ("bmp", np.uint8, 3),
])
def test_written_pictures_read_back_in_opencv_and_here(fmt, dtype, mode, tmp_path):
    a = picture(dtype)
    if mode == 3:
        bgr = picture(np.uint8, (37, 53, 3))
        img, expected = verdanta.Image(packed(bgr), color_mode=3), bgr
    else:
        img, expected = verdanta.Image(a), a
    data = verdanta.write(img, format=fmt)
    np.testing.assert_array_equal(cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_UNCHANGED), expected)
    np.testing.assert_array_equal(np.asarray(verdanta.read(data)), np.asarray(img))
    # The same bytes to a path named by the format's extension and to a file object.
    path = tmp_path / f"out.{fmt}"
    assert verdanta.write(img, path) is None
    assert path.read_bytes() == data
    f = io.BytesIO()
    verdanta.write(img, f, format=fmt)
    assert f.getvalue() == data


def test_write_names_its_format_or_refuses(tmp_path):
    img = verdanta.Image(picture())
    assert verdanta.write(img)[:2] == b"II"
    assert verdanta.write(img, tmp_path / "x.TIF") is None
    verdanta.write(img, tmp_path / "picture.data", format="bmp")
    assert (tmp_path / "picture.data").read_bytes()[:2] == b"BM"
    with pytest.raises(ValueError, match="format"):
        verdanta.write(img, tmp_path / "picture.data")
    with pytest.raises(ValueError, match="no picture format"):
        verdanta.write(img, format="gif")
    with pytest.raises(ValueError, match="no format"):
        verdanta.write(img, tmp_path / "x.gif")
    assert not (tmp_path / "x.gif").exists()
    for fmt in set(["tiff", "bmp", "pgm", "png", "jpeg"]) - set(verdanta.write_formats):
        with pytest.raises(verdanta.Error, match=f"{fmt.upper()} files are not written") as caught:
            verdanta.write(img, tmp_path / f"x.{fmt}")
        assert caught.value.code == "unsupported"
        assert not (tmp_path / f"x.{fmt}").exists()
    with pytest.raises(TypeError):
        verdanta.read(42)
    with pytest.raises(TypeError):
        verdanta.read(io.StringIO("text"))


def test_a_big_picture_reads_like_opencv(tmp_path):
    a = np.zeros((1024, 2048), np.uint8)
    a[::7, ::3] = 200
    path = tmp_path / "big.tif"
    cv2.imwrite(str(path), a, NO_COMPRESSION)
    img = verdanta.read(pathlib.Path(path))
    np.testing.assert_array_equal(np.asarray(img), cv2.imread(str(path), cv2.IMREAD_GRAYSCALE))


def test_info_reads_the_header_alone(peer_file):
    path, peer = peer_file
    header = verdanta.info(path)
    assert header == verdanta.info(path.read_bytes()) == verdanta.info(io.BytesIO(path.read_bytes()))
    assert (header.height, header.width) == peer.shape[:2]
    assert header.format == {".tif": "tiff", ".bmp": "bmp", ".pgm": "pgm"}[path.suffix]
    assert header.color_mode == verdanta.read(path).color_mode
    with pytest.raises(verdanta.Error):
        verdanta.info(b"nothing we know")


def test_every_written_format_round_trips(tmp_path):
    a = picture()
    for fmt in verdanta.write_formats:
        data = verdanta.write(a, format=fmt)
        back = np.asarray(verdanta.read(data))
        if fmt == "jpeg":  # lossy: close, not equal
            assert np.abs(back - a).mean() < 8
        else:
            np.testing.assert_array_equal(back, a)
        assert cv2.imdecode(np.frombuffer(data, np.uint8), cv2.IMREAD_UNCHANGED).shape[:2] == a.shape


def python_open_error(path, mode):
    """What Python's own open raises for path: the plain reading of the system's answer."""
    try:
        open(path, mode).close()
    except OSError as e:
        return type(e), e.errno
    return None, None


@pytest.mark.parametrize("what, call, where, mode", [
    ("read", lambda p: verdanta.read(p), "missing", "rb"),
    ("imread", lambda p: verdanta.imread(p), "missing", "rb"),
    ("info", lambda p: verdanta.info(p), "missing", "rb"),
    ("read", lambda p: verdanta.read(p), "folder", "rb"),
    ("imread", lambda p: verdanta.imread(p), "folder", "rb"),
    ("write", lambda p: verdanta.write(np.zeros((2, 2), np.uint8), p, format="tiff"), "forbidden", "wb"),
])
def test_file_errors_are_also_the_matching_oserror(what, call, where, mode, tmp_path):
    path = {"missing": str(tmp_path / "missing.tif"), "folder": str(tmp_path),
            "forbidden": "/sys/kernel/verdanta.tif"}[where]  # sysfs takes no new files, even from root
    expected, number = python_open_error(path, mode)
    if expected is None or expected not in (FileNotFoundError, PermissionError, IsADirectoryError):
        pytest.skip(f"the system gives {expected} for {path} here")
    with pytest.raises(verdanta.Error) as caught:
        call(path)
    e = caught.value
    assert isinstance(e, expected) and isinstance(e, OSError), (what, type(e).__mro__)
    assert e.errno == number and e.strerror == e.reason
    assert str(e) == e.line and e.code in ("open_failed", "read_failed", "write_failed")
    # The kind crosses processes (Dask) with the error.
    again = pickle.loads(pickle.dumps(e))
    assert type(again) is type(e) and again.errno == number and again.line == e.line


def test_other_refusals_are_no_oserror():
    with pytest.raises(verdanta.Error) as caught:
        verdanta.read(b"II*\0" + bytes(8))
    assert not isinstance(caught.value, OSError) and caught.value.errno is None
