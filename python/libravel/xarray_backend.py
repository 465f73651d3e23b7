"""The xarray engine "ravel": a flight line opened as the Dataset of its
NetCDF export, read lazily scan by scan.

    import xarray as xr
    ds = xr.open_dataset("prm20191002t201438_rdn_ort.hdr", engine="ravel")
    ds.radiance.sel(wavelength=860, method="nearest")          # reads nothing yet
    ds = xr.open_dataset(path, engine="ravel", chunks={"scan": 64})  # Dask

The variables, dimensions, attributes and stored values are those of the
flight line's NetCDF export (``ravel export``), from the tool's own layout
(libravel.layout): every variable is handed to xarray as stored, with its
_FillValue and units, and decoded by xarray exactly as the file is
(mask_and_scale=False gives the stored values).  Positions are pixel
centres on the map-grid roads, as the export writes them.  The open reads
no scan (xarray's time decoding looks at the first and the last); the
attributes the export adds once it has read every scan (actual_range, the
time and space coverage) come with summary=True, which reads every scan
once at the open.  The variables along the scans are ScanArrays: a read of
scans a to b reads those scans only, through one ExportLine per flight line
and process (thread-safe; a ScanArray pickles as its path and variable, so
Dask's distributed workers open the line themselves).
"""

import os
import threading

import numpy as np
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.backends.common import AbstractDataStore
from xarray.backends.store import StoreBackendEntrypoint
from xarray.core import indexing
from xarray.core.utils import FrozenDict
from xarray.core.variable import Variable

from . import layout

#: The most readers of one flight line that one process opens at once, so
#: that Dask's threads read its chunks in parallel (each reader has its own
#: reader state and PROJ context).
MAX_READERS = 4

_lines = {}  # path -> (every reader, the idle ones)
_lines_lock = threading.Lock()


def flight_line(path):
    """The first layout.ExportLine of path that this process's ScanArrays
    share (opened at the first use)."""
    with _lines_lock:
        if path not in _lines:
            line = layout.ExportLine(path)
            _lines[path] = ([line], [line])
        return _lines[path][0][0]


class _Reader:
    """An idle reader of path for the time of one read: a new one when
    every reader is busy and fewer than MAX_READERS are open, else the
    first one (whose lock makes the read wait its turn)."""

    def __init__(self, path):
        first = flight_line(path)
        with _lines_lock:
            every, idle = _lines[path]
            if idle:
                self.line = idle.pop()
            elif len(every) < MAX_READERS:
                # Opened while the others wait (under _lines_lock).
                self.line = layout.ExportLine(path)
                every.append(self.line)
            else:
                self.line = first
        self.idle = idle

    def __enter__(self):
        return self.line

    def __exit__(self, *exc):
        with _lines_lock:
            if self.line not in self.idle:
                self.idle.append(self.line)
        return False


def scan_reads(path):
    """How many scans this process's readers of path have read."""
    with _lines_lock:
        return sum(line.scan_reads for line in _lines.get(path, ([], []))[0])


def forget(path=None):
    """Closes this process's readers of path (of every path when None)."""
    with _lines_lock:
        paths = list(_lines) if path is None else [path]
        for p in paths:
            every, _ = _lines.pop(p, ([], []))
            for line in every:
                line.close()


class ScanArray(BackendArray):
    """One variable along the scans of a flight line, read on demand.

    Indexing (BASIC or OUTER) reads only the scans it selects, in one
    read_block.  Thread-safe; pickled as (path, variable name, shape,
    dtype), so that a worker process reopens the flight line.
    """

    def __init__(self, path, name, shape, dtype, scan_axis):
        self.path = path
        self.name = name
        self.shape = tuple(shape)
        self.dtype = np.dtype(dtype)
        self.scan_axis = scan_axis

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.OUTER, self._raw_indexing_method)

    def _raw_indexing_method(self, key):
        key = tuple(key) + (slice(None),) * (len(self.shape) - len(key))
        nscan = self.shape[self.scan_axis]
        along = key[self.scan_axis]
        single = isinstance(along, (int, np.integer))
        if isinstance(along, slice):
            scans = np.arange(nscan)[along]
        else:
            scans = np.atleast_1d(np.asarray(along, dtype=np.int64))
            scans = np.where(scans < 0, scans + nscan, scans)
        first = int(scans.min()) if scans.size else 0
        stop = int(scans.max()) + 1 if scans.size else 0
        with _Reader(self.path) as line:
            values = line.read([self.name], first, stop)[self.name]
        picked = list(key)
        picked[self.scan_axis] = int(scans[0]) - first if single else scans - first
        # OUTER indexing: each axis on its own; an integer drops its axis.
        out = values
        axis = 0
        for k in picked:
            if isinstance(k, (int, np.integer)):
                out = np.take(out, k, axis=axis)
            else:
                out = out[(slice(None),) * axis + (k,)]
                axis += 1
        return np.ascontiguousarray(out)


class _Store(AbstractDataStore):
    """The export's variables of one flight line, as stored."""

    def __init__(self, path, summary=False):
        self.path = path
        line = flight_line(path)
        self._variables, self._attrs, self._dims = layout.variables(line, self._array, summary)

    def _array(self, name, shape, dtype, scan_axis):
        return indexing.LazilyIndexedArray(ScanArray(self.path, name, shape, dtype, scan_axis))

    def get_variables(self):
        return FrozenDict((name, Variable(dims, data, attrs, encoding))
                          for name, (dims, data, attrs, encoding) in self._variables.items())

    def get_attrs(self):
        return FrozenDict(self._attrs)

    def get_dimensions(self):
        return FrozenDict(self._dims)

    def get_encoding(self):
        return {}

    def close(self):
        pass


class RavelBackendEntrypoint(BackendEntrypoint):
    """xr.open_dataset(path, engine="ravel"): the flight line at path (what
    libravel.open takes) as the Dataset of its NetCDF export."""

    description = ("Flight lines of AVIRIS, PRISM and AVIRIS-NG and the EMIT and AVIRIS-3 "
                   "granules read through libravel")
    open_dataset_parameters = ("filename_or_obj", "mask_and_scale", "decode_times",
                               "concat_characters", "decode_coords", "drop_variables",
                               "use_cftime", "decode_timedelta", "summary")

    def open_dataset(self, filename_or_obj, *, mask_and_scale=True, decode_times=True,
                     concat_characters=True, decode_coords=True, drop_variables=None,
                     use_cftime=None, decode_timedelta=None, summary=False):
        """Opens the flight line lazily; the decoding options are xarray's.

        summary=True also reads every scan once, at the open, for the
        attributes the export writes once it has seen every scan: each
        variable's actual_range, time_coverage_start/_end and
        geospatial_lat/lon_min/max.  Without it, the open reads no scan
        (xarray's time decoding then looks at the first and the last).
        """
        path = os.fspath(filename_or_obj)
        store = _Store(path, summary)
        return StoreBackendEntrypoint().open_dataset(
            store, mask_and_scale=mask_and_scale, decode_times=decode_times,
            concat_characters=concat_characters, decode_coords=decode_coords,
            drop_variables=drop_variables, use_cftime=use_cftime,
            decode_timedelta=decode_timedelta)

    def guess_can_open(self, filename_or_obj):
        """True for names that look like the headers libravel opens."""
        try:
            name = os.path.basename(os.fspath(filename_or_obj))
        except TypeError:
            return False
        return name.endswith(".hdr") and name[:1] in ("f", "p", "a") or "preproc" in name
