"""The flight-line API of libravel: open, read scan by scan, close."""

import operator

import numpy as np

from . import _libravel

Error = _libravel.Error

_POSITIONS = {
    "aviris": "pixel corners, as the map grid gives them (companion road) or the "
    "navigation geolocation of each pixel (navigation road)",
    "prism": "pixel corners, as the map grid gives them",
    "aviris-ng": "the location image's value of each pixel (on a map grid: the centre of "
    "each grid pixel)",
    "emit": "the radiance granule's lon and lat of each pixel",
    "aviris-3": "the radiance granule's lon and lat of each pixel",
}


def _datetime64(seconds):
    """Epoch seconds (float64) as numpy.datetime64[ns], truncated to the
    nanosecond as xarray decodes "seconds since 1970-01-01" values."""
    seconds = np.asarray(seconds, dtype=np.float64)
    return (seconds * 1e9).astype(np.int64).astype("datetime64[ns]")


class Scan:
    """One scan line of a flight line, copied out of the reader's record.

    Attributes (every value as the C record holds it, fill values included:
    AVIRIS -999 for a position PROJ could not give, -9999 for a missing
    angle, -32767 for a radiance fill; PRISM -9999 for a position; AVIRIS-NG
    and the granules -9999 for what their images or granules mark as fill,
    -32767 for a radiance fill):

    index
        The scan's number in the flight line, from 0.
    time
        numpy.datetime64[ns], UTC: the record's epoch seconds truncated to
        the nanosecond.
    epoch_seconds
        The record's time itself, float seconds since 1970-01-01T00:00:00Z.
    altitude
        Aircraft altitude in metres (PRISM: the header's, converted from
        the record's kilometres).
    lon, lat
        numpy.float64 arrays of npix degrees (WGS84).  Which point of the
        pixel they are depends on the reader: see FlightLine.positions.
    sensor_zenith, sensor_azimuth, solar_zenith, solar_azimuth
        numpy.float32 arrays of npix degrees.
    radiance
        numpy.float32 array of shape (nbands, npix), whatever the order of
        the C record, in uW cm-2 sr-1 nm-1.
    """

    __slots__ = (
        "index",
        "time",
        "epoch_seconds",
        "altitude",
        "lon",
        "lat",
        "sensor_zenith",
        "sensor_azimuth",
        "solar_zenith",
        "solar_azimuth",
        "radiance",
    )

    def __init__(self, index, values):
        self.index = index
        self.epoch_seconds = float(values["time"])
        self.time = _datetime64(self.epoch_seconds)[()]
        self.altitude = float(values["altitude"])
        self.lon = values["lon"]
        self.lat = values["lat"]
        self.sensor_zenith = values["sensor_zenith"]
        self.sensor_azimuth = values["sensor_azimuth"]
        self.solar_zenith = values["solar_zenith"]
        self.solar_azimuth = values["solar_azimuth"]
        self.radiance = values["radiance"]

    def __repr__(self):
        return f"<libravel.Scan {self.index} at {self.time}>"


class Block:
    """Scans start to stop of a flight line, read in one call.

    The same attributes as Scan, each stacked along a first axis of scans:
    index (numpy int64 scan numbers), time (datetime64[ns]), epoch_seconds
    and altitude (float64), lon and lat (float64, scans x npix), the four
    angles (float32, scans x npix) and radiance (float32, scans x nbands x
    npix).
    """

    __slots__ = Scan.__slots__ + ("own_geometry",)

    def __init__(self, start, stop, values):
        #: AVIRIS-NG: its own location and observation bands beside the
        #: angles (elevation, path_length, solar_phase, slope, aspect,
        #: cosine_i), float64, scans x 6 x npix, -9999 where the image
        #: holds its "data ignore value"; None for the other readers.
        self.own_geometry = values.get("own")
        self.index = np.arange(start, stop, dtype=np.int64)
        self.epoch_seconds = values["time"]
        self.time = _datetime64(self.epoch_seconds)
        self.altitude = values["altitude"]
        self.lon = values["lon"]
        self.lat = values["lat"]
        self.sensor_zenith = values["sensor_zenith"]
        self.sensor_azimuth = values["sensor_azimuth"]
        self.solar_zenith = values["solar_zenith"]
        self.solar_azimuth = values["solar_azimuth"]
        self.radiance = values["radiance"]

    def __len__(self):
        return len(self.index)

    def __repr__(self):
        return f"<libravel.Block of {len(self)} scans>"


