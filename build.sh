#!/usr/bin/env bash
# Set-up, build and main jobs of libravel.
#
#   ./build.sh test   install what is missing, build, run the test suite on a
#                     normal build (build/, warnings as errors) and on a
#                     sanitizer build (build-asan/), then the gates: the
#                     clang-format check, clang-tidy, the aarch64 compile, the
#                     threaded tests under ThreadSanitizer
#                     (build-tsan/) and a 60-second run of every fuzz harness
#   ./build.sh demo   install what is missing, build, install the Python
#                     package where /usr/bin/python3 imports it (as root under
#                     /usr/local, else in the user's site under ~/.local),
#                     make the sample flight lines under build/sample/ and
#                     show them
#   ./build.sh build  install what is missing and build build/ only
#   ./build.sh bench  install what is missing, build build/ and run the
#                     benchmarks: every reader beside its floor, with the
#                     ratio and its target, and the Python package against
#                     the C interface (bench/bench_python.py)
#   ./build.sh fuzz SECONDS
#                     install AFL++, build the fuzz harnesses (fuzz/) with
#                     ASan+UBSan and run each for SECONDS; fails on a finding
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake make g++ pkg-config libproj-dev proj-bin libgsl-dev libgtest-dev
          libgmock-dev libbenchmark-dev libpng-dev valgrind gdal-bin libnetcdf-dev libhdf5-dev
          libdeflate-dev python3-matplotlib
          libcli11-dev nlohmann-json3-dev python3-gdal python3-xarray python3-netcdf4
          python3-pandas parallel pybind11-dev python3-pybind11 python3-dev python3-numpy
          python3-dask python3-distributed python3-pytest)
# What the gates of ./build.sh test need beyond the build, and the fuzz
# harnesses' compilers.
gate_packages=(python3 clang-format clang-tidy g++-aarch64-linux-gnu)
fuzz_packages=(afl++ clang-14)
jobs=$(nproc 2>/dev/null || echo 2)

ensure_packages() {
    local missing=() p
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "build.sh: missing Debian packages; install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "build.sh: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

configure_and_build() {  # dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
        cmake --build "$dir" -j "$jobs"
}

# Called where a failure does not end the script (set -e is off inside an
# "||" list): every step's status is kept by hand.
run_tests() {
    local status=0
    if configure_and_build build -DRAVEL_STRICT=ON; then
        echo "== tests: normal build"
        ctest --test-dir build --output-on-failure -j "$jobs" || status=1
        run_pytest || status=1
    else
        status=1
    fi

    if configure_and_build build-asan -DRAVEL_SANITIZE=ON -DRAVEL_BUILD_BENCH=OFF; then
        echo "== tests: AddressSanitizer and UndefinedBehaviorSanitizer build"
        local log=build-asan/ctest.log
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --test-dir build-asan --output-on-failure -j "$jobs" 2>&1 | tee "$log"
        [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
        if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log"; then
            echo "build.sh: sanitizer report in the test log" >&2
            status=1
        fi
    else
        status=1
    fi
    return $status
}

# The Python package's tests on the normal build, importing it from the
# build tree.  Exit status 5 (no test collected) is a failure too.
run_pytest() {
    echo "== tests: Python package (pytest)"
    local status=0
    PYTHONPATH="$PWD/build/python" RAVEL_BUILD_DIR="$PWD/build" \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests || status=$?
    if [ $status -ne 0 ]; then
        echo "build.sh: pytest ended with status $status" >&2
        return 1
    fi
}

# Installs the Python package (the install's python component) where
# /usr/bin/python3 imports it.
install_python_package() {
    local prefix=/usr/local
    [ "$(id -u)" -eq 0 ] || prefix="$HOME/.local"
    cmake --install build --component python --prefix "$prefix" >/dev/null &&
        echo "build.sh: Python package libravel installed under $prefix" >&2
}

# The threaded navigation opens, and two flight lines read on two threads at
# once, under ThreadSanitizer; fails on a report.
run_tsan() {
    local dir=build-tsan log=build-tsan/tsan.log status=0 program
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVEL_SANITIZE_THREAD=ON \
        -DRAVEL_BUILD_BENCH=OFF -DRAVEL_BUILD_TOOLS=OFF >/dev/null &&
        cmake --build "$dir" -j "$jobs" --target test_navigation_scans test_read_aviris_nav core_prism ||
        return 1
    : >"$log"
    for program in test_navigation_scans test_read_aviris_nav core_prism; do
        local filter='*'
        [ "$program" = core_prism ] && filter='*OnTwoThreads*'
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$dir/tests/$program" \
            --gtest_filter="$filter" >>"$log" 2>&1 || status=1
    done
    if grep -q 'WARNING: ThreadSanitizer' "$log"; then
        status=1
    fi
    if [ $status -ne 0 ]; then
        cat "$log" >&2
    else
        grep -E '^\[  PASSED  \]' "$log"
    fi
    return $status
}

# The gates after the test suite, each run even when one before it failed.
run_gates() {
    local failed=() started count=0
    gate() {  # name, command...
        local name=$1
        shift
        count=$((count + 1))
        echo "== gate: $name"
        started=$SECONDS
        if "$@"; then
            echo "   $name passed in $((SECONDS - started)) s"
        else
            echo "   $name FAILED after $((SECONDS - started)) s" >&2
            failed+=("$name")
        fi
    }
    gate clang-format tests/check_format.sh
    gate clang-tidy tests/check_tidy.sh build "$jobs"
    gate aarch64 python3 tests/check_aarch64.py build "$jobs"
    gate thread-sanitizer run_tsan
    gate fuzz-smoke env RAVEL_FUZZ_CORES=all bash fuzz/campaign.sh 60
    echo "gates: $((count - ${#failed[@]})) passed, ${#failed[@]} failed"
    if [ ${#failed[@]} -ne 0 ]; then
        echo "build.sh: failed gates: ${failed[*]}" >&2
        return 1
    fi
}

run_demo() {
    # The demo's standard output is the tool's output alone; the build's
    # progress goes to the standard error with the library's lines.
    configure_and_build build >&2
    install_python_package
    if [ -x build/tools/ravel ]; then
        bash tools/demo.sh build
    else
        echo "The ravel tool is not built yet; the library exports:"
        nm -D --defined-only build/libravel/libravel.so | awk '$2 == "T" {print "  " $3}'
    fi
}

run_bench() {
    configure_and_build build
    local program status=0
    for program in build/bench/bench_waypath build/bench/bench_readers build/bench/bench_aviris_ng; do
        if [ ! -x "$program" ]; then
            echo "build.sh: $program is not built" >&2
            return 1
        fi
        echo "== $(basename "$program")"
        "$program" || status=1
    done
    echo "== bench_python.py"
    /usr/bin/python3 bench/bench_python.py --build build || status=1
    return $status
}

run_fuzz() {  # seconds
    packages+=("${fuzz_packages[@]}")
    ensure_packages
    bash fuzz/campaign.sh "$@"
}

case "${1:-}" in
    test)
        packages+=("${gate_packages[@]}" "${fuzz_packages[@]}")
        ensure_packages
        status=0
        run_tests || status=1
        run_gates || status=1
        exit $status
        ;;
    demo) ensure_packages; run_demo ;;
    build) ensure_packages; configure_and_build build ;;
    bench) ensure_packages; run_bench ;;
    fuzz) run_fuzz "${2:-}" ;;
    *) echo "usage: ./build.sh test|demo|build|bench|fuzz SECONDS" >&2; exit 2 ;;
esac
