#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds two small hosts
# against it: a C program linked with pkg-config alone, and a CMake project
# that uses find_package(libravel).
# check_install.sh <build-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/libravel.h include/ravel_version.h include/epochal.h include/waypath.h include/commonware.h \
         lib/libravel.so lib/libepochal.so lib/libwaypath.so lib/libcommonware.so \
         lib/pkgconfig/libravel.pc lib/cmake/libravel/libravelConfig.cmake; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

# The tool, when the build has it, runs from the installed tree alone.
if [ -x "$build/tools/ravel" ]; then
    "$prefix/bin/ravel" --help >/dev/null
    "$prefix/bin/ravel" --version | grep -q "^ravel $(sed -n 's/^project(libravel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt") "
fi

cat > "$work/host.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <libravel.h>
#include <epochal.h>

int main(void) {
    const char *value = checkTagLine("lines = 1024", "lines");
    double t = civil_to_epoch(2000, 1, 1, 0.0);
    if (value == NULL || strcmp(value, "1024") != 0) return 1;
    if (t != 946684800.0) return 2;
#if !defined(RAVEL_VERSION_NUMBER) || RAVEL_VERSION_NUMBER < 10000
    return 3;
#endif
    printf("host: libravel %s, lines=%s epoch=%.0f\n", RAVEL_VERSION_STRING, value, t);
    return 0;
}
C
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/host" "$work/host.c" \
    $(pkg-config --cflags --libs libravel)
"$work/host"

mkdir -p "$work/cmake-host"
cp "$work/host.c" "$work/cmake-host/host.c"
cat > "$work/cmake-host/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.16)
project(host C)
find_package(libravel REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE libravel::ravel)
CM
cmake -S "$work/cmake-host" -B "$work/cmake-host/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host/build" >/dev/null
"$work/cmake-host/build/host"

# The host example of the README, as written, reads a flight line through a
# processing header in another folder (names resolved against its folder).
if [ -x "$build/tools/ravel" ]; then
    readme=$(dirname "$0")/../README.md
    awk '/^A host.s loop over one AVIRIS flight line/ {found = 1}
         found && /^```c$/ {inside = 1; next}
         inside && /^```$/ {exit}
         inside {print}' "$readme" >"$work/readme_host.c"
    [ -s "$work/readme_host.c" ] || { echo "no host example in the README" >&2; exit 1; }
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror -o "$work/readme_host" "$work/readme_host.c" \
        $(pkg-config --cflags --libs libravel)
    "$prefix/bin/ravel" -q synth aviris "$work/lines" --lines 6 --samples 5 --bands 3 >/dev/null
    (cd / && LD_LIBRARY_PATH=$prefix/lib "$work/readme_host" "$work/lines/f190925t01p00r07_preproc.txt" \
        >/dev/null 2>"$work/readme_host.log") ||
        { cat "$work/readme_host.log" >&2; exit 1; }
    grep -q "^read 6 scans with libravel " "$work/readme_host.log"
fi
