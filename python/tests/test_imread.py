"""verdanta.imread and verdanta.imwrite against OpenCV, both ways.

Files written by OpenCV and ImageMagick, in every format and mode the
library reads, read as cv2.imread(..., IMREAD_UNCHANGED) reads them, in RGB
order (and cv2's first three channels where the file has alpha); arrays that
verdanta.imwrite writes read back in OpenCV as they were.
"""

import io
import pickle
import shutil
import subprocess

import cv2
import numpy as np
import pytest

import verdanta

rng = np.random.default_rng(36)
RGB8 = rng.integers(0, 256, (37, 53, 3), dtype=np.uint8)
RGB16 = rng.integers(0, 65536, (37, 53, 3), dtype=np.uint16)
# Smooth enough that JPEG's blocks hold more than noise.
SMOOTH = np.clip(np.add.outer(np.arange(37) * 5, np.arange(53) * 3)[..., None] + [0, 40, 90], 0, 255).astype(np.uint8)


def rgb_of_cv2(path):
    """What cv2 reads, RGB order, alpha left out."""
    a = cv2.imread(str(path), cv2.IMREAD_UNCHANGED)
    assert a is not None, path
    if a.ndim == 3:
        a = a[..., :3][..., ::-1]
    return a


def cv2_write(path, rgb, *params):
    a = rgb[..., ::-1] if rgb.ndim == 3 and rgb.shape[2] == 3 else rgb
    if rgb.ndim == 3 and rgb.shape[2] == 4:
        a = rgb[..., [2, 1, 0, 3]]
    assert cv2.imwrite(str(path), np.ascontiguousarray(a), list(params))


def magick(tmp_path, name, *args, prefix=""):
    path = tmp_path / name
    subprocess.run([shutil.which("convert"), *args, prefix + str(path)], check=True)
    return path


