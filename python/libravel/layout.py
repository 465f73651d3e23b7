"""The variables of a flight line's flat CF NetCDF export, as the export
stores them, for the xarray engine.

The layout is the tool's own (tools/cf_layout.h, the NetCDF writer's):

  dimensions  wavelength (bands), scan (scans), pixel (pixels per scan)
  wavelength, fwhm, gain (wavelength) float64, no fill
  time, altitude (scan) float64
  longitude, latitude (scan, pixel) float64, pixel centres on the map-grid
    roads, the reader's positions elsewhere
  sensor_zenith, sensor_azimuth, solar_zenith, solar_azimuth (scan, pixel) float32
  AVIRIS-NG in sensor geometry and the granules: elevation, path_length,
    solar_phase, slope, aspect, cosine_i (scan, pixel) float64, from their
    own images or granules
  radiance (wavelength, scan, pixel) float32
  AVIRIS-NG on a map grid: x, y (scan, pixel) float64, map coordinates of
    the pixel centres, and transverse_mercator, a scalar int32 that holds
    the grid mapping in its attributes (never written, so netCDF's default
    fill)

Every variable along scan has _FillValue -9999 of its own type.  The
attributes that need every scan (each variable's actual_range,
time_coverage_start/_end, geospatial_lat/lon_min/max) are there when the
flight line is read whole for them (variables(..., summary=True)).
"""

import numpy as np

from . import _libravel

#: The one fill value of the export.
FILL = -9999.0

#: netCDF's default fill of an int: the value of the export's grid-mapping
#: variable, whose value is never written.
NC_FILL_INT = -2147483647


class ExportLine:
    """A flight line read through the export's layout, with a reader state
    of its own (see FlightLine for the locks).  read(names, start, stop)
    gives the stored values of variables along the scans, scan axis where
    each has it, in one call that releases the interpreter lock."""

    def __init__(self, path):
        self.path = path
        self._line = _libravel._ExportLine(path)

    @property
    def nscan(self):
        """Scans of the flight line."""
        return self._line.nscan

    @property
    def scan_reads(self):
        """How many scans the reader has read for this line."""
        return self._line.scan_reads

    def read(self, names, start, stop):
        """Dict of name -> stored values of scans start to stop."""
        return self._line.read(list(names), start, stop)

    def close(self):
        """Releases the reader's record."""
        self._line.close()


def variables(line, make_array, summary=False):
    """(variables, attributes, dimensions) of the export of line (an
    ExportLine): each variable as (dims, data, attrs, encoding), a lazy
    array (make_array(name, shape, dtype, scan_axis)) for each variable
    along the scans."""
    described = line._line.variables()
    attrs = dict(line._line.globals())
    for attribute in ("date_created", "history"):
        # The time and command of a making: the engine makes no file.
        attrs.pop(attribute, None)
    actual, closing = line._line.summary() if summary else ({}, {})
    attrs.update(closing)
    sizes = {"wavelength": line._line.nbands, "scan": line.nscan, "pixel": line._line.npix}
    chunk = {"scan": line._line.chunk_scans}
    result = {}
    for v in described:
        dims = tuple(v["dims"])
        dtype = np.dtype(v["dtype"])
        var_attrs = dict(v["attrs"])
        if v["fill"]:
            var_attrs["_FillValue"] = dtype.type(FILL)
        if v["name"] in actual:
            var_attrs["actual_range"] = actual[v["name"]]
        if "scan" not in dims:
            result[v["name"]] = (dims, np.asarray(v["values"], dtype=dtype), var_attrs, {})
            continue
        shape = tuple(sizes[d] for d in dims)
        result[v["name"]] = (dims, make_array(v["name"], shape, dtype, dims.index("scan")),
                             var_attrs, {"preferred_chunks": chunk})
    mapping = line._line.grid_mapping()
    if mapping is not None:
        name, mapping_attrs = mapping
        result[name] = ((), np.array(NC_FILL_INT, dtype=np.int32), dict(mapping_attrs), {})
    return result, attrs, sizes

