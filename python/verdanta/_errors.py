"""verdanta.Error: a refusal of the library, with its line and code."""

from __future__ import annotations


class Error(Exception):
    """The library refused a call.

    ``line`` is the library's line as its standard streams would show it, for
    instance ``[image_basic::file_read_tiff] Compressed image is not supported``;
    ``code`` names its kind (``"truncated"``, ``"unsupported"``, ``"malformed"``,
    ``"too_large"``, ``"open_failed"``, ``"invalid_argument"``, ...; None when
    the line carries none); ``operation`` is who spoke
    (``"image_basic::file_read_tiff"``); ``reason`` the system's reason (the
    errno text of a failed system call) or None. The same line is logged on
    the ``verdanta`` logger before the exception is raised.
    """

    def __init__(self, line: str, *, code: str | None = None, operation: str | None = None,
                 reason: str | None = None) -> None:
        super().__init__(line)
        self.line = line
        self.code = code
        self.operation = operation
        self.reason = reason

    def __reduce__(self):
        # Errors cross process boundaries (Dask workers) with their fields.
        return (_rebuild, (self.line, self.code, self.operation, self.reason))


def _rebuild(line, code, operation, reason):
    return Error(line, code=code, operation=operation, reason=reason)
