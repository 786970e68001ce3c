"""Verdanta's image library on numpy arrays.

Images share their pixels with numpy: ``numpy.asarray(image)`` is an int32
view of the library's memory, row 0 the picture's top row (the library keeps
the bottom row first, so the view has a negative row stride). Functions take
a ``verdanta.Image`` or any 2-D integer array: ``connected_components`` reads
uint8, bool, uint16 and int32 arrays in place at any row stride and numbers
their regions as scikit-image does; the others copy an array once into the
library's model. Rectangles are
``(x, y, width, height)`` with y counted down from the top row; points are
``(x, y)``.

The library's lines go to the ``verdanta`` logger (errors at ERROR, progress
lines at INFO), never to standard output; a refusal raises
``verdanta.Error`` carrying the line and its code. The GIL is released while
the library works, and each Python thread gets its own lines.
"""

from __future__ import annotations

import logging
import os
from typing import NamedTuple

from ._errors import Error
from ._verdanta import Image, __version__
from . import _verdanta

__all__ = [
    "Error", "Image", "ImageInfo", "affine_copy", "binarize", "border", "border_trace", "connected_components",
    "correlation", "correlation_search", "imread", "imwrite", "info", "labeling", "read", "read_formats",
    "regions", "set_threads", "threads", "threshold_otsu", "write", "write_formats", "zeros",
]



def _documented(function):
    """function with the docstring of the extension's function of its name.

    The functions below are Python functions, so that inspect.signature shows
    their arguments and pickle finds them by name (Dask sends the functions it
    runs to its workers by pickling them); the extension does the work.
    """
    text = getattr(_verdanta, function.__name__).__doc__ or ""
    # pybind11 puts the call's own signature first: the function has it now.
    function.__doc__ = text.split("\n", 1)[1].lstrip("\n") if text.startswith(function.__name__ + "(") else text
    return function


@_documented
def affine_copy(source, matrix, *, shape=None):
    return _verdanta.affine_copy(source, matrix, shape=shape)


@_documented
def binarize(source, threshold, *, high=255, low=0, rect=None):
    return _verdanta.binarize(source, threshold, high=high, low=low, rect=rect)


@_documented
def border(image, *, threshold=1, rect=None):
    return _verdanta.border(image, threshold=threshold, rect=rect)


@_documented
def border_trace(image, start, *, connectivity=8, threshold=1, mark=255, first_code=None, rect=None, out=None):
    return _verdanta.border_trace(image, start, connectivity=connectivity, threshold=threshold, mark=mark,
                                  first_code=first_code, rect=rect, out=out)


@_documented
def connected_components(image, *, threshold=1, connectivity=8, rect=None):
    return _verdanta.connected_components(image, threshold=threshold, connectivity=connectivity, rect=rect)


@_documented
def correlation(first, second, *, first_rect=None, second_rect=None, at=None):
    return _verdanta.correlation(first, second, first_rect=first_rect, second_rect=second_rect, at=at)


@_documented
def correlation_search(first, second, *, radius=None, offsets=None, first_rect=None, second_rect=None):
    return _verdanta.correlation_search(first, second, radius=radius, offsets=offsets, first_rect=first_rect,
                                        second_rect=second_rect)


@_documented
def labeling(image, *, threshold=1, rect=None):
    return _verdanta.labeling(image, threshold=threshold, rect=rect)


@_documented
def set_threads(n):
    return _verdanta.set_threads(n)


@_documented
def threads():
    return _verdanta.threads()


@_documented
def threshold_otsu(image):
    return _verdanta.threshold_otsu(image)


@_documented
def zeros(shape, color_mode=1):
    return _verdanta.zeros(shape, color_mode)


# A library leaves its lines to the program's logging set-up.
logging.getLogger("verdanta").addHandler(logging.NullHandler())

#: The formats that this build reads and writes, by name.
read_formats = _verdanta.read_formats
write_formats = _verdanta.write_formats


class ImageInfo(NamedTuple):
    """What a picture's header declares, read without decoding the picture."""
    format: str          # "tiff", "bmp", "pgm", "png", "jpeg"
    width: int
    height: int
    color_mode: int      # as read would give it: 1 8-bit grey, 2 16-bit grey, 3 colour
    bits_per_sample: int
    photometric: int     # TIFF's PhotometricInterpretation, -1 elsewhere or unsaid
    orientation: int     # TIFF's Orientation, -1 elsewhere or unsaid


def _bytes_of(source, name):
    """(bytes-like data, name) of a source that is no path."""
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("read takes a file object opened in binary mode")
        if name is None:
            name = getattr(source, "name", None)
            name = name if isinstance(name, str) else "<stream>"
        return data, name
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError(f"read takes a path, bytes or a binary file object, not {type(source).__name__}") from None
    return (view.cast("B") if view.contiguous and view.ndim == 1 else view), name or "<memory>"


