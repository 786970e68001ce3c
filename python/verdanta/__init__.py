"""Verdanta's image library on numpy arrays.

Images share their pixels with numpy: ``numpy.asarray(image)`` is an int32
view of the library's memory, row 0 the picture's top row (the library keeps
the bottom row first, so the view has a negative row stride). Functions take
a ``verdanta.Image`` or any 2-D integer array (copied once). Rectangles are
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
    "correlation", "correlation_search", "info", "labeling", "read", "read_formats", "set_threads", "threads",
    "write", "write_formats", "zeros",
]



def _exported(function):
    """function, called through a Python function of this module.

    The extension's own functions cannot be pickled, and Dask sends the
    functions it runs to its workers by pickling them; these pickle by name.
    """
    def call(*args, **kwargs):
        return function(*args, **kwargs)

    call.__name__ = call.__qualname__ = function.__name__
    call.__doc__ = function.__doc__
    call.__module__ = __name__
    return call


affine_copy = _exported(_verdanta.affine_copy)
binarize = _exported(_verdanta.binarize)
border = _exported(_verdanta.border)
border_trace = _exported(_verdanta.border_trace)
connected_components = _exported(_verdanta.connected_components)
correlation = _exported(_verdanta.correlation)
correlation_search = _exported(_verdanta.correlation_search)
labeling = _exported(_verdanta.labeling)
set_threads = _exported(_verdanta.set_threads)
threads = _exported(_verdanta.threads)
zeros = _exported(_verdanta.zeros)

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
    (default ``"tiff"``). quality is JPEG's (1-100), compression PNG's zlib
    level (0-9, -1 the default). Raises verdanta.Error when the library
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
