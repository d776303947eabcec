#!/usr/bin/env bash
# Lists the C++ files that clang-format would change and fails if there are any.
set -u
fmt=${1:-clang-format}
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' | grep -v '^./build')
[ -n "$files" ] || exit 0
bad=0
for f in $files; do
  # A file deleted or renamed in the work tree is still listed until committed.
  [ -f "$f" ] || continue
  if ! "$fmt" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
exit $bad