def read(source, *, name: str | None = None, bmp_palette: bool = False) -> Image:
    """Reads a picture in any of ``read_formats``, told apart by its first bytes.

    source is a path (str or os.PathLike), bytes-like data (bytes, bytearray,
    memoryview, a uint8 array) or a binary file object, read to its end.
    name stands for data or a file object in the library's lines (by default
    ``<memory>``, or the file object's ``name``). bmp_palette gives an 8-bit
    BMP's pixels their palette's colours instead of the indices. Returns the
    image, top row first as OpenCV's ``imread`` gives it; raises
    verdanta.Error when the library refuses the picture.
    """
    if isinstance(source, (str, os.PathLike)):
        return _verdanta._read_path(os.fsdecode(source), bmp_palette)
    data, name = _bytes_of(source, name)
    return _verdanta._read_bytes(data, name, bmp_palette)


def info(source, *, name: str | None = None) -> ImageInfo:
    """What a picture's header declares (format, size, colour mode, ...), without reading its
    pixels. source is taken as by ``read``; raises verdanta.Error for a header refused."""
    if isinstance(source, (str, os.PathLike)):
        return ImageInfo(*_verdanta._info(os.fsdecode(source), ""))
    data, name = _bytes_of(source, name)
    return ImageInfo(*_verdanta._info(data, name))


def write(image, target=None, *, format: str | None = None, quality: int = 90, compression: int = -1):
    """Writes image (a verdanta.Image or a 2-D integer array) as a picture.

    target is a path (the format then follows its extension unless format is
    given), a binary file object, or None for the picture's bytes, which are
    returned. format is one of ``write_formats`` by name or extension
    (default ``"tiff"``). quality is JPEG's (1-100), compression PNG's
    level (0 stored, 1 fastest to 9 smallest; -1 the default, 1). Raises verdanta.Error when the library
    refuses to write, ValueError for a format that has no name.
    """
    if isinstance(target, (str, os.PathLike)):
        path = os.fsdecode(target)
        return _verdanta._write(image, format, path, path, quality, compression)
    name = getattr(target, "name", None) if target is not None else "<memory>"
    data = _verdanta._write(image, format, None, name if isinstance(name, str) else "<stream>", quality, compression)
    if target is None:
        return data
    target.write(data)
    return None


def imread(source, *, as_gray: bool = False, bmp_palette: bool = True, name: str | None = None):
    """Reads a picture in any of ``read_formats`` into a numpy array of its own samples.

    source is taken as by ``read``: a path, bytes-like data or a binary file
    object. Returns a new uint8 array (uint16 for 16-bit files), shaped
    (H, W) for grey and (H, W, 3) for colour, row 0 the top row, as
    scikit-image's and Pillow's ``imread`` give it. Colour is in the order
    red, green, blue: OpenCV's ``cv2.imread`` gives blue, green, red, so
    ``imread(p)`` equals ``cv2.imread(p, cv2.IMREAD_UNCHANGED)[..., ::-1]``
    for a colour file. Alpha is dropped; a palette PNG gives RGB; an 8-bit
    BMP gives its palette's colours as OpenCV does (grey when every entry
    used is grey), or with bmp_palette=False its indices. as_gray makes colour grey with the
    library's rule, (299 R + 587 G + 114 B) // 1000, at the file's sample
    type (scikit-image's as_gray gives floats instead). The samples are read
    once, straight into the array's memory, which the array owns; it pickles
    to about its samples. Raises verdanta.Error when the library refuses the
    picture (a missing file, a corrupt one, one above the pixel ceiling).
    """
    if isinstance(source, (str, os.PathLike)):
        return _verdanta._imread(os.fsdecode(source), "", as_gray, bmp_palette)
    data, name = _bytes_of(source, name)
    return _verdanta._imread(data, name, as_gray, bmp_palette)


def imwrite(target, array, *, format: str | None = None, quality: int = 90, compression: int = -1):
    """Writes a uint8 or uint16 array, shaped (H, W) or (H, W, 3) RGB, as a picture.

    target is a path (the format then follows its extension unless format is
    given), a binary file object, or None for the picture's bytes, which are
    returned. Rows of contiguous samples (C order, a slice of rows or
    columns, reversed rows) are written in place; other layouts and a
    non-native byte order are copied once. Each format takes what it holds:
    TIFF 8- and 16-bit grey and 8-bit RGB; BMP 8-bit grey and RGB; PNG 8- and
    16-bit grey and RGB; JPEG 8-bit grey and RGB, at quality (1-100). PNG's
    zlib level is compression (0-9, -1 the default). Raises TypeError for
    other sample types, ValueError for other shapes or a format that has no
    name, verdanta.Error when the library refuses to write.
    """
    import numpy

    a = numpy.asarray(array)
    if a.dtype.kind == "u" and a.dtype.itemsize in (1, 2) and not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    if a.ndim in (2, 3) and a.size and (a.strides[1] != a.itemsize * (a.shape[2] if a.ndim == 3 else 1)
                                        or (a.ndim == 3 and a.strides[2] != a.itemsize)):
        a = numpy.ascontiguousarray(a)
    if isinstance(target, (str, os.PathLike)):
        path = os.fsdecode(target)
        return _verdanta._imwrite(a, format, path, path, quality, compression)
    name = getattr(target, "name", None) if target is not None else "<memory>"
    data = _verdanta._imwrite(a, format, None, name if isinstance(name, str) else "<stream>", quality, compression)
    if target is None:
        return data
    target.write(data)
    return None


