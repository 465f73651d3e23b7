"""The variables of a flight line's flat CF NetCDF export, as the export
stores them: dimensions, dtypes, attributes and the values of each scan.

This is the layout of the tool's NetCDF writer (tools/cf_layout.h), for the
xarray engine:

  dimensions  wavelength (bands), scan (scans), pixel (pixels per scan)
  wavelength, fwhm, gain (wavelength) float64, no fill
  time, altitude (scan) float64
  longitude, latitude (scan, pixel) float64
  sensor_zenith, sensor_azimuth, solar_zenith, solar_azimuth (scan, pixel) float32
  AVIRIS-NG: elevation, path_length, solar_phase, slope, aspect, cosine_i
    (scan, pixel) float64, from its own images
  radiance (wavelength, scan, pixel) float32

Every variable along scan has _FillValue -9999 of its own type; the
summary attributes that need every scan (each variable's actual_range,
time_coverage_start/_end, geospatial_lat/lon_min/max) are there when the
flight line was read whole for them (variables(..., summary=True)).

variables(line, make_array, summary) describes the dataset, with a lazy
array (make_array(name, shape, dtype, scan_axis)) for each variable along
the scans; scan_values(name, block) gives the stored values of a variable
for a Block of scans, scan axis where the variable has it.
"""

import numpy as np

from . import _libravel

#: The one fill value of the export.
FILL = -9999.0
#: The radiance the readers store for a raw value of 0 or below.
RADIANCE_FILL = np.float32(-32767.0)

BANDS, SCANS, PIXELS = "wavelength", "scan", "pixel"
COORDINATES = "time longitude latitude"
RADIANCE_UNIT = "uW cm-2 sr-1 nm-1"

ANGLES = [
    ("sensor_zenith", "sensor_zenith_angle", "sensor zenith angle at the ground point"),
    ("sensor_azimuth", "sensor_azimuth_angle", "sensor azimuth angle, clockwise from true north"),
    ("solar_zenith", "solar_zenith_angle", "solar zenith angle at the ground point"),
    ("solar_azimuth", "solar_azimuth_angle", "solar azimuth angle, clockwise from true north"),
]

# name, long_name, units of the AVIRIS-NG bands of its own images, in the
# order of Block.own_geometry.
OWN_GEOMETRY = [
    ("elevation", "ground elevation of the pixel, from the location image", "m"),
    ("path_length", "distance from the ground point to the sensor, from the observation image",
     "m"),
    ("solar_phase", "angle between the directions to the sensor and to the sun", "degrees"),
    ("slope", "slope of the ground", "degrees"),
    ("aspect", "aspect of the ground, clockwise from true north", "degrees"),
    ("cosine_i", "cosine of the solar incidence angle on the ground", "1"),
]


def _positions(values):
    values = np.array(values, dtype=np.float64)
    values[~np.isfinite(values) | (values <= -999.0)] = FILL
    return values


def _angles(values):
    values = np.array(values, dtype=np.float32)
    values[~np.isfinite(values) | (values <= np.float32(FILL))] = np.float32(FILL)
    return values


def scan_values(name, block):
    """The stored values of variable name for the scans of block."""
    if name == "time":
        values = np.array(block.epoch_seconds, dtype=np.float64)
        values[~np.isfinite(values)] = FILL
        return values
    if name == "altitude":
        values = np.array(block.altitude, dtype=np.float64)
        values[~np.isfinite(values) | (values <= FILL)] = FILL
        return values
    if name == "longitude":
        return _positions(block.lon)
    if name == "latitude":
        return _positions(block.lat)
    for angle, _, _ in ANGLES:
        if name == angle:
            return _angles(getattr(block, name))
    for i, (own, _, _) in enumerate(OWN_GEOMETRY):
        if name == own:
            return np.ascontiguousarray(block.own_geometry[:, i, :])
    if name == "radiance":
        values = np.transpose(block.radiance, (1, 0, 2)).copy()
        values[(values == RADIANCE_FILL) | ~np.isfinite(values)] = np.float32(FILL)
        return values
    raise KeyError(name)


def source_files(line):
    """The source files of the flight line, as the export names them."""
    files = line.files
    names = [files["given"]]
    for key in ("hdr", "img", "nav", "gain"):
        if files[key] and files[key] != files["given"]:
            names.append(files[key])
    return ", ".join(names)


def _summary(line, names, dtypes, block_scans=64):
    """actual_range of each variable along scan, and the closing global
    attributes, from one read of every scan."""
    lows = {n: None for n in names}
    highs = {n: None for n in names}
    for start in range(0, line.nscan, block_scans):
        block = line.read_block(start, start + block_scans)
        for name in names:
            values = scan_values(name, block)
            kept = values[values != values.dtype.type(FILL)]
            kept = kept[np.isfinite(kept)]
            if kept.size:
                low, high = kept.min(), kept.max()
                lows[name] = low if lows[name] is None else min(lows[name], low)
                highs[name] = high if highs[name] is None else max(highs[name], high)
    ranges = {n: np.array([lows[n], highs[n]], dtype=dtypes[n])
              for n in names if lows[n] is not None}
    first, last = line.read(0), line.read(line.nscan - 1)
    closing = {
        "time_coverage_start": _libravel.iso_time(first.epoch_seconds),
        "time_coverage_end": _libravel.iso_time(last.epoch_seconds),
    }
    for axis, name in (("lat", "latitude"), ("lon", "longitude")):
        if name in ranges:
            closing[f"geospatial_{axis}_min"] = np.float64(ranges[name][0])
            closing[f"geospatial_{axis}_max"] = np.float64(ranges[name][1])
    return ranges, closing


