"""verdanta.Error: a refusal of the library, with its line and code."""

from __future__ import annotations

import errno as _errno
import os as _os


class Error(Exception):
    """The library refused a call.

    ``line`` is the library's line as its standard streams would show it, for
    instance ``[image_basic::file_read_tiff] Compressed image is not supported``;
    ``code`` names its kind (``"truncated"``, ``"unsupported"``, ``"malformed"``,
    ``"too_large"``, ``"open_failed"``, ``"invalid_argument"``, ...; None when
    the line carries none); ``operation`` is who spoke
    (``"image_basic::file_read_tiff"``); ``reason`` the system's reason (the
    errno text of a failed system call) or None, and ``errno`` its number
    (``errno.ENOENT``, ...) or None. The same line is logged on the
    ``verdanta`` logger before the exception is raised.

    A file that is missing, forbidden or a folder raises an Error that is
    also the matching OSError (FileNotFoundError, PermissionError,
    IsADirectoryError), with errno and strerror set, so that ``except
    OSError`` and ``except FileNotFoundError`` catch it as well.
    """

    errno: int | None = None

    def __init__(self, line: str, *, code: str | None = None, operation: str | None = None,
                 reason: str | None = None, errno: int | None = None) -> None:
        super().__init__(line)
        self.line = line
        self.code = code
        self.operation = operation
        self.reason = reason
        if errno is not None:
            self.errno = errno
            self.strerror = reason

    def __str__(self) -> str:
        return self.line  # the library's line, not OSError's "[Errno 2] ..."

    def __reduce__(self):
        # Errors cross process boundaries (Dask workers) with their fields and kind.
        return (_make, (self.line, self.code, self.operation, self.reason, self.errno))


class _FileNotFound(Error, FileNotFoundError):  # type: ignore[misc]  # errno may be None on Error
    """verdanta.Error for a file that is not there."""


class _Permission(Error, PermissionError):  # type: ignore[misc]  # errno may be None on Error
    """verdanta.Error for a file that may not be read or written."""


class _IsADirectory(Error, IsADirectoryError):  # type: ignore[misc]  # errno may be None on Error
    """verdanta.Error for a folder given as a file."""


_KINDS = {_errno.ENOENT: _FileNotFound, _errno.EACCES: _Permission, _errno.EPERM: _Permission,
          _errno.EISDIR: _IsADirectory}

# The system's reason texts (strerror's, which the library's lines carry) to their numbers.
_NUMBER_OF_REASON = {_os.strerror(n): n for n in sorted(_errno.errorcode, reverse=True)}


def _make(line, code=None, operation=None, reason=None, errno=None):
    """The Error for a refusal, of the OSError kind that its errno names, if any; without
    an errno given, the number of the system's reason text."""
    if errno is None and reason is not None:
        errno = _NUMBER_OF_REASON.get(reason)
    return _KINDS.get(errno, Error)(line, code=code, operation=operation, reason=reason, errno=errno)
