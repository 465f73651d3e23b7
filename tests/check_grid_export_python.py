#!/usr/bin/python3
"""The export of an orthorectified AVIRIS-NG line as a user opens it: GDAL
places the NetCDF radiance on the same rotated UTM grid as the ENVI radiance
(the same geotransform and zone, the centres of the pixels where the file's
longitude and latitude say), and xarray opens the file with x and y as
coordinates of the variables that name the grid mapping.

check_grid_export_python.py <ravel>
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import xarray as xr
from osgeo import gdal, osr

gdal.UseExceptions()
RAVEL = sys.argv[1]
FIRST = 2
LAST = 9


def ravel(*args):
    done = subprocess.run([RAVEL, *args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"ravel {' '.join(args)}: status {done.returncode}\n{done.stderr}")
    return done


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def main():
    with tempfile.TemporaryDirectory() as work:
        line = os.path.join(work, "line")
        out = os.path.join(work, "out")
        ravel("synth", "aviris-ng", "--grid", "--lines", "12", "--samples", "10", "--bands", "3",
              line)
        header = [f for f in os.listdir(line) if f.endswith("_img.hdr")][0]
        ravel("export", "--scans", f"{FIRST}:{LAST}", os.path.join(line, header), out)
        stem = os.path.join(out, [f for f in os.listdir(out) if f.endswith("_rdn")][0][:-4])
        nc = stem + "_l1b.nc"

        envi = gdal.Open(stem + "_rdn")
        grid = gdal.Open(f'NETCDF:"{nc}":radiance')
        envi_gt = envi.GetGeoTransform()
        nc_gt = grid.GetGeoTransform(can_return_null=True)
        check(nc_gt is not None, "GDAL finds no geotransform in the NetCDF radiance")
        check(np.allclose(nc_gt, envi_gt, rtol=0, atol=1e-6),
              f"geotransforms differ: NetCDF {nc_gt}, ENVI {envi_gt}")
        check(abs(nc_gt[2]) > 0 and abs(nc_gt[4]) > 0, f"the grid is not rotated: {nc_gt}")
        srs = grid.GetSpatialRef()
        check(srs is not None and srs.IsProjected(), "no projected reference system")
        check(srs.IsSame(envi.GetSpatialRef()), "the NetCDF and ENVI reference systems differ")
        check((grid.RasterXSize, grid.RasterYSize) == (envi.RasterXSize, envi.RasterYSize),
              "raster sizes differ")

        # The pixel centres where GDAL puts them against the file's own positions.
        data = xr.open_dataset(nc, engine="netcdf4")
        lon = data["longitude"].values
        lat = data["latitude"].values
        geographic = osr.SpatialReference()
        geographic.ImportFromEPSG(4326)
        geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        to_geo = osr.CoordinateTransformation(srs, geographic)
        worst = 0.0
        for j in range(grid.RasterYSize):
            for i in range(grid.RasterXSize):
                u, v = i + 0.5, j + 0.5
                x = nc_gt[0] + u * nc_gt[1] + v * nc_gt[2]
                y = nc_gt[3] + u * nc_gt[4] + v * nc_gt[5]
                g_lon, g_lat, _ = to_geo.TransformPoint(x, y)
                worst = max(worst, abs(g_lon - lon[j, i]), abs(g_lat - lat[j, i]))
                check(np.isclose(data["x"].values[j, i], x, rtol=0, atol=1e-6), f"x at {i}, {j}")
                check(np.isclose(data["y"].values[j, i], y, rtol=0, atol=1e-6), f"y at {i}, {j}")
        check(worst < 1e-7, f"GDAL's pixel centres lie {worst} degrees from the file's")

        # The rows as GDAL reads them are the file's rows, not turned over.
        # (xarray masks the fill value, GDAL hands it over.)
        band = grid.GetRasterBand(1).ReadAsArray()
        band = np.where(band == -9999.0, np.nan, band)
        first = data["radiance"].isel(wavelength=0).values
        check(not np.isnan(first).all(), "the radiance is fill everywhere")
        check(np.array_equal(band, first, equal_nan=True), "GDAL reads the rows in another order")

        radiance = data["radiance"]
        check(radiance.attrs.get("grid_mapping") == "transverse_mercator",
              "radiance names no grid mapping")
        check("x" in radiance.coords and "y" in radiance.coords, "x and y are not coordinates")
        mapping = data["transverse_mercator"].attrs
        check(mapping.get("grid_mapping_name") == "transverse_mercator", "grid mapping name")
        check(osr.SpatialReference(wkt=mapping["spatial_ref"]).IsSame(srs),
              "spatial_ref is not GDAL's reference system")
        data.close()
    print("grid export opens in GDAL and xarray on its map grid")


if __name__ == "__main__":
    main()