def variables(line, make_array, summary=False):
    """(variables, attributes, dimensions) of the export of line: each
    variable as (dims, data, attrs, encoding)."""
    from . import __version__

    nscan, npix, nbands = line.nscan, line.npix, line.nbands
    dims = {BANDS: nbands, SCANS: nscan, PIXELS: npix}
    own = line.kind == "aviris-ng"
    scan_bytes = nbands * npix * 4
    chunk = {SCANS: max(1, min(nscan, 16 if scan_bytes > (1 << 20) else 32))}
    on_grid = line.geometry in ("companion files", "map grid and computed angles")
    where = "centre" if on_grid else "position"
    f4, f8 = np.float32, np.float64

    def along(name, var_dims, dtype, attrs):
        shape = tuple(dims[d] for d in var_dims)
        attrs = dict(attrs, _FillValue=dtype(FILL))
        return (var_dims, make_array(name, shape, dtype, var_dims.index(SCANS)), attrs,
                {"preferred_chunks": chunk})

    gain_comment = ("1: the image is stored as calibrated radiance, read without gains" if own
                    else "radiance = raw value / gain; the gains from the " + line.gain_source)
    result = {
        "wavelength": ((BANDS,), np.asarray(line.wavelength, dtype=f8),
                       {"long_name": "band centre wavelength", "units": "nm",
                        "standard_name": "radiation_wavelength"}, {}),
        "fwhm": ((BANDS,), np.asarray(line.fwhm, dtype=f8),
                 {"long_name": "full width at half maximum of the band", "units": "nm"}, {}),
        "gain": ((BANDS,), np.asarray(line.gain, dtype=f8),
                 {"long_name": "divisor of the band's raw values", "units": "1",
                  "comment": gain_comment}, {}),
        "time": along("time", (SCANS,), f8,
                      {"long_name": "time of the scan line",
                       "units": "seconds since 1970-01-01T00:00:00Z", "standard_name": "time",
                       "calendar": "standard"}),
        "altitude": along("altitude", (SCANS,), f8,
                          {"long_name": "aircraft altitude above the WGS84 ellipsoid",
                           "units": "m", "standard_name": "height_above_reference_ellipsoid"}),
        "longitude": along("longitude", (SCANS, PIXELS), f8,
                           {"long_name": f"longitude of the pixel {where}",
                            "units": "degrees_east", "standard_name": "longitude",
                            "valid_min": f8(-180.0), "valid_max": f8(360.0),
                            "comment": line.positions}),
        "latitude": along("latitude", (SCANS, PIXELS), f8,
                          {"long_name": f"latitude of the pixel {where}",
                           "units": "degrees_north", "standard_name": "latitude",
                           "valid_min": f8(-90.0), "valid_max": f8(90.0),
                           "comment": line.positions}),
    }
    for a, (name, standard, long_name) in enumerate(ANGLES):
        result[name] = along(name, (SCANS, PIXELS), f4,
                             {"long_name": long_name, "units": "degrees",
                              "standard_name": standard,
                              "valid_min": f4(0.0 if a % 2 == 0 else -180.0),
                              "valid_max": f4(180.0 if a % 2 == 0 else 360.0),
                              "coordinates": COORDINATES})
    if own:
        for name, long_name, units in OWN_GEOMETRY:
            result[name] = along(name, (SCANS, PIXELS), f8,
                                 {"long_name": long_name, "units": units,
                                  "coordinates": COORDINATES})
    radiance = {"long_name": "at-sensor spectral radiance", "units": RADIANCE_UNIT,
                "coordinates": COORDINATES}
    if not own:
        radiance["valid_min"] = f4(0.0)
    result["radiance"] = along("radiance", (BANDS, SCANS, PIXELS), f4, radiance)

    instrument = line.instrument
    attrs = {
        "title": f"{instrument} L1B at-sensor radiance and geolocation",
        "Conventions": "CF-1.10, ACDD-1.3",
        "summary": "At-sensor spectral radiance of every band and the geolocation and viewing "
                   "geometry of every pixel of an airborne imaging-spectrometer flight line, as "
                   "libravel reads them.",
        "keywords": "imaging spectroscopy, hyperspectral, at-sensor radiance, airborne, "
                    f"{instrument}, L1B, geolocation",
        "instrument": instrument,
        "platform": "aircraft",
        "processing_level": "L1B",
        "source": source_files(line),
        "geometry_road": line.geometry,
        "gain_source": line.gain_source,
        "pixel_convention": line.positions,
        "first_scan": "0",
        "libravel_version": __version__,
    }
    if summary:
        names = [n for n, v in result.items() if SCANS in v[0]]
        ranges, closing = _summary(line, names, {n: result[n][2]["_FillValue"].dtype
                                                 for n in names})
        for name, values in ranges.items():
            result[name][2]["actual_range"] = values
        attrs.update(closing)
    return result, attrs, dims
