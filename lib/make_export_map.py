#!/usr/bin/env python3
"""Writes the linker version script of libzorv: every name that a public
header declares ZORV_API is global, everything else local. Visibility alone
is not enough: the C++ standard library gives its template instances default
visibility, and they would leave the library too.

Usage: make_export_map.py OUTPUT HEADER..."""
import re
import sys

DECLARATION = re.compile(r"ZORV_API\s+(?:extern\s+)?[^;(]*?\b([A-Za-z_]\w*)\s*(?:\(|\[|;)", re.S)


def main() -> int:
    output, headers = sys.argv[1], sys.argv[2:]
    names = set()
    for header in headers:
        with open(header, encoding="utf-8") as f:
            text = re.sub(r"/\*.*?\*/|//[^\n]*", "", f.read(), flags=re.S)
        names.update(m.group(1) for m in DECLARATION.finditer(text))
    if not names:
        print("make_export_map: no ZORV_API declaration found", file=sys.stderr)
        return 1
    body = "".join(f"    {name};\n" for name in sorted(names))
    content = f"ZORV_1 {{\n  global:\n{body}  local:\n    *;\n}};\n"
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
    sys.exit(main())
