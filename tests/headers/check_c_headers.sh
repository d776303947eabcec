#!/bin/sh
# Every public header of the library compiles alone as C99 with -pedantic and
# -Werror: a C program may include any one of them first and by itself.
#   check_c_headers.sh <c compiler> <include directories...>
# The directories are those the library target hands its users; the public
# headers are the zorv/*.h found under them. Each header is the only include
# of a translation unit that also declares one name of its own, since ISO C
# forbids an empty unit (a header of macros alone would make one).
cc=$1
shift
checked=0
failed=0
seen=" "
# Every directory is searched, as a user's compiler would: a generated header
# (zorv/version.h, in the build tree) includes the others by their names.
includes=""
for dir in "$@"; do includes="$includes -I$dir"; done
for dir in "$@"; do
    [ -d "$dir/zorv" ] || continue
    # A directory the target lists twice (its own and a dependency's) is read once.
    case "$seen" in *" $dir "*) continue ;; esac
    seen="$seen$dir "
    for header in "$dir"/zorv/*.h; do
        [ -f "$header" ] || continue
        name=zorv/${header##*/}
        checked=$((checked + 1))
        if printf '#include "%s"\ntypedef int header_check_unit;\n' "$name" |
            "$cc" -std=c99 -pedantic -Werror -Wall -Wextra -fsyntax-only -x c $includes -; then
            echo "ok      $name"
        else
            echo "FAILED  $name (C99, alone)"
            failed=$((failed + 1))
        fi
    done
done
if [ "$checked" -eq 0 ]; then
    echo "no public header (zorv/*.h) under: $*"
    exit 1
fi
echo "$checked public headers, $failed failed"
[ "$failed" -eq 0 ]
