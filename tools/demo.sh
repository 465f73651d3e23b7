#!/usr/bin/env bash
# The main job of libravel: make the sample flight lines under
# <build-dir>/sample/, summarise each with `ravel info` and write their
# quicklooks.
#
#   bash tools/demo.sh <build-dir>
#
# The ravel tool must be built (<build-dir>/tools/ravel).  The library's own
# progress lines come before each summary; those of the quicklook runs go to
# <build-dir>/sample/quicklook.log.
set -euo pipefail

build=${1:?usage: bash tools/demo.sh <build-dir>}
ravel=$build/tools/ravel
sample=$build/sample
if [ ! -x "$ravel" ]; then
    echo "demo.sh: $ravel is not built" >&2
    exit 1
fi

rm -rf "$sample"
mkdir -p "$sample"
echo "== Sample flight lines in $sample"
"$ravel" synth aviris "$sample" --nav
"$ravel" synth prism "$sample"

aviris_companion=$sample/f190925t01p00r07_preproc.txt
aviris_navigation=$sample/f190925t01p00r07_preproc_nav.txt
prism=$(ls "$sample"/prm*_rdn_ort.hdr)

summary() {  # title, flight line
    echo
    echo "== ravel info: $1"
    "$ravel" info "$2"
}
summary "AVIRIS, companion road" "$aviris_companion"
summary "AVIRIS, navigation road" "$aviris_navigation"
summary "PRISM" "$prism"

quicklook() {  # flight line, png
    if ! "$ravel" quicklook "$1" "$2" >>"$sample/quicklook.log" 2>&1; then
        cat "$sample/quicklook.log" >&2
        exit 1
    fi
    tail -n 1 "$sample/quicklook.log"
}
echo
echo "== Quicklooks"
: >"$sample/quicklook.log"
quicklook "$aviris_companion" "$sample/aviris_companion.png"
quicklook "$aviris_navigation" "$sample/aviris_navigation.png"
quicklook "$prism" "$sample/prism.png"
echo
echo "Ocean lies to the right in each picture (the left of the track, seen in the"
echo "direction of flight), beyond a beach and dunes; inland are fields of crops,"
echo "dry grass and bare soil between roads, a lake ringed by wetland and a river."