# The columns of the library's region table behind each property, and the
# keys each property gives, as scikit-image's regionprops_table names them.
_AREA, _BOX, _CENTROID, _MOMENTS, _INTENSITY = 1, 2, 4, 8, 16
_PROPERTIES = {
    "label": (0, ("label",)),
    "area": (_AREA, ("area",)),
    "bbox": (_BOX, ("bbox-0", "bbox-1", "bbox-2", "bbox-3")),
    "centroid": (_CENTROID, ("centroid-0", "centroid-1")),
    "moments_central": (_MOMENTS, ("moments_central-2-0", "moments_central-1-1", "moments_central-0-2")),
    "orientation": (_MOMENTS, ("orientation",)),
    "axis_major_length": (_MOMENTS, ("axis_major_length",)),
    "axis_minor_length": (_MOMENTS, ("axis_minor_length",)),
    "eccentricity": (_MOMENTS, ("eccentricity",)),
    "intensity_sum": (_INTENSITY, ("intensity_sum",)),
    "intensity_min": (_INTENSITY, ("intensity_min",)),
    "intensity_max": (_INTENSITY, ("intensity_max",)),
    "intensity_mean": (_INTENSITY, ("intensity_mean",)),
}


def regions(image, *, threshold=1, connectivity: int = 8,
            properties=("label", "area", "bbox", "centroid"), intensity=None, return_labels: bool = False):
    """The regions of image measured: a dict of 1-D numpy arrays, one entry per region.

    image is a verdanta.Image or a 2-D integer array. Its regions are those of
    connected_components: pixels at or above threshold, joined to their 8
    neighbours (connectivity 8) or to the 4 that share an edge (4).
    threshold="otsu" takes Otsu's threshold t (threshold_otsu) and, as
    cv2.threshold and scikit-image do, counts the pixels above t: the
    library's threshold t + 1.

    properties are named as scikit-image's regionprops_table names them, and
    so are the keys: "label", "area", "bbox" (bbox-0 .. bbox-3: min row, min
    column, max row + 1, max column + 1), "centroid" (centroid-0 row,
    centroid-1 column), "orientation", "axis_major_length",
    "axis_minor_length", "eccentricity", "moments_central" (only the second
    moments: moments_central-2-0, -1-1, -0-2), and with an intensity picture
    of the image's size "intensity_mean", "intensity_min", "intensity_max"
    and "intensity_sum". Rows count down from the top row, as the array's
    do. An array (and the intensity array) is read in place wherever
    connected_components reads it so, and its regions are numbered in its
    own scan order, as skimage.measure.label numbers them; a verdanta.Image
    keeps the library's numbering (its rows from the bottom up). Entry i of
    every array is the region labelled i + 1, so
    ``pandas.DataFrame(regions(...))`` is the table. Sums are exact integers;
    the other values are computed from them once, in double. No region gives
    empty arrays.

    With return_labels=True, returns (table, labels), labels an int32 array
    of the image's shape (0 for the pixels below threshold). Raises
    ValueError for an unknown property, verdanta.Error for a connectivity
    other than 4 or 8 or an intensity picture of another size.
    """
    if isinstance(properties, str):
        properties = (properties,)
    columns = 0
    for p in properties:
        if p not in _PROPERTIES:
            raise ValueError(f"unknown property {p!r}; known: {', '.join(_PROPERTIES)}")
        columns |= _PROPERTIES[p][0]
    if columns & _INTENSITY and intensity is None:
        raise ValueError("the intensity properties need an intensity picture (intensity=...)")
    if isinstance(threshold, str):
        if threshold != "otsu":
            raise ValueError(f'threshold is a number or "otsu", not {threshold!r}')
        threshold = threshold_otsu(image) + 1
    found, labels = _verdanta._regions(image, threshold, connectivity, columns, intensity, return_labels)
    table = {key: found[key] for p in properties for key in _PROPERTIES[p][1]}
    return (table, labels) if return_labels else table
