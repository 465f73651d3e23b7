"""The variables of a flight line's flat NetCDF export, as stored: their
dimensions, dtypes, attributes and the values of each scan.

variables(line, make_array) describes them for the xarray engine, with a
lazy array (make_array(name, shape, dtype, scan_axis)) for each variable
along the scans; scan_values(name, block) gives the stored values of a
variable for a Block of scans, the scan axis where the variable has it.
"""

import numpy as np

from . import __version__

#: The one fill value of the export.
FILL = -9999.0
#: The radiance the readers store for a raw value of 0 or below.
RADIANCE_FILL = -32767.0

SCANS, PIXELS, BANDS = "number_of_scans", "pixels_per_line", "wavelength"

_ANGLES = {
    "sensor_zenith": ("sensor_zenith", "sensor_zenith_angle", "sensor zenith angle"),
    "sensor_azimuth": ("sensor_azimuth", "sensor_azimuth_angle", "sensor azimuth angle"),
    "solar_zenith": ("solar_zenith", "solar_zenith_angle", "solar zenith angle"),
    "solar_azimuth": ("solar_azimuth", "solar_azimuth_angle", "solar azimuth angle"),
}


def _positions(values):
    values = np.array(values, dtype=np.float64)
    bad = ~np.isfinite(values) | (values <= -999.0)
    values[bad] = FILL
    return values


def _angles(values):
    values = np.array(values, dtype=np.float32)
    values[~np.isfinite(values) | (values <= np.float32(FILL))] = np.float32(FILL)
    return values


def scan_values(name, block):
    """The stored values of variable name for the scans of block."""
    if name == "time":
        return np.asarray(block.epoch_seconds, dtype=np.float64)
    if name == "altitude":
        return np.asarray(block.altitude, dtype=np.float64)
    if name == "longitude":
        return _positions(block.lon)
    if name == "latitude":
        return _positions(block.lat)
    if name in _ANGLES:
        return _angles(getattr(block, _ANGLES[name][0]))
    if name == "radiance":
        values = np.transpose(block.radiance, (1, 0, 2)).copy()
        values[(values == np.float32(RADIANCE_FILL)) | ~np.isfinite(values)] = np.float32(FILL)
        return values
    raise KeyError(name)


def variables(line, make_array):
    """(variables, attributes, dimensions) of the export of line: each
    variable as (dims, data, attrs, encoding)."""
    nscan, npix, nbands = line.nscan, line.npix, line.nbands
    dims = {SCANS: nscan, PIXELS: npix, BANDS: nbands}
    chunk = {SCANS: min(nscan, 16)}

    def along(name, var_dims, dtype, attrs):
        shape = tuple(dims[d] for d in var_dims)
        return (var_dims, make_array(name, shape, dtype, var_dims.index(SCANS)), attrs,
                {"preferred_chunks": chunk})

    variables = {
        "wavelength": ((BANDS,), np.asarray(line.wavelength, dtype=np.float64),
                       {"units": "nm", "standard_name": "radiation_wavelength",
                        "long_name": "band centre wavelength"}, {}),
        "fwhm": ((BANDS,), np.asarray(line.fwhm, dtype=np.float64),
                 {"units": "nm", "long_name": "band full width at half maximum"}, {}),
        "time": along("time", (SCANS,), np.float64,
                      {"units": "seconds since 1970-01-01T00:00:00Z", "standard_name": "time",
                       "long_name": "scan time"}),
        "altitude": along("altitude", (SCANS,), np.float64,
                          {"units": "m", "long_name": "aircraft altitude"}),
        "longitude": along("longitude", (SCANS, PIXELS), np.float64,
                           {"units": "degrees_east", "standard_name": "longitude",
                            "_FillValue": FILL}),
        "latitude": along("latitude", (SCANS, PIXELS), np.float64,
                          {"units": "degrees_north", "standard_name": "latitude",
                           "_FillValue": FILL}),
    }
    for name, (_, standard, long_name) in _ANGLES.items():
        variables[name] = along(name, (SCANS, PIXELS), np.float32,
                                {"units": "degrees", "standard_name": standard,
                                 "long_name": long_name, "_FillValue": np.float32(FILL),
                                 "coordinates": "time longitude latitude"})
    variables["radiance"] = along("radiance", (BANDS, SCANS, PIXELS), np.float32,
                                  {"units": "uW cm-2 sr-1 nm-1",
                                   "long_name": "at-sensor radiance",
                                   "_FillValue": np.float32(FILL),
                                   "coordinates": "time longitude latitude"})
    attrs = {
        "Conventions": "CF-1.10, ACDD-1.3",
        "instrument": line.kind,
        "geometry": line.geometry,
        "source": line.path,
        "libravel_version": __version__,
    }
    return variables, attrs, dims
