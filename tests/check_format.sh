#!/usr/bin/env bash
# Fails, listing them, when any tracked C or C++ file differs from what
# clang-format makes of it with the repository's .clang-format.
#   tests/check_format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
    mapfile -t files < <(find . -path ./build -prune -o -path './build-*' -prune -o \
                              -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
                              -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi
differ=()
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! "$format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
        differ+=("$f")
    fi
done
if [ ${#differ[@]} -ne 0 ]; then
    echo "check_format: ${#differ[@]} of ${#files[@]} files differ from clang-format:" >&2
    printf '  %s\n' "${differ[@]}" >&2
    echo "(format them with: clang-format -i FILE)" >&2
    exit 1
fi
echo "check_format: ${#files[@]} files formatted"
