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

from ._errors import Error
from ._verdanta import Image, __version__
from . import _verdanta

__all__ = [
    "Error", "Image", "affine_copy", "binarize", "border", "border_trace", "connected_components",
    "correlation", "correlation_search", "labeling", "read", "set_threads", "threads", "write",
    "write_formats", "zeros",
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

#: The formats that ``write`` writes.
write_formats = ("tiff", "bmp")

_extensions = {".tif": "tiff", ".tiff": "tiff", ".bmp": "bmp"}


def read(source, *, name: str | None = None) -> Image:
    """Reads a picture (TIFF, BMP or raw PGM, told apart by its first bytes).

    source is a path (str or os.PathLike), bytes-like data (bytes, bytearray,
    memoryview, a uint8 array) or a binary file object, read to its end.
    name stands for data or a file object in the library's lines (by default
    ``<memory>``, or the file object's ``name``). Returns the image; raises
    verdanta.Error when the library refuses the picture.
    """
    if isinstance(source, (str, os.PathLike)):
        return _verdanta._read_path(os.fsdecode(source))
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("read takes a file object opened in binary mode")
        if name is None:
            name = getattr(source, "name", None)
            name = name if isinstance(name, str) else "<stream>"
        return _verdanta._read_bytes(data, name)
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError(f"read takes a path, bytes or a binary file object, not {type(source).__name__}") from None
    return _verdanta._read_bytes(view.cast("B") if view.ndim == 1 and view.contiguous else view,
                                 name or "<memory>")


def write(image, target=None, *, format: str | None = None):
    """Writes image (a verdanta.Image or a 2-D integer array) as a picture.

    target is a path (the format then follows its extension unless format is
    given), a binary file object, or None for the picture's bytes, which are
    returned. format is one of ``write_formats`` (default ``"tiff"``). Raises
    verdanta.Error when the library refuses to write.
    """
    if isinstance(target, (str, os.PathLike)):
        path = os.fsdecode(target)
        if format is None:
            format = _extensions.get(os.path.splitext(path)[1].lower())
            if format is None:
                raise ValueError(f"no format for {path!r}: name one with format= ({', '.join(write_formats)})")
        return _verdanta._write(image, format, path, path)
    name = getattr(target, "name", None) if target is not None else "<memory>"
    data = _verdanta._write(image, format or "tiff", None, name if isinstance(name, str) else "<stream>")
    if target is None:
        return data
    target.write(data)
    return None
