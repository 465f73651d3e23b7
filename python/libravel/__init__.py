"""libravel for Python: calibrated-radiance flight lines of JPL imaging
spectrometers (AVIRIS, PRISM, AVIRIS-NG) read through the libravel reader
core.

    import libravel
    with libravel.open("f190925t01p00r07_img.hdr") as line:
        scan = line[10]            # a Scan: time, altitude, lon, lat, angles, radiance
        block = line.read_block(0, 100)

The xarray engine "ravel" (libravel.xarray_backend) opens a flight line as
the Dataset of its NetCDF export: ``xr.open_dataset(path, engine="ravel")``.

Names: open, FlightLine, Scan, Block, Error, __version__.  The library's
lines go to the logger "libravel" (progress at DEBUG, "-W-" lines at
WARNING); nothing is printed.
"""

import logging as _logging

from . import _libravel
from ._api import Block, Error, FlightLine, Scan, open

#: The version of the libravel library the package runs.
__version__ = _libravel.library_version

_logging.getLogger("libravel").addHandler(_logging.NullHandler())

__all__ = ["Block", "Error", "FlightLine", "Scan", "open", "__version__"]
