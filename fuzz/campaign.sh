#!/usr/bin/env bash
# Builds the fuzz driver with AFL++'s compilers and ASan+UBSan, runs every
# harness for SECONDS and prints the executions and findings per harness.
# Exits 1 when any harness has a finding.
#
#   fuzz/campaign.sh SECONDS
#
# Cores: RAVEL_FUZZ_CORES (default: nproc).  With at least as many cores as
# harnesses, all harnesses run at once and the cores are split among them
# (an AFL++ main instance and secondaries per harness), so the campaign
# takes SECONDS; with fewer, the harnesses run in rounds of one instance
# per core.  RAVEL_FUZZ_CORES=all runs one instance of every harness at
# once, however many cores there are (the smoke run of ./build.sh test).  Everything lives under build-fuzz/: the driver, the campaign
# (build-fuzz/campaign/HARNESS/, AFL++'s output) and the flight-line folders.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: ./build.sh fuzz SECONDS" >&2
    exit 2
fi
cores=${RAVEL_FUZZ_CORES:-$(nproc 2>/dev/null || echo 1)}
if ! [[ "$cores" =~ ^([1-9][0-9]*|all)$ ]]; then
    echo "fuzz/campaign.sh: RAVEL_FUZZ_CORES is a count of cores or \"all\"" >&2
    exit 2
fi
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6

echo "== fuzz: building the driver with afl-clang-fast++, ASan and UBSan"
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S fuzz -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
AFL_QUIET=1 cmake --build "$build" -j "$jobs" >/dev/null
driver=$build/ravel_fuzz
mapfile -t harnesses < <("$driver" --list)
[ "$cores" = all ] && cores=${#harnesses[@]}

campaign=$build/campaign
rm -rf "$campaign" "$build/tmp"
mkdir -p "$campaign" "$build/tmp"

# Sanitizer reports abort (AFL++ sees a crash); leaks are checked by the
# driver after a successful close only, since the library's failures end
# the process without releasing.  One allocation above 256 MB, or a
# resident size above 1 GB, is a finding: the flight lines are a few KB.
# The fast unwinder on every allocation is named in both variables: the
# runtime reads the shared flags from each, and the slow one costs a
# factor of ten in executions.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:fast_unwind_on_malloc=1:detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=0:max_allocation_size_mb=256:hard_rss_limit_mb=1024:detect_odr_violation=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=0:fast_unwind_on_malloc=1
export RAVEL_FUZZ_TMPDIR=$PWD/$build/tmp
# AFL++ refuses to start where core dumps go to a helper program (a crash
# is then reported a little later); such a machine is accepted as it is.
export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_QUIET=1
export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1

# One AFL++ instance: harness, instance number (0 is the main one).
start_instance() {
    local h=$1 n=$2 role
    if [ "$n" -eq 0 ]; then role=(-M main); else role=(-S "s$n"); fi
    afl-fuzz "${role[@]}" -i "fuzz/seeds/$h" -o "$campaign/$h" -x fuzz/ravel.dict \
        -t 1000 -m none -V "$seconds" -- "$driver" "$h" --strict @@ \
        >"$campaign/$h.$n.log" 2>&1 &
}

declare -A instances
count=${#harnesses[@]}
if [ "$cores" -ge "$count" ]; then
    per=$((cores / count)) extra=$((cores % count))
    echo "== fuzz: ${count} harnesses at once for ${seconds} s on ${cores} cores"
    i=0
    for h in "${harnesses[@]}"; do
        instances[$h]=$((per + (i < extra ? 1 : 0)))
        for ((n = 0; n < instances[$h]; n++)); do start_instance "$h" "$n"; done
        i=$((i + 1))
    done
    wait
else
    echo "== fuzz: ${count} harnesses in rounds of ${cores}, ${seconds} s each round"
    for ((first = 0; first < count; first += cores)); do
        for h in "${harnesses[@]:first:cores}"; do
            instances[$h]=1
            start_instance "$h" 0
        done
        wait
    done
fi

# Sum of one fuzzer_stats field over a harness's instances.
stat_sum() {
    local h=$1 field=$2
    cat "$campaign/$h"/*/fuzzer_stats 2>/dev/null |
        awk -F' *: *' -v f="$field" '$1 == f {s += $2} END {print s + 0}'
}

echo
printf '%-20s %9s %12s %10s %8s %6s\n' harness instances executions execs/s crashes hangs
status=0
for h in "${harnesses[@]}"; do
    execs=$(stat_sum "$h" execs_done)
    crashes=$(find "$campaign/$h" -path '*/crashes/id:*' -type f 2>/dev/null | wc -l)
    hangs=$(find "$campaign/$h" -path '*/hangs/id:*' -type f 2>/dev/null | wc -l)
    printf '%-20s %9d %12d %10d %8d %6d\n' "$h" "${instances[$h]}" "$execs" \
        $((execs / seconds)) "$crashes" "$hangs"
    if [ "$crashes" -gt 0 ] || [ "$hangs" -gt 0 ]; then status=1; fi
    if [ "$execs" -eq 0 ]; then
        echo "fuzz: $h did not run; its AFL++ log ends:" >&2
        tail -n 5 "$campaign/$h.0.log" >&2
        status=1
    fi
done
if [ "$status" -ne 0 ]; then
    echo
    echo "Findings (replay one with: $driver HARNESS --strict FILE), each with the first"
    echo "line of its report when replayed:"
    while IFS= read -r finding; do
        h=${finding#"$campaign"/}
        h=${h%%/*}
        report=$(ASAN_OPTIONS=${ASAN_OPTIONS/symbolize=0/symbolize=1} \
                 timeout 10 "$driver" "$h" --strict "$finding" 2>&1 >/dev/null |
                 grep -m 1 -E 'ravel_fuzz strict|ERROR: |runtime error' || true)
        echo "$finding"
        echo "    ${report:-no report on replay (a hang, or a flaky crash)}"
    done < <(find "$campaign" \( -path '*/crashes/id:*' -o -path '*/hangs/id:*' \) -type f | sort)
fi
rm -rf "$build/tmp"
exit $status
