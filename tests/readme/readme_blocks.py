"""The README's fenced code blocks, for the tests that build or run them.

As a module: blocks(text, language, section=None) gives each block of one
language, with the README line of its opening fence. As a program (the C++
blocks' build, tests/readme/CMakeLists.txt):

    readme_blocks.py README.md OUTDIR

writes every ```cpp block as OUTDIR/readme_block_N.cpp (N from 1) and prints
one line "N STANDARD" for each. A block with a main() is taken whole; any
other block is a fragment: its # lines stay at file scope and the rest
becomes the body of a function that is compiled, never run. A block is C++17,
the oldest standard the public headers serve, or C++20 when one of its lines
is the comment "// C++20". Each line keeps its README line number (#line) for
the compiler's messages. A file is written only when it changed, so that an
unchanged block is not rebuilt.
"""

from __future__ import annotations

import os
import re
import sys
from typing import NamedTuple


class Block(NamedTuple):
    first_line: int  # the README line of the opening fence, from 1
    lines: list[str]  # the block's lines, without the fences and ends of line

    @property
    def code(self) -> str:
        return "".join(line + "\n" for line in self.lines)


class ReadmeError(Exception):
    pass


def blocks(text: str, language: str, section: str | None = None) -> list[Block]:
    """The blocks fenced as ```language, in order; within the "## section"
    heading's part of the text when a section is given."""
    found: list[Block] = []
    opened: Block | None = None
    in_section = section is None
    for number, line in enumerate(text.split("\n"), start=1):
        if opened is not None:
            if re.fullmatch(r"```[ \t]*", line):
                found.append(opened)
                opened = None
            else:
                opened.lines.append(line)
            continue
        if section is not None and line.startswith("## "):
            in_section = line[3:].strip() == section
        if in_section and re.fullmatch(r"```" + re.escape(language) + r"[ \t]*", line):
            opened = Block(number, [])
    if opened is not None:
        raise ReadmeError(f"the {language} block that begins at line {opened.first_line} is not closed")
    return found


def cpp_unit(readme: str, number: int, block: Block) -> tuple[str, int]:
    """The translation unit of the number-th C++ block and its standard."""
    standard = 17
    has_main = False
    whole = head = body = ""
    for offset, line in enumerate(block.lines, start=1):
        numbered = f"#line {block.first_line + offset}\n{line}\n"
        whole += numbered
        if re.match(r"[ \t]*#", line):
            head += numbered
        else:
            body += numbered
        if re.fullmatch(r"[ \t]*//[ \t]*C\+\+20[ \t]*", line):
            standard = 20
        if re.search(r"(^|[ \t])main[ \t]*\(", line):
            has_main = True
    unit = f'// README.md, the C++ block that begins at line {block.first_line}\n#line {block.first_line} "{readme}"\n'
    if has_main:
        unit += whole
    else:
        unit += f"{head}void readme_block_{number}() {{\n{body}}}\nint main() {{}}\n"
    return unit, standard


def write_cpp_units(readme: str, out_dir: str) -> list[tuple[int, int]]:
    with open(readme, encoding="utf-8") as f:
        found = blocks(f.read(), "cpp")
    if not found:
        raise ReadmeError("no C++ block: the extractor no longer finds them")
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for number, block in enumerate(found, start=1):
        unit, standard = cpp_unit(readme, number, block)
        path = os.path.join(out_dir, f"readme_block_{number}.cpp")
        try:
            with open(path, encoding="utf-8") as f:
                same = f.read() == unit
        except FileNotFoundError:
            same = False
        if not same:
            with open(path, "w", encoding="utf-8") as f:
                f.write(unit)
        written.append((number, standard))
    return written


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        print("usage: readme_blocks.py README.md OUTDIR", file=sys.stderr)
        return 2
    try:
        for number, standard in write_cpp_units(argv[1], argv[2]):
            print(number, standard)
    except (OSError, ReadmeError) as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
