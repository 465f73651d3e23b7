#!/usr/bin/env python3
"""Opens a radiance granule and its observation granule in xarray (with
both the netCDF4 and the h5netcdf engine) and compares what xarray sees with
what the granule reader handed over for every scan, written by the test as
raw arrays into DIR.

check_granule_xarray.py emit|aviris3 RDN.nc OBS.nc DIR
"""
import datetime
import sys

import numpy as np
import xarray as xr

FILL = -9999.0
FILL_LT = -32767.0


def main():
    kind, rdn, obs, folder = sys.argv[1:5]
    lon = np.fromfile(folder + "/lon.f64", dtype=np.float64)
    lat = np.fromfile(folder + "/lat.f64", dtype=np.float64)
    times = np.fromfile(folder + "/time.f64", dtype=np.float64)
    angles = np.fromfile(folder + "/angles.f32", dtype=np.float32)
    radiance = np.fromfile(folder + "/radiance.f32", dtype=np.float32)
    problems = []

    def same(what, seen, handed):
        seen = np.asarray(seen).ravel()
        if seen.shape != handed.shape or not np.array_equal(seen, handed):
            problems.append(what)

    engines = ["netcdf4"]
    try:
        import h5netcdf  # noqa: F401
        engines.append("h5netcdf")
    except ImportError:
        print("h5netcdf is not installed: xarray is checked with its netCDF4 engine only")
    for engine in engines:
        def open_(path, group=None, mask=False):
            return xr.open_dataset(path, group=group, engine=engine, mask_and_scale=mask,
                                   decode_times=False, decode_timedelta=False)

        if kind == "emit":
            root = open_(rdn)
            location = open_(rdn, "location")
            observation = open_(obs)
            rad = root["radiance"].values.transpose(0, 2, 1)  # scan, band, pixel
            masked = open_(rdn, mask=True)["radiance"].values.transpose(0, 2, 1)
            values = observation["obs"].values  # scan, pixel, quantity
            quantities = values.transpose(0, 2, 1)[:, [1, 2, 3, 4], :]
            utc = values[:, :, 9].astype(np.float64)
            seen_lon, seen_lat = location["lon"].values, location["lat"].values
        else:
            root = open_(rdn)
            group = open_(rdn, "radiance")
            observation = open_(obs, "observation_parameters")
            rad = group["radiance"].values.transpose(1, 0, 2)
            masked = open_(rdn, "radiance", mask=True)["radiance"].values.transpose(1, 0, 2)
            names = ["to_sensor_azimuth", "to_sensor_zenith", "to_sun_azimuth", "to_sun_zenith"]
            quantities = np.stack([observation[n].values for n in names], axis=1)
            utc = observation["utc_time"].values.astype(np.float64)
            seen_lon, seen_lat = root["lon"].values, root["lat"].values
        same(engine + " lon", seen_lon, lon)
        same(engine + " lat", seen_lat, lat)
        same(engine + " angles", quantities.astype(np.float32), angles)
        same(engine + " radiance", np.where(rad == FILL, FILL_LT, rad).astype(np.float32),
             radiance)
        same(engine + " radiance masked by xarray", np.isnan(masked), radiance == FILL_LT)

        start = datetime.datetime.strptime(root.attrs["time_coverage_start"],
                                           "%Y-%m-%dT%H:%M:%S%z").timestamp()
        midnight = np.floor(start / 86400.0) * 86400.0
        expected = midnight + utc * 3600.0
        expected = np.where(expected - start > 43200.0, expected - 86400.0, expected)
        expected = np.where(start - expected > 43200.0, expected + 86400.0, expected)
        expected = np.where(utc == FILL, FILL, expected)
        same(engine + " pixel times", expected, times)

    if problems:
        print("xarray sees other values: " + ", ".join(problems))
        return 1
    print("xarray sees the values the reader handed over (%s, %d values)" %
          (kind, radiance.size + lon.size * 7))
    return 0


if __name__ == "__main__":
    sys.exit(main())
