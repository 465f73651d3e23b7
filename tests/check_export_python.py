#!/usr/bin/python3
"""The files of ravel export as a user opens them: GDAL (ENVI and netCDF
drivers), xarray and pandas.  Shapes, units and fill values are checked,
the ENVI and NetCDF radiance against each other bit for bit, and a sample
of values against what `ravel dump` prints of the library's values.

check_export_python.py <ravel>
"""
import io
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import pandas as pd
import xarray as xr
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from osgeo import gdal

gdal.UseExceptions()
RAVEL = sys.argv[1]
FILL = -9999.0


def ravel(*args):
    done = subprocess.run([RAVEL, *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"ravel {' '.join(args)}: status {done.returncode}\n{done.stderr}")
    return done


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def gdalinfo(name):
    done = subprocess.run(["gdalinfo", "-json", name], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def check_line(given, lines, samples, bands, work):
    out = os.path.join(work, "export")
    report = ravel("export", given, out)
    # The standard output holds the tool's report only; the library's
    # progress lines went to the standard error.
    check(report.stdout.lstrip().startswith("Exported "), "report: " + report.stdout)
    check("Opening" not in report.stdout and "Opening" in report.stderr, "library lines")
    stem = [f for f in os.listdir(out) if f.endswith("_rdn")][0][: -len("_rdn")]
    path = os.path.join(out, stem)

    for suffix, count, kind in (("_rdn", bands, "Float32"), ("_loc", 3, "Float64"),
                                ("_obs", 11, "Float64")):
        info = gdalinfo(path + suffix)
        check(info["driverShortName"] == "ENVI", suffix + " driver")
        check(info["size"] == [samples, lines], f"{suffix} size {info['size']}")
        check(len(info["bands"]) == count, f"{suffix} bands")
        check(all(b["type"] == kind and b["noDataValue"] == FILL for b in info["bands"]),
              suffix + " type and no-data value")
    rdn = gdal.Open(path + "_rdn")
    check(rdn.GetRasterBand(1).GetMetadataItem("wavelength_units") == "Nanometers",
          "wavelength units")
    obs = gdal.Open(path + "_obs")  # kept open while its bands are used
    obs_names = [obs.GetRasterBand(b).GetDescription() for b in (1, 6, 10)]
    check(obs_names == ["Path length (m)", "Solar phase (degrees)", "UTC Time (decimal hours)"],
          f"observation band names {obs_names}")

    nc = path + "_l1b.nc"
    info = gdalinfo(nc)
    check(info["driverShortName"] == "netCDF", "netCDF driver")
    cube = gdal.Open(f'NETCDF:"{nc}":radiance')
    check((cube.RasterXSize, cube.RasterYSize, cube.RasterCount) == (samples, lines, bands),
          "netCDF radiance shape in GDAL")
    # GDAL sees each band's wavelength and the geolocation arrays.
    wave_items = [cube.GetRasterBand(b + 1).GetMetadataItem("NETCDF_DIM_wavelength")
                  for b in range(bands)]
    check(all(w is not None for w in wave_items), f"GDAL band wavelengths {wave_items}")
    geoloc = cube.GetMetadata("GEOLOCATION")
    check("longitude" in geoloc.get("X_DATASET", "") and "latitude" in geoloc.get("Y_DATASET", ""),
          f"GDAL geolocation arrays {geoloc}")

    # One call: radiance with wavelength as its dimension coordinate, time
    # along the scans, longitude and latitude as auxiliary coordinates.
    ds = xr.open_dataset(nc)
    radiance = ds["radiance"]
    check(radiance.dims == ("wavelength", "scan", "pixel"), f"dims {radiance.dims}")
    check(radiance.shape == (bands, lines, samples), f"shape {radiance.shape}")
    check(radiance.attrs["units"] == "uW cm-2 sr-1 nm-1", "radiance units")
    check(radiance.encoding["_FillValue"] == FILL, "radiance fill value")
    for name in ("wavelength", "time", "longitude", "latitude"):
        check(name in radiance.coords, "radiance coordinate " + name)
    check("wavelength" in ds.indexes, "wavelength index")
    check(np.issubdtype(ds["time"].dtype, np.datetime64), "CF time decoded")
    check(ds["longitude"].dims == ("scan", "pixel"), "2-D longitude")
    for name in ("sensor_zenith", "sensor_azimuth", "solar_zenith", "solar_azimuth", "altitude",
                 "fwhm", "gain"):
        check(name in ds, "variable " + name)
    check(ds["altitude"].attrs["units"] == "m", "altitude in metres")
    check(ds["sensor_zenith"].attrs["standard_name"] == "sensor_zenith_angle", "zenith name")
    check("actual_range" in radiance.attrs and "valid_max" not in radiance.attrs,
          "observed radiance range as actual_range")
    at_860 = radiance.sel(wavelength=860, method="nearest")
    check(at_860.dims == ("scan", "pixel"), "radiance at a wavelength")
    nearest = int(np.argmin(np.abs(ds["wavelength"].values - 860)))
    check(np.array_equal(at_860.values, radiance.values[nearest], equal_nan=True),
          "selection by wavelength")
    # It plots on longitude and latitude in one call (a mesh where every
    # position is known, points where some are fill).
    if np.isfinite(ds["longitude"].values).all():
        drawn = at_860.plot.pcolormesh(x="longitude", y="latitude", add_colorbar=False)
    else:
        drawn = at_860.plot.scatter(x="longitude", y="latitude")
    check(drawn is not None, "plot on longitude and latitude")
    plt.close("all")
    for key in ("title", "keywords", "time_coverage_start", "time_coverage_end",
                "geospatial_lat_min", "geospatial_lon_max", "source", "geometry_road", "history",
                "libravel_version", "pixel_convention"):
        check(key in ds.attrs, "global attribute " + key)
    raw = xr.open_dataset(nc, mask_and_scale=False)

    # ENVI and NetCDF hold the same radiance and positions, bit for bit.
    envi = rdn.ReadAsArray()
    check(np.array_equal(envi.view(np.uint32), raw["radiance"].values.view(np.uint32)),
          "ENVI and NetCDF radiance differ")
    loc = gdal.Open(path + "_loc").ReadAsArray()
    check(np.array_equal(loc[0].view(np.uint64), raw["longitude"].values.view(np.uint64)),
          "ENVI and NetCDF longitude differ")
    check(np.array_equal(loc[1].view(np.uint64), raw["latitude"].values.view(np.uint64)),
          "ENVI and NetCDF latitude differ")

    # The VRT of the ENVI radiance carries the geolocation arrays: gdalwarp
    # places it, run from another folder.
    vrt = path + "_rdn.vrt"
    check(gdal.Open(vrt).GetMetadata("GEOLOCATION").get("X_BAND") == "1", "VRT geolocation")
    warped = os.path.join(work, "warped.tif")
    subprocess.run(["gdalwarp", "-q", "-geoloc", "-t_srs", "EPSG:4326", "-overwrite", vrt, warped],
                   check=True, cwd="/")
    w = gdal.Open(warped)
    west, step, _, north, _, _ = w.GetGeoTransform()
    valid = loc[0] != FILL
    check(abs(west - loc[0][valid].min()) < 3 * abs(step) and
          abs(north - loc[1][valid].max()) < 3 * abs(step), "warped extent")
    nc_warped = os.path.join(work, "warped_nc.tif")
    subprocess.run(["gdalwarp", "-q", "-geoloc", "-t_srs", "EPSG:4326", "-overwrite",
                    f'NETCDF:"{nc}":radiance', nc_warped], check=True)
    check(gdal.Open(nc_warped).RasterCount == bands, "netCDF radiance warped")

    if os.path.basename(given).startswith("ang"):
        # AVIRIS-NG: GDAL opens the flight line's own images too, and the
        # exported location and observation images hold their values.
        source = given[: -len("_img.hdr")]
        for suffix in ("_loc", "_obs"):
            own = gdal.Open(source + suffix).ReadAsArray()
            exported = gdal.Open(path + suffix).ReadAsArray()
            check(np.array_equal(own.view(np.uint64), exported.view(np.uint64)),
                  "exported " + suffix + " differs from the flight line's own")
        check(ds.attrs["gain_source"] == "none (calibrated radiance)", "gain source")

    # A sample: every pixel of two scans against the library's values as
    # ravel dump prints them (7 significant digits, fill values null).  On
    # the map-grid roads the export holds the pixel centre, half a pixel
    # diagonal from the library's corner; elsewhere the library's position.
    grid = "centres" in ds.attrs["pixel_convention"]
    for scan in (2, lines - 1):
        dump = json.loads(ravel("dump", given, "--scan", str(scan), "--format", "json").stdout)
        for row in dump["pixels"]:
            p = row["pixel"]
            if row["longitude"] is None:
                check(loc[0, scan, p] == FILL, "fill position")
            elif grid:
                k = np.pi / 180
                dx = (loc[0, scan, p] - row["longitude"]) * k * np.cos(row["latitude"] * k)
                dy = (loc[1, scan, p] - row["latitude"]) * k
                metres = 6371000 * np.hypot(dx, dy)
                check(0.3 < metres < 30, f"centre {metres} m from the corner")
            else:
                check(abs(loc[0, scan, p] - row["longitude"]) <= 1e-7, "longitude")
                check(abs(loc[1, scan, p] - row["latitude"]) <= 1e-7, "latitude")
            for b, value in enumerate(row["radiance"]):
                want = FILL if value is None else value
                got = float(envi[b, scan, p])
                check(abs(got - want) <= 1e-6 * abs(want), f"radiance {got} {want}")


def main():
    with tempfile.TemporaryDirectory() as work:
        lines_dir = os.path.join(work, "lines")
        ravel("synth", "aviris", lines_dir, "--lines", "12", "--samples", "9", "--bands", "6",
              "--nav")
        ravel("synth", "prism", lines_dir, "--lines", "10", "--samples", "8", "--bands", "7")
        ravel("synth", "aviris-ng", lines_dir, "--lines", "11", "--samples", "10", "--bands", "5")
        ravel("synth", "emit", lines_dir, "--lines", "10", "--samples", "9", "--bands", "6",
              "--midnight")
        ravel("synth", "aviris3", lines_dir, "--lines", "11", "--samples", "8", "--bands", "5")
        prism = [f for f in os.listdir(lines_dir) if f.startswith("prm") and f.endswith(".hdr")]
        ng = [f for f in os.listdir(lines_dir) if f.startswith("ang") and f.endswith("_img.hdr")]
        cases = [("f190925t01p00r07_preproc.txt", 12, 9, 6),
                 ("f190925t01p00r07_preproc_nav.txt", 12, 9, 6), (prism[0], 10, 8, 7),
                 (ng[0], 11, 10, 5)]
        # The L1B granules: EMIT across midnight and AVIRIS-3.
        for name in sorted(os.listdir(lines_dir)):
            if name.startswith("EMIT_L1B_RAD_"):
                cases.append((name, 10, 9, 6))
            elif name.endswith("_RDN.nc"):
                cases.append((name, 11, 8, 5))
        check(len(cases) == 6, "the two synthetic granules")
        for i, (name, lines, samples, bands) in enumerate(cases):
            folder = os.path.join(work, f"case{i}")
            os.makedirs(folder)
            check_line(os.path.join(lines_dir, name), lines, samples, bands, folder)

        # A dump on the standard output is a CSV file pandas reads.
        csv = ravel("dump", os.path.join(lines_dir, cases[0][0]), "--scan", "3").stdout
        table = pd.read_csv(io.StringIO(csv))
        check(table.shape == (9, 9 + 6), f"dump table {table.shape}")
        check(list(table.columns[:3]) == ["pixel", "longitude", "latitude"], "dump columns")
        check(table["pixel"].tolist() == list(range(9)), "dump pixels")
        # Fill values are missing values for pandas: the zero counts of the
        # fill scan, pixels 0 to 2.
        csv = ravel("dump", os.path.join(lines_dir, cases[0][0]), "--scan", "2").stdout
        table = pd.read_csv(io.StringIO(csv))
        check(table.iloc[:3, 9:].isna().all().all() and table.iloc[3:, 9:].notna().all().all(),
              "fill radiance as missing values")
    print("exports open in GDAL and xarray with the library's values")


main()
