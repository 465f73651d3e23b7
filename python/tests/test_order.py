"""Values independent of the order of reads, of threads and of other open
lines: on the AVIRIS companion road, whose reader carries gap-filling state
from scan to scan, and with several lines of every kind open at once."""

import random
import shutil
import threading

import numpy as np
import pytest

import libravel
from conftest import (LINES, SAMPLES, assert_scan_is_record, c_records, same_bits)

OBS_BANDS = 10  # float32, band interleaved by line
SENSOR_AZIMUTH, SENSOR_ZENITH, SOLAR_AZIMUTH, SOLAR_ZENITH, UTC = 1, 2, 3, 4, 9


def blank_rows(folder, gaps):
    """Sets whole rows of the observation file missing: gaps maps a scan to
    the bands whose row becomes -9999."""
    path = next(folder.glob("*_obs_ort"))
    values = np.fromfile(path, dtype=np.float32).reshape(LINES, OBS_BANDS, SAMPLES)
    for scan, bands in gaps.items():
        for band in bands:
            values[scan, band, :] = -9999.0
    values.tofile(path)


@pytest.fixture(scope="module")
def gapped(sample_dir, tmp_path_factory):
    """Two companion-road lines with whole rows missing: the first has gaps
    that only the carried state fills, the second a gap in its first scan,
    which nothing before it in its own line can fill."""
    root = tmp_path_factory.mktemp("gapped")
    lines = []
    for name, gaps in [("a", {5: [SENSOR_AZIMUTH, SENSOR_ZENITH], 6: [UTC, SOLAR_ZENITH],
                              7: [UTC], 20: [SOLAR_AZIMUTH, SENSOR_ZENITH]}),
                       ("b", {0: [SOLAR_ZENITH, SENSOR_AZIMUTH, UTC], 1: [SOLAR_ZENITH]})]:
        folder = root / name
        shutil.copytree(sample_dir / "aviris", folder)
        blank_rows(folder, gaps)
        header = next(folder.glob("f*_img.hdr"))
        records = c_records(["aviris", str(header), "-", "-", "-"], SAMPLES, 12,
                            tmp_path_factory.mktemp("records"))
        lines.append((str(next(folder.glob("*_preproc.txt"))), records))
    return lines


def test_the_gaps_are_filled_from_earlier_scans(gapped):
    (_, a), (_, b) = gapped
    # Scan 5 of line a takes the angles left by scan 4; scan 0 of line b has
    # no earlier scan and keeps its gap.
    assert np.all(a["sensor_zenith"][5] > -9999) and np.all(a["sensor_zenith"][5] ==
                                                           a["sensor_zenith"][5][0])
    assert np.all(b["solar_zenith"][0] == -9999)
    assert a["time"][6] < a["time"][5] + 3600


@pytest.mark.parametrize("order", ["backwards", "shuffled", "last first", "twice"])
def test_any_order_gives_the_in_order_values(gapped, order):
    path, records = gapped[0]
    scans = list(range(LINES))
    if order == "backwards":
        scans.reverse()
    elif order == "shuffled":
        random.Random(7).shuffle(scans)
    elif order == "last first":
        scans = [LINES - 1, 6, 5, 21, 20] + scans
    else:
        scans = scans + scans[::-1]
    with libravel.open(path) as line:
        for i in scans:
            assert_scan_is_record(line.read(i), records[i])
        block = line.read_block(3, 25)
        assert same_bits(block.sensor_zenith, records["sensor_zenith"][3:25])


def test_lines_do_not_fill_each_other_s_gaps(gapped):
    (path_a, a), (path_b, b) = gapped
    with libravel.open(path_a) as line_a, libravel.open(path_b) as line_b:
        for i in range(LINES):
            assert_scan_is_record(line_a.read(i), a[i])
            # Line a's carried angles never reach line b's first scans.
            assert_scan_is_record(line_b.read(min(i, 1)), b[min(i, 1)])


def test_threads_reading_one_line_and_many_lines(samples, gapped, tmp_path):
    lines = [(p, r) for p, r in gapped]
    for name in ["aviris_navigation", "prism", "aviris_ng"]:
        s = samples[name]
        with libravel.open(s.path) as probe:
            npix, nbands = probe.npix, probe.nbands
        (tmp_path / name).mkdir()
        lines.append((s.path, c_records(s.dump_args, npix, nbands, tmp_path / name)))
    opened = [libravel.open(path) for path, _ in lines]
    errors = []

    def reader(seed):
        rng = random.Random(seed)
        try:
            for _ in range(60):
                k = rng.randrange(len(opened))
                i = rng.randrange(LINES)
                if rng.random() < 0.3:
                    block = opened[k].read_block(i, min(LINES, i + 5))
                    assert same_bits(block.radiance, lines[k][1]["radiance"][i:i + 5])
                    assert same_bits(block.solar_zenith, lines[k][1]["solar_zenith"][i:i + 5])
                else:
                    assert_scan_is_record(opened[k].read(i), lines[k][1][i])
        except BaseException as error:  # handed to the main thread
            errors.append(error)

    threads = [threading.Thread(target=reader, args=(seed,)) for seed in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    for line in opened:
        line.close()
    assert not errors, errors[0]
    assert not any(t.is_alive() for t in threads)
