#!/usr/bin/env bash
# clang-tidy with the repository's .clang-tidy on every library, services and
# tool source of a build's compile_commands.json, JOBS files at a time; fails
# on any warning or error, which it prints.
#   tests/check_tidy.sh BUILD-DIR [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tests/check_tidy.sh BUILD-DIR [JOBS]}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
tidy=${CLANG_TIDY:-clang-tidy}
database=$build/compile_commands.json
[ -f "$database" ] || { echo "check_tidy: no $database" >&2; exit 1; }
root=$PWD
mapfile -t files < <(python3 - "$database" "$root" <<'PY'
import json, os, sys
database, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in ("libravel", "services", "tools") and relative not in seen:
        seen.add(relative)
        print(relative)
PY
)
[ ${#files[@]} -gt 0 ] || { echo "check_tidy: no library, services or tool source in $database" >&2; exit 1; }
# The build's warning options are GCC's: under clang, -Wconversion also
# takes in the sign conversions that GCC leaves to -Wsign-conversion, and
# -Werror would make those errors.  The checks of .clang-tidy are the gate.
extra=(--extra-arg=-Wno-error --extra-arg=-Wno-conversion)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$jobs" "$tidy" -p "$build" --quiet "${extra[@]}" >"$log" 2>&1 || true
if grep -qE '(warning|error): ' "$log"; then
    echo "check_tidy: clang-tidy findings:" >&2
    grep -E -A3 '(warning|error): ' "$log" >&2
    echo "check_tidy: $(grep -cE '(warning|error): ' "$log") findings in ${#files[@]} files" >&2
    exit 1
fi
echo "check_tidy: ${#files[@]} files clean"
