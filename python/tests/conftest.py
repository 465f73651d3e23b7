"""Fixtures of the package's tests: small synthetic flight lines written by
the ravel tool of the build tree, and their values as the C interface's
records hold them (ravel_record_dump)."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("RAVEL_BUILD_DIR", REPO / "build"))
RAVEL = BUILD / "tools" / "ravel"
RECORD_DUMP = BUILD / "python" / "ravel_record_dump"

LINES, SAMPLES, BANDS = 40, 24, 12


def synth(kind, folder, *extra, lines=LINES, samples=SAMPLES, bands=BANDS):
    subprocess.run(
        [str(RAVEL), "synth", kind, str(folder), "--lines", str(lines), "--samples",
         str(samples), "--bands", str(bands), *extra],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder


class Sample:
    """One synthetic flight line: the path Python opens and the arguments
    of ravel_record_dump for the same line."""

    def __init__(self, name, kind, path, dump_args):
        self.name, self.kind, self.path, self.dump_args = name, kind, str(path), dump_args

    def __repr__(self):
        return self.name


def aviris_sample(folder, name="aviris_companion", nav=False):
    header = next(folder.glob("f*_img.hdr"))
    if nav:
        return Sample(name, "aviris", next(folder.glob("*_preproc_nav.txt")),
                      ["aviris", str(header), "-", str(next(folder.glob("*_nav.txt"))), "-"])
    return Sample(name, "aviris", folder / next(folder.glob("*_preproc.txt")).name,
                  ["aviris", str(header), "-", "-", "-"])


@pytest.fixture(scope="session")
def sample_dir(tmp_path_factory):
    root = tmp_path_factory.mktemp("samples")
    synth("aviris", root / "aviris", "--nav")
    synth("prism", root / "prism")
    synth("aviris-ng", root / "aviris_ng")
    synth("aviris-ng", root / "aviris_ng_grid", "--grid")
    synth("emit", root / "emit", "--midnight")
    synth("aviris3", root / "aviris3")
    return root


@pytest.fixture(scope="session")
def samples(sample_dir):
    prism = next((sample_dir / "prism").glob("prm*.hdr"))
    ng = next((sample_dir / "aviris_ng").glob("ang*_img.hdr"))
    ng_grid = next((sample_dir / "aviris_ng_grid").glob("ang*_img.hdr"))
    emit = next((sample_dir / "emit").glob("EMIT_L1B_RAD_*.nc"))
    aviris3 = next((sample_dir / "aviris3").glob("*_L1B_RDN_*_RDN.nc"))
    return {
        "aviris_companion": aviris_sample(sample_dir / "aviris"),
        "aviris_navigation": aviris_sample(sample_dir / "aviris", "aviris_navigation", nav=True),
        "prism": Sample("prism", "prism", prism, ["prism", str(prism)]),
        "aviris_ng": Sample("aviris_ng", "aviris-ng", ng, ["aviris-ng", str(ng)]),
        "aviris_ng_grid": Sample("aviris_ng_grid", "aviris-ng", ng_grid,
                                 ["aviris-ng", str(ng_grid)]),
        "emit": Sample("emit", "emit", emit, ["granule", str(emit)]),
        "aviris3": Sample("aviris3", "aviris-3", aviris3, ["granule", str(aviris3)]),
    }


def record_dtype(npix, nbands):
    return np.dtype([("time", "<f8"), ("altitude", "<f8"), ("lon", "<f8", npix),
                     ("lat", "<f8", npix), ("sensor_zenith", "<f4", npix),
                     ("sensor_azimuth", "<f4", npix), ("solar_zenith", "<f4", npix),
                     ("solar_azimuth", "<f4", npix), ("radiance", "<f4", (nbands, npix))])


def c_records(dump_args, npix, nbands, tmp_path):
    """Every scan of a flight line as a fresh process reads it in order
    through the C interface: a structured array, one element per scan."""
    out = tmp_path / "records.bin"
    run_c(dump_args, out)
    return np.fromfile(out, dtype=record_dtype(npix, nbands))


def run_c(dump_args, out):
    return subprocess.run([str(RECORD_DUMP), *dump_args, str(out)], check=True,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def copy_line(folder, tmp_path, name="copy"):
    target = tmp_path / name
    shutil.copytree(folder, target)
    return target


FIELDS = ["lon", "lat", "sensor_zenith", "sensor_azimuth", "solar_zenith", "solar_azimuth",
          "radiance"]


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def assert_scan_is_record(scan, record):
    """A Scan equals the C record of its scan, bit for bit."""
    assert same_bits(np.float64(scan.epoch_seconds), record["time"])
    assert same_bits(np.float64(scan.altitude), record["altitude"])
    for field in FIELDS:
        assert same_bits(getattr(scan, field), record[field]), field
