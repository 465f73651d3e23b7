#!/usr/bin/env bash
# Checks that each shared object exports exactly the names of its list:
# check_exports.sh <library.so> <expected-names.txt>
set -euo pipefail
library=$1
expected=$2
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' |
         grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' | sort)
if ! diff <(sort "$expected") <(echo "$actual"); then
    echo "exports of $library differ from $expected (< expected, > exported)" >&2
    exit 1
fi
echo "$(echo "$actual" | wc -l) names exported by $(basename "$library"), as listed"
