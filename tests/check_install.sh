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

for f in include/libravel.h include/epochal.h include/waypath.h include/commonware.h \
         lib/libravel.so lib/libepochal.so lib/libwaypath.so lib/libcommonware.so \
         lib/pkgconfig/libravel.pc lib/cmake/libravel/libravelConfig.cmake; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

# The tool, when the build has it, runs from the installed tree alone.
if [ -x "$build/tools/ravel" ]; then
    "$prefix/bin/ravel" --help >/dev/null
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
    printf("host: lines=%s epoch=%.0f\n", value, t);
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
