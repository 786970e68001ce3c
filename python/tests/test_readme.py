"""The README's Python examples run as written (in a child process, under 1 s)."""

import os
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(ROOT, "README.md")
sys.path.insert(0, os.path.join(ROOT, "tests", "readme"))
import readme_blocks  # noqa: E402  (the extractor the C++ blocks' build uses)


def python_blocks():
    with open(README, encoding="utf-8") as f:
        return [block.code for block in readme_blocks.blocks(f.read(), "python", section="Python")]


def test_readme_python_blocks_run():
    blocks = python_blocks()
    assert blocks
    for code in blocks:
        run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        # What the block prints itself, nothing from the library.
        assert all(line.startswith(("malformed ", "truncated ")) for line in run.stdout.splitlines())
        assert "ERROR:verdanta:[image_basic::file_read_tiff]" in run.stderr


# The extractor on small READMEs: which blocks it finds, where they begin,
# and the translation unit that a C++ block becomes.
SAMPLE = """# T
```cpp
#include <a>
int x = 1;
```
## Python
```python
print(1)
```
```sh
ls
```
## Other
```python
print(2)
```
"""


def test_extractor_finds_blocks_by_language_and_section():
    cases = [
        ("cpp", None, [(2, ["#include <a>", "int x = 1;"])]),
        ("python", None, [(7, ["print(1)"]), (14, ["print(2)"])]),
        ("python", "Python", [(7, ["print(1)"])]),
        ("python", "Missing", []),
    ]
    for language, section, want in cases:
        got = [(b.first_line, b.lines) for b in readme_blocks.blocks(SAMPLE, language, section)]
        assert got == want, (language, section)
    try:
        readme_blocks.blocks("```cpp\nint x;\n", "cpp")
        raise AssertionError("an unclosed block was taken")
    except readme_blocks.ReadmeError as e:
        assert "line 1 is not closed" in str(e)


def test_extractor_makes_cpp_units():
    fragment = readme_blocks.Block(10, ["#include <v>", "int y = 2;"])
    whole = readme_blocks.Block(20, ["// C++20", "int main() { return 0; }"])
    assert readme_blocks.cpp_unit("R.md", 3, fragment) == (
        '// README.md, the C++ block that begins at line 10\n#line 10 "R.md"\n'
        "#line 11\n#include <v>\nvoid readme_block_3() {\n#line 12\nint y = 2;\n}\nint main() {}\n", 17)
    assert readme_blocks.cpp_unit("R.md", 4, whole) == (
        '// README.md, the C++ block that begins at line 20\n#line 20 "R.md"\n'
        "#line 21\n// C++20\n#line 22\nint main() { return 0; }\n", 20)

