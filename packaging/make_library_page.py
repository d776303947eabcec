#!/usr/bin/env python3
"""Writes libzorv(3), the library's overview manual page, from its public
headers: each header's own description (the first paragraph of its file
comment) becomes its entry, so the page says what the headers say.

Usage: make_library_page.py --version V --reference PATH --output FILE HEADER...
"""
import argparse
import os
import re


def description(path):
    """The first paragraph of a header's leading comment, as one line."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = []
    for line in text.splitlines():
        stripped = line.strip()
        if not lines and not stripped.startswith(("/*", "///")):
            continue
        body = re.sub(r"^(/\*\*|/\*|///|\*/|\*)\s?", "", stripped)
        body = body.replace("\\file", "").replace("*/", "").strip()
        if not body:
            if len(lines) > 1:
                break
            lines.append("")  # the comment's opening line
            continue
        lines.append(body)
        if stripped.endswith("*/"):
            break
    return " ".join(l for l in lines if l)


def roff(text):
    """Text safe in a roff line: backslashes and leading dots escaped."""
    text = text.replace("\\", "\\e")
    return "\\&" + text if text.startswith((".", "'")) else text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("headers", nargs="+")
    args = parser.parse_args()

    out = [
        '.TH LIBZORV 3 "" "libzorv %s" "Library Functions Manual"' % args.version,
        ".SH NAME",
        "libzorv \\- the maker's instrument library: Modbus master, protocol engines, utilities and drivers",
        ".SH SYNOPSIS",
        ".nf",
        ".B #include <zorv/zorv.h>",
        ".PP",
        ".B cc program.c $(pkg-config \\-\\-cflags \\-\\-libs zorv)",
        ".fi",
        ".SH DESCRIPTION",
        "libzorv is a shared library with a C interface. It carries the Modbus master that reaches a KV9TM",
        "(RTU on a serial line, RTU frames over TCP, Modbus TCP), the further protocol engines of the maker's",
        "instruments, general utilities, and the KV9TM and PQX7 register maps. Every function is declared in",
        ".I <zorv/zorv.h>",
        "and in the header of its part, listed below. The database helpers, the FTP transfer and the password",
        "store are in libraries of their own, so that a program loads their outside libraries only when it",
        "calls them: link",
        ".BR zorv\\-db ,",
        ".B zorv\\-transfer",
        "or",
        ".B zorv\\-claves",
        "(pkg-config names) as well.",
        ".SH HEADERS",
    ]
    for header in sorted(args.headers, key=os.path.basename):
        out.append(".TP")
        out.append(".B <zorv/%s>" % os.path.basename(header))
        out.append(roff(description(header)) or "(no description)")
    out += [
        ".SH FILES",
        ".TP",
        ".I <datadir>/zorv/language.ini",
        "the library's text catalogue, read when none lies beside the program.",
        ".SH SEE ALSO",
        "The API reference, one page per header and function:",
        ".IR %s ." % roff(args.reference),
        ".BR zorv (1),",
        ".BR kv9tm\\-cli (1),",
        ".BR pkg\\-config (1).",
    ]
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
