#!/usr/bin/env python3
"""Writes the linker version script of one of the zorv shared libraries:
every name that its public headers declare ZORV_API is global, everything
else local. Visibility alone is not enough: the C++ standard library gives
its template instances default visibility, and they would leave the library
too.

Usage: make_export_map.py [--node NAME] OUTPUT HEADER...
       make_export_map.py --names HEADER...

NAME is the version node (ZORV_1 unless given). --names prints the declared
names, one a line, for checking a built library from the outside."""
import re
import sys

DECLARATION = re.compile(r"ZORV_API\s+(?:extern\s+)?[^;(]*?\b([A-Za-z_]\w*)\s*(?:\(|\[|;)", re.S)


def declared_names(headers):
    names = set()
    for header in headers:
        with open(header, encoding="utf-8") as f:
            text = re.sub(r"/\*.*?\*/|//[^\n]*", "", f.read(), flags=re.S)
        # Preprocessor lines (the definition of ZORV_API itself) declare nothing.
        text = re.sub(r"^[ \t]*#.*$", "", text, flags=re.M)
        names.update(m.group(1) for m in DECLARATION.finditer(text))
    return names


def main(argv) -> int:
    node = "ZORV_1"
    if argv[:1] == ["--names"]:
        for name in sorted(declared_names(argv[1:])):
            print(name)
        return 0
    if argv[:1] == ["--node"]:
        node, argv = argv[1], argv[2:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    output, headers = argv[0], argv[1:]
    names = declared_names(headers)
    if not names:
        print("make_export_map: no ZORV_API declaration found", file=sys.stderr)
        return 1
    body = "".join(f"    {name};\n" for name in sorted(names))
    content = f"{node} {{\n  global:\n{body}  local:\n    *;\n}};\n"
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == content:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
