"""The stub names what the module has, and the functions show their real arguments."""

import inspect
import os
import re
import subprocess
import sys

import verdanta
from verdanta import _verdanta

HERE = os.path.dirname(os.path.abspath(__file__))


def test_the_stub_matches_the_module():
    run = subprocess.run([sys.executable, "-m", "mypy.stubtest", "verdanta", "--allowlist",
                          os.path.join(HERE, "stubtest_allowlist.txt")],
                         capture_output=True, text=True, timeout=600, env={**os.environ, "MYPY_CACHE_DIR": os.devnull})
    assert run.returncode == 0, run.stdout + run.stderr


FUNCTIONS = [name for name in verdanta.__all__ if inspect.isfunction(getattr(verdanta, name))]


def extension_arguments(name):
    """[(name, keyword only, default text or None)] from pybind11's first docstring line,
    ``name(a: type, *, b: type = default) -> result``."""
    listed = re.match(rf"{name}\((.*)\) -> ", getattr(_verdanta, name).__doc__).group(1)
    out, keyword_only = [], False
    for part in filter(None, (p.strip() for p in re.split(r",\s*(?![^\[]*\])", listed))):
        if part == "*":
            keyword_only = True
            continue
        default = part.split(" = ", 1)[1] if " = " in part else None
        out.append((part.split(":")[0].strip(), keyword_only, default))
    return out


def test_signatures_are_the_extensions_arguments():
    assert {"connected_components", "correlation_search", "border_trace", "threads"} <= set(FUNCTIONS)
    for name in FUNCTIONS:
        if not hasattr(_verdanta, name):
            continue  # read, write, info: written in Python
        ours = [(p.name, p.kind is p.KEYWORD_ONLY, None if p.default is p.empty else repr(p.default))
                for p in inspect.signature(getattr(verdanta, name)).parameters.values()]
        assert ours == extension_arguments(name), name
        assert getattr(verdanta, name).__doc__.strip() and not getattr(verdanta, name).__doc__.startswith(name + "(")
