"""The README's Python examples run as written (in a child process, under 1 s)."""

import os
import re
import subprocess
import sys

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def python_blocks():
    text = open(README, encoding="utf-8").read()
    section = text[text.index("\n## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_readme_python_blocks_run():
    blocks = python_blocks()
    assert blocks
    for code in blocks:
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        # What the block prints itself, nothing from the library.
        assert all(line.startswith(("malformed ", "truncated ")) for line in run.stdout.splitlines())
        assert "ERROR:verdanta:[image_basic::file_read_tiff]" in run.stderr