NO_TIFF_COMPRESSION = (cv2.IMWRITE_TIFF_COMPRESSION, 1)
with_alpha8 = np.dstack([RGB8, RGB8[..., 0] // 2 + 7])
with_alpha16 = np.dstack([RGB16, RGB16[..., 1] // 3 + 11])


def files(tmp_path):
    """(name, path) of every format and mode that the library reads."""
    out = []

    def add(name, rgb, *params):
        path = tmp_path / name
        cv2_write(path, rgb, *params)
        out.append((name, path))

    add("grey8.tif", RGB8[..., 0], *NO_TIFF_COMPRESSION)
    add("grey16.tif", RGB16[..., 0], *NO_TIFF_COMPRESSION)
    add("rgb8.tif", RGB8, *NO_TIFF_COMPRESSION)
    add("grey8.bmp", RGB8[..., 1])
    add("rgb8.bmp", RGB8)
    add("grey8.pgm", RGB8[..., 2], cv2.IMWRITE_PXM_BINARY, 1)
    if "png" in verdanta.read_formats:
        add("grey8.png", RGB8[..., 0])
        add("grey16.png", RGB16[..., 0])
        add("rgb8.png", RGB8)
        add("rgb16.png", RGB16)
        add("rgba8.png", with_alpha8)
        add("rgba16.png", with_alpha16)
        rose = ["rose:"]
        out.append(("palette.png", magick(tmp_path, "palette.png", *rose, "-colors", "50", "-define", "png:color-type=3")))
        out.append(("grey-alpha.png", magick(tmp_path, "grey-alpha.png", *rose, "-colorspace", "gray", "-alpha", "set",
                                             "-channel", "A", "-evaluate", "set", "60%", "+channel",
                                             "-define", "png:color-type=4")))
        out.append(("grey2-interlaced.png", magick(tmp_path, "grey2-interlaced.png", *rose, "-colorspace", "gray",
                                                   "-depth", "2", "-define", "png:color-type=0",
                                                   "-define", "png:bit-depth=2", "-interlace", "PNG")))
        out.append(("rgb16-interlaced.png", magick(tmp_path, "rgb16-interlaced.png", "-seed", "7", "-size", "61x37",
                                                   "plasma:", "-depth", "16", "-interlace", "PNG",
                                                   "-define", "png:color-type=2", "-define", "png:bit-depth=16")))
        out.append(("rgba8-interlaced.png", magick(tmp_path, "rgba8-interlaced.png", *rose, "-alpha", "set",
                                                   "-interlace", "PNG", "-define", "png:color-type=6")))
    if "jpeg" in verdanta.read_formats:
        add("grey.jpg", SMOOTH[..., 0], cv2.IMWRITE_JPEG_QUALITY, 85)
        add("rgb.jpg", SMOOTH, cv2.IMWRITE_JPEG_QUALITY, 85)
        out.append(("progressive.jpg", magick(tmp_path, "progressive.jpg", "rose:", "-interlace", "JPEG")))
        out.append(("cmyk.jpg", magick(tmp_path, "cmyk.jpg", "rose:", "-colorspace", "CMYK")))
    out.append(("palette8.bmp", magick(tmp_path, "palette8.bmp", "rose:", "-colors", "40", "-type", "Palette", "-compress", "none",
                                       prefix="BMP3:")))
    out.append(("grey-palette8.bmp", magick(tmp_path, "grey-palette8.bmp", "rose:", "-colorspace", "gray",
                                            "-colors", "30", "-type", "Palette", "-compress", "none", prefix="BMP3:")))
    return out


def test_every_format_and_mode_reads_as_opencv_does_in_rgb_order(tmp_path):
    for name, path in files(tmp_path):
        ours = verdanta.imread(path)
        theirs = rgb_of_cv2(path)
        if name == "cmyk.jpg":
            # OpenCV rounds Adobe's inverted CMYK its own way, up to 2 off;
            # the library converts as djpeg does, which is the oracle here.
            ppm = subprocess.run(["djpeg", "-pnm", str(path)], check=True, capture_output=True).stdout
            theirs = cv2.imdecode(np.frombuffer(ppm, np.uint8), cv2.IMREAD_UNCHANGED)[..., ::-1]
        if name == "grey-alpha.png":
            # OpenCV gives grey with alpha as BGRA; the library keeps it grey.
            assert np.array_equal(theirs[..., 0], theirs[..., 1]) and np.array_equal(theirs[..., 0], theirs[..., 2])
            theirs = theirs[..., 0]
        assert ours.dtype == theirs.dtype, name
        assert ours.shape == theirs.shape, name
        assert np.array_equal(ours, theirs), name
    # An 8-bit BMP's palette indices, when asked for.
    indices = verdanta.imread(tmp_path / "palette8.bmp", bmp_palette=False)
    assert indices.ndim == 2 and indices.max() < 40


def test_paths_bytes_and_file_objects_read_alike(tmp_path):
    for name, path in files(tmp_path)[:6]:
        from_path = verdanta.imread(path)
        data = path.read_bytes()
        for source in (data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8), io.BytesIO(data),
                       str(path)):
            assert np.array_equal(verdanta.imread(source), from_path), (name, type(source))


def test_the_array_owns_its_samples_and_pickles_to_about_them(tmp_path):
    path = tmp_path / "rgb16.png"
    cv2_write(path, RGB16)
    a = verdanta.imread(path)
    assert a.dtype == np.uint16 and a.shape == (37, 53, 3) and a.flags.c_contiguous and a.flags.writeable
    a[0, 0, 0] = 1  # its own memory, writable
    assert len(pickle.dumps(a)) <= a.nbytes + 512
    assert np.array_equal(pickle.loads(pickle.dumps(a)), a)


def test_as_gray_applies_the_library_rule_at_the_files_depth(tmp_path):
    for name, rgb in (("c8.png", RGB8), ("c16.png", RGB16)):
        cv2_write(tmp_path / name, rgb)
        grey = verdanta.imread(tmp_path / name, as_gray=True)
        r, g, b = (rgb[..., i].astype(np.int64) for i in range(3))
        assert grey.dtype == rgb.dtype and grey.shape == rgb.shape[:2]
        assert np.array_equal(grey, (299 * r + 587 * g + 114 * b) // 1000)
    cv2_write(tmp_path / "g.png", RGB8[..., 0])
    assert np.array_equal(verdanta.imread(tmp_path / "g.png", as_gray=True), RGB8[..., 0])


@pytest.mark.parametrize("fmt,array", [
    ("tiff", RGB8[..., 0]), ("tiff", RGB16[..., 1]), ("tiff", RGB8),
    ("bmp", RGB8[..., 2]), ("bmp", RGB8),
    ("png", RGB8[..., 0]), ("png", RGB16[..., 0]), ("png", RGB8), ("png", RGB16),
])
def test_written_arrays_read_back_in_opencv_as_they_were(tmp_path, fmt, array):
    if fmt not in verdanta.write_formats:
        pytest.skip(f"this build writes no {fmt}")
    layouts = {
        "C order": array,
        "rows reversed": array[::-1],
        "columns sliced": array[:, 3:40],
        "every other column": array[:, ::2],
        "Fortran order": np.asfortranarray(array),
        "big-endian": array.astype(array.dtype.newbyteorder(">")),
    }
    ext = {"tiff": "tif", "bmp": "bmp", "png": "png"}[fmt]
    for what, a in layouts.items():
        path = tmp_path / f"out.{ext}"
        assert verdanta.imwrite(path, a) is None
        assert np.array_equal(rgb_of_cv2(path), a), what
        assert np.array_equal(verdanta.imread(path), a), what
        # To bytes and to a file object, the same bytes as to the path.
        assert verdanta.imwrite(None, a, format=fmt) == path.read_bytes(), what
        sink = io.BytesIO()
        verdanta.imwrite(sink, a, format=fmt)
        assert sink.getvalue() == path.read_bytes(), what


def test_jpeg_writes_at_the_quality_asked(tmp_path):
    if "jpeg" not in verdanta.write_formats:
        pytest.skip("this build writes no JPEG")
    for a in (SMOOTH, SMOOTH[..., 0]):
        low, high = (verdanta.imwrite(None, a, format="jpeg", quality=q) for q in (30, 95))
        assert len(low) < len(high)
        decoded = cv2.imdecode(np.frombuffer(high, np.uint8), cv2.IMREAD_UNCHANGED)
        decoded = decoded[..., ::-1] if decoded.ndim == 3 else decoded
        assert np.array_equal(verdanta.imread(high), decoded)
        assert np.abs(decoded.astype(int) - a).mean() < 2


def test_refusals(tmp_path):
    with pytest.raises(verdanta.Error):
        verdanta.imread(tmp_path / "missing.png")
    with pytest.raises(verdanta.Error) as e:
        verdanta.imread(b"P5\n4 4\n255\nab")
    assert e.value.code == "truncated"
    with pytest.raises(TypeError):
        verdanta.imwrite(None, RGB8.astype(np.int32), format="png")
    with pytest.raises(ValueError):
        verdanta.imwrite(None, np.zeros((4, 4, 2), np.uint8), format="png")
    with pytest.raises(ValueError):
        verdanta.imwrite(tmp_path / "a.unknown", RGB8)
    with pytest.raises(verdanta.Error) as e:
        verdanta.imwrite(None, RGB16, format="bmp")  # 16-bit colour: PNG only
    assert e.value.code == "invalid_argument"
    with pytest.raises(verdanta.Error):
        verdanta.imwrite(None, RGB16[..., 0], format="jpeg")
