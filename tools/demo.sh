#!/usr/bin/env bash
# The main job of libravel: make the sample flight lines under
# <build-dir>/sample/, summarise each with `ravel info`, write their
# quicklooks and export each as ENVI and NetCDF files.
#
#   bash tools/demo.sh <build-dir>
#
# The ravel tool must be built (<build-dir>/tools/ravel).  The standard
# output carries the tool's own output only; the library's progress lines
# go to the standard error.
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
"$ravel" synth aviris-ng "$sample"

aviris_companion=$sample/f190925t01p00r07_preproc.txt
aviris_navigation=$sample/f190925t01p00r07_preproc_nav.txt
prism=$(ls "$sample"/prm*_rdn_ort.hdr)
aviris_ng=$(ls "$sample"/ang*_rdn_*_img.hdr)

summary() {  # title, flight line
    echo
    echo "== ravel info: $1"
    "$ravel" info "$2"
}
summary "AVIRIS, companion road" "$aviris_companion"
summary "AVIRIS, navigation road" "$aviris_navigation"
summary "PRISM" "$prism"
summary "AVIRIS-NG" "$aviris_ng"

echo
echo "== Quicklooks"
"$ravel" quicklook "$aviris_companion" "$sample/aviris_companion.png"
"$ravel" quicklook "$aviris_navigation" "$sample/aviris_navigation.png"
"$ravel" quicklook "$prism" "$sample/prism.png"
"$ravel" quicklook "$aviris_ng" "$sample/aviris_ng.png"

echo
echo "== Exports (ENVI radiance, location and observation files, and NetCDF-4)"
"$ravel" export "$aviris_companion" "$sample/export/aviris_companion" --overwrite
"$ravel" export "$aviris_navigation" "$sample/export/aviris_navigation" --overwrite
"$ravel" export "$prism" "$sample/export/prism" --overwrite
"$ravel" export "$aviris_ng" "$sample/export/aviris_ng" --overwrite
echo
echo "The exports are in $sample/export/: open them with, for instance,"
echo "  gdalinfo $sample/export/prism/$(basename "$prism" _rdn_ort.hdr)_rdn"
echo "  /usr/bin/python3 -c \"import xarray; print(xarray.open_dataset('$sample/export/prism/$(basename "$prism" _rdn_ort.hdr)_l1b.nc').radiance.sel(wavelength=860, method='nearest'))\""
echo
echo "Ocean lies to the right in each picture (west, the left of the track seen in"
echo "the direction of flight), beyond a beach and dunes; inland are fields of crops,"
echo "dry grass, bare soil and orchards between roads, lakes ringed by wetland and"
echo "rivers.  AVIRIS (17 m), PRISM (6 m) and AVIRIS-NG (5 m) see the same ground at"
echo "their own scale."
