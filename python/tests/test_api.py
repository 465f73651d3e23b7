"""The FlightLine API against the C interface on the sample line of every
kind, bit for bit, and what it says about the line."""

import json
import logging
import subprocess

import numpy as np
import pytest

import libravel
from conftest import RAVEL, assert_scan_is_record, c_records, same_bits

KINDS = ["aviris_companion", "aviris_navigation", "prism", "aviris_ng"]


@pytest.mark.parametrize("name", KINDS + ["aviris_ng_grid", "emit", "aviris3"])
def test_every_scan_equals_the_c_record(samples, name, tmp_path):
    sample = samples[name]
    with libravel.open(sample.path) as line:
        assert line.kind == sample.kind
        records = c_records(sample.dump_args, line.npix, line.nbands, tmp_path)
        assert len(records) == line.nscan == len(line)
        for scan, record in zip(line, records):
            assert_scan_is_record(scan, record)
        block = line.read_block(0, line.nscan)
        for field in ["lon", "lat", "sensor_zenith", "radiance", "solar_azimuth"]:
            assert same_bits(getattr(block, field), records[field]), field
        assert same_bits(block.epoch_seconds, records["time"])
        assert same_bits(block.altitude, records["altitude"])
        assert block.time.dtype == np.dtype("datetime64[ns]")


@pytest.mark.parametrize("name", KINDS)
def test_the_line_as_ravel_info_describes_it(samples, name):
    sample = samples[name]
    info = json.loads(subprocess.run([str(RAVEL), "-q", "info", "--format", "json", sample.path],
                                     check=True, capture_output=True, text=True).stdout)
    with libravel.open(sample.path) as line:
        assert line.kind == sample.kind
        assert line.path == sample.path
        text = json.dumps(info)
        assert line.geometry in text
        assert str(line.nscan) in text and str(line.npix) in text
        assert line.wavelength.dtype == np.float64 and line.wavelength.shape == (line.nbands,)
        assert line.fwhm.dtype == np.float64 and np.all(line.fwhm > 0)
        assert np.all(np.diff(line.wavelength) > 0)
        assert line.start.dtype == np.dtype("datetime64[ns]")
        assert str(line.start)[:19] == info["start"][:19]
        assert str(line.end)[:19] == info["end"][:19]
        assert line.start == line[0].time and line.end == line[-1].time
        assert line.warnings == []


@pytest.mark.parametrize("name", ["aviris_ng", "aviris_ng_grid", "emit"])
def test_what_the_line_is_outlives_its_close(samples, name):
    line = libravel.open(samples[name].path)
    seen = (line.kind, line.geometry)
    line.close()
    assert (line.kind, line.geometry) == seen


def test_indices_as_python_takes_them(samples):
    with libravel.open(samples["prism"].path) as line:
        n = line.nscan
        assert line[-1].index == n - 1 and line[-n].index == 0
        assert same_bits(line[-2].radiance, line.read(n - 2).radiance)
        for bad in [n, -n - 1, 10**6]:
            with pytest.raises(IndexError):
                line.read(bad)
        with pytest.raises(TypeError):
            line.read(1.5)
        assert line[2].radiance.shape == (line.nbands, line.npix)
        assert line[2].lon.dtype == np.float64 and line[2].solar_zenith.dtype == np.float32
        assert len(line.read_block(-5, None)) == 5
        assert len(line.read_block(3, 1)) == 0
        assert [scan.index for scan in line][:3] == [0, 1, 2]


def test_closed_lines_refuse_reads(samples):
    line = libravel.open(samples["aviris_ng"].path)
    line.close()
    assert line.closed
    with pytest.raises(ValueError):
        line.read(0)
    line.close()


def test_nothing_printed_progress_and_warnings_logged(samples, tmp_path, capfd, caplog):
    import shutil
    folder = tmp_path / "warned"
    shutil.copytree(samples["aviris_companion"].path.rsplit("/", 1)[0], folder)
    header = next(folder.glob("f*_img.hdr"))
    header.write_text(header.read_text().replace("header offset = 0", "header offset = 7"))
    caplog.set_level(logging.DEBUG, logger="libravel")
    with libravel.open(next(folder.glob("*_preproc.txt"))) as line:
        line.read(0)
        assert len(line.warnings) == 1 and "header offset = 7" in line.warnings[0]
        assert not line.warnings[0].startswith("-W-")
    out, err = capfd.readouterr()
    assert out == "" and err == ""
    debug = [r.getMessage() for r in caplog.records if r.levelno == logging.DEBUG]
    warned = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
    assert any(text.startswith("Opening AVIRIS image file") for text in debug)
    assert len(warned) == 1 and warned[0].startswith("-W- ")
    assert all(r.name == "libravel" for r in caplog.records)


def test_version_is_the_library_s():
    out = subprocess.run([str(RAVEL), "--version"], check=True, capture_output=True,
                         text=True).stdout
    assert f"libravel {libravel.__version__}" in out
    assert libravel.Error.__mro__[1] is OSError


def test_flight_lines_pickle_as_their_path(samples):
    import pickle
    with libravel.open(samples["prism"].path) as line:
        again = pickle.loads(pickle.dumps(line))
        assert again.path == line.path and same_bits(again[3].radiance, line[3].radiance)
        again.close()
