#!/usr/bin/env bash
# The batch recipe of the README as a test: sample lines of every instrument,
# two of each named apart with synth --name in one folder, exported with GNU
# parallel, one ravel process per flight line, each into its own folder.
# check_batch.sh <ravel>
set -euo pipefail
ravel=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lines=$work/lines
small=(--lines 20 --samples 12 --bands 8)
"$ravel" -q synth aviris "$lines" "${small[@]}" --nav >/dev/null
"$ravel" -q synth aviris "$lines" "${small[@]}" --name f190925t01p00r08 >/dev/null
"$ravel" -q synth prism "$lines" "${small[@]}" --name prm20191002t193000 >/dev/null
"$ravel" -q synth prism "$lines" "${small[@]}" --name prm20191002t194500 >/dev/null
"$ravel" -q synth aviris-ng "$lines" "${small[@]}" --name ang20191002t170000 >/dev/null
"$ravel" -q synth aviris-ng "$lines" "${small[@]}" --name ang20191002t171500 >/dev/null
ls "$lines"/*_preproc*.txt "$lines"/prm*_rdn_ort.hdr "$lines"/ang*_rdn_*_img.hdr \
    >"$work/flight_lines.txt"
count=$(wc -l <"$work/flight_lines.txt")
[ "$count" -eq 7 ] || { echo "expected seven flight lines, found $count" >&2; exit 1; }

mkdir -p "$work/exports"
cd "$work/exports"
parallel --will-cite -j 4 --halt now,fail=1 "$(printf %q "$ravel") -q export {} {/.}" \
    :::: "$work/flight_lines.txt" >"$work/parallel.log"

while read -r line; do
    folder=$(basename "${line%.*}")
    for file in "$folder"/*_rdn "$folder"/*_loc "$folder"/*_obs "$folder"/*_rdn.vrt \
        "$folder"/*_l1b.nc; do
        [ -s "$file" ] || { echo "not exported: $file" >&2; exit 1; }
    done
    gdalinfo "$folder"/*_rdn >/dev/null
    if ls -A "$folder" | grep -q '\.partial-'; then
        echo "temporary files left in $folder" >&2
        exit 1
    fi
done <"$work/flight_lines.txt"
grep -c '^Exported ' "$work/parallel.log" | grep -qx 7 ||
    { echo "expected seven export reports:" >&2; cat "$work/parallel.log" >&2; exit 1; }
echo "seven flight lines of three instruments exported in parallel"