class FlightLine:
    """One flight line open through libravel, with a reader state of its own.

    Made by libravel.open(path).  A context manager: ``with
    libravel.open(path) as line: ...`` closes it at the end; close() does
    so at any time.

    Reads are independent of each other and of other flight lines: scan i
    gives what a fresh process reading this flight line alone, scans 0 to i
    in order, gives, whatever was read before, in which order, on which
    thread.  One FlightLine serves one read at a time (a lock; reads from
    several threads wait for each other).  Reads of different flight lines
    run on different threads at once: each has its own reader state, PROJ
    context included.  The granule reader's netCDF and HDF5 calls, which
    those libraries do not allow from two threads at once, take turns on
    one lock of the process.
    """

    def __init__(self, path):
        path = str(path)
        self._line = _libravel._Line(path)
        self.path = path
        self._times = None

    # -- the flight line -----------------------------------------------

    @property
    def kind(self):
        """The kind: "aviris", "prism", "aviris-ng", "emit" or "aviris-3"."""
        return self._line.kind

    @property
    def geometry(self):
        """Where the geometry comes from, as ``ravel info`` names it:
        "companion files", "navigation file", "map grid and computed
        angles" or "location and observation files"."""
        return self._line.road

    @property
    def positions(self):
        """Which point of each pixel the reader's lon and lat are."""
        return _POSITIONS[self.kind]

    @property
    def files(self):
        """The names handed to the library: dict of hdr, img, nav and gain
        ("" where not given)."""
        return dict(self._line.files)

    @property
    def nscan(self):
        """Scan lines of the flight line."""
        return self._line.nscan

    @property
    def npix(self):
        """Pixels per scan line."""
        return self._line.npix

    @property
    def nbands(self):
        """Spectral bands."""
        return self._line.nbands

    @property
    def wavelength(self):
        """Band centres, numpy.float64, nanometres."""
        return self._line.wavelength

    @property
    def fwhm(self):
        """Band widths (full width at half maximum), numpy.float64,
        nanometres."""
        return self._line.fwhm

    @property
    def instrument(self):
        """The instrument as ``ravel info`` names it: "AVIRIS", "PRISM",
        "AVIRIS-NG", or a granule's "EMIT", "AVIRIS-3" or "AVIRIS-NG"."""
        return self._line.instrument

    @property
    def gain(self):
        """The divisor of each band's raw values, numpy.float64 (1 for
        AVIRIS-NG and the granules, whose radiance is stored calibrated)."""
        return self._line.gain

    @property
    def gain_source(self):
        """Where the gains came from, as ``ravel info`` says: "header
        list", "named file", "<base>.gain", "assumed defaults", "unit
        gains" or "none (calibrated radiance)"."""
        return self._line.gain_source

    @property
    def warnings(self):
        """The warnings the open gave ("-W-" lines, each without its
        prefix), a list of str.  They also went to the logger "libravel"."""
        return list(self._line.warnings)

    @property
    def closed(self):
        """True once the flight line is closed."""
        return self._line.closed

    def _scan_times(self):
        if self._times is None:
            first = self.read(0)
            last = self.read(self.nscan - 1)
            self._times = (first.time, last.time)
        return self._times

    @property
    def start(self):
        """Time of the first scan, numpy.datetime64[ns], UTC (read at the
        first use)."""
        return self._scan_times()[0]

    @property
    def end(self):
        """Time of the last scan, numpy.datetime64[ns], UTC (read at the
        first use)."""
        return self._scan_times()[1]

    # -- reads ----------------------------------------------------------

    def _index(self, i):
        i = operator.index(i)
        n = self.nscan
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError(f"scan {i} is outside the flight line (0 to {n - 1})")
        return i

    def read(self, i):
        """Scan i as a Scan (negative i counts from the end; IndexError
        outside the flight line).  Raises libravel.Error when the reader
        cannot read it."""
        i = self._index(i)
        return Scan(i, self._line.read_block(i, i + 1, False))

    def read_block(self, start, stop):
        """Scans start to stop (stop excluded; negative values and
        clipping as Python's slices) as one Block, read in one call that
        releases the interpreter lock while it reads."""
        start, stop, _ = slice(start, stop).indices(self.nscan)
        stop = max(start, stop)
        return Block(start, stop, self._line.read_block(start, stop, True))

    def __getitem__(self, i):
        """line[i] is line.read(i)."""
        return self.read(i)

    def __len__(self):
        """The number of scans."""
        return self.nscan

    def __iter__(self):
        """The scans in order."""
        for i in range(self.nscan):
            yield self.read(i)

    # -- life -----------------------------------------------------------

    def close(self):
        """Closes the flight line: the reader releases its record.  Reads
        after it raise ValueError."""
        self._line.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __reduce__(self):
        # A FlightLine travels as its path: the receiver opens it afresh.
        return (FlightLine, (self.path,))

    def __repr__(self):
        state = "closed" if self.closed else f"{self.nscan} x {self.npix} x {self.nbands}"
        return f"<libravel.FlightLine {self.kind} {self.path!r} {state}>"


def open(path):
    """Opens the flight line at path and returns a FlightLine.

    path is what ``ravel`` takes: an AVIRIS processing header or ENVI
    header, a PRISM header, an AVIRIS-NG radiance header, or the radiance
    granule of an EMIT or AVIRIS-3 L1B pair (its observation granule is
    found beside it).  A file that is
    none of these raises libravel.Error with status 2; a flight line the
    library refuses raises libravel.Error with the library's line and exit
    status.  The library's progress lines go to the logger "libravel" at
    DEBUG, its "-W-" lines at WARNING.
    """
    return FlightLine(path)
