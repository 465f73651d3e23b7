#!/usr/bin/env bash
# The batch recipe of the README as a test: three flight lines exported with
# GNU parallel, one ravel process per flight line, each into its own folder.
# check_batch.sh <ravel>
set -euo pipefail
ravel=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lines=$work/lines
"$ravel" -q synth aviris "$lines" --lines 20 --samples 12 --bands 8 --nav >/dev/null
"$ravel" -q synth prism "$lines" --lines 20 --samples 12 --bands 8 >/dev/null
ls "$lines"/*_preproc*.txt "$lines"/prm*_rdn_ort.hdr >"$work/flight_lines.txt"
[ "$(wc -l <"$work/flight_lines.txt")" -eq 3 ] || { echo "expected three flight lines" >&2; exit 1; }

mkdir -p "$work/exports"
cd "$work/exports"
parallel --will-cite -j 3 --halt now,fail=1 "$(printf %q "$ravel") -q export {} {/.}" \
    :::: "$work/flight_lines.txt" >"$work/parallel.log"

for name in f190925t01p00r07_preproc f190925t01p00r07_preproc_nav prm*_rdn_ort; do
    folder=$(ls -d $name)
    for file in "$folder"/*_rdn "$folder"/*_loc "$folder"/*_obs "$folder"/*_l1b.nc; do
        [ -s "$file" ] || { echo "not exported: $file" >&2; exit 1; }
    done
    gdalinfo "$folder"/*_rdn >/dev/null
done
grep -c '^Exported ' "$work/parallel.log" | grep -qx 3 ||
    { echo "expected three export reports:" >&2; cat "$work/parallel.log" >&2; exit 1; }
echo "three flight lines exported in parallel"
