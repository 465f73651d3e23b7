"""The xarray engine: the export's variables, lazy reads of the selected
scans only, pickling, and Dask with the threaded and distributed
schedulers."""

import pickle
import subprocess

import numpy as np
import pytest
import xarray as xr

import libravel
from libravel import xarray_backend
from conftest import RAVEL, same_bits

KINDS = ["aviris_companion", "aviris_navigation", "prism", "aviris_ng"]


@pytest.fixture(autouse=True)
def fresh_lines():
    xarray_backend.forget()
    yield
    xarray_backend.forget()


@pytest.mark.parametrize("name", KINDS)
def test_values_are_the_api_s_with_fill_as_nan(samples, name):
    path = samples[name].path
    ds = xr.open_dataset(path, engine="ravel")
    raw = xr.open_dataset(path, engine="ravel", mask_and_scale=False)
    with libravel.open(path) as line:
        block = line.read_block(0, line.nscan)
        assert dict(ds.dims) == {"wavelength": line.nbands, "scan": line.nscan,
                                 "pixel": line.npix}
        assert same_bits(ds.gain.values, line.gain)
        assert same_bits(ds.wavelength.values, line.wavelength)
        assert same_bits(ds.time.values, block.time)
        stored = raw.radiance.values
        assert stored.dtype == np.float32
        expected = np.transpose(block.radiance, (1, 0, 2))
        kept = expected != np.float32(-32767.0)
        assert same_bits(stored[kept], expected[kept])
        assert np.all(stored[~kept] == np.float32(-9999.0))
        assert np.all(np.isnan(ds.radiance.values[~kept]))
        assert same_bits(raw.solar_zenith.values, block.solar_zenith)


SUMMARY_GLOBALS = ("time_coverage_start", "time_coverage_end", "geospatial_lat_min",
                   "geospatial_lat_max", "geospatial_lon_min", "geospatial_lon_max",
                   "geospatial_lat_units", "geospatial_lon_units")


def without(ds, names, variable_attribute=None):
    ds = ds.copy()
    for name in names:
        ds.attrs.pop(name, None)
    if variable_attribute:
        for v in ds.variables.values():
            v.attrs.pop(variable_attribute, None)
    return ds


@pytest.mark.parametrize("name", KINDS + ["aviris_ng_grid", "emit", "aviris3"])
def test_the_dataset_is_the_export_s(samples, name, tmp_path):
    path = samples[name].path
    subprocess.run([str(RAVEL), "-q", "export", path, str(tmp_path), "--format", "netcdf"],
                   check=True, stdout=subprocess.DEVNULL)
    nc = next(tmp_path.glob("*.nc"))
    # The attributes that tell when and by which command the file was made
    # are the export's own.
    made = ("date_created", "history")
    # decode_coords="all" also makes the grid mapping of a map-grid line a
    # coordinate.
    for options in [{}, {"mask_and_scale": False}, {"decode_times": False},
                    {"decode_coords": "all"}]:
        exported = without(xr.open_dataset(nc, **options), made)
        xr.testing.assert_identical(
            xr.open_dataset(path, engine="ravel", summary=True, **options), exported)
        # Without the summary, the same but for what needs every scan.
        xr.testing.assert_identical(
            xr.open_dataset(path, engine="ravel", **options),
            without(exported, SUMMARY_GLOBALS, "actual_range"))
    centred = xr.open_dataset(path, engine="ravel").longitude.attrs["long_name"]
    assert centred.endswith("centre" if name in ("aviris_companion", "prism") else "position")


@pytest.mark.parametrize("name,platform", [("emit", "ISS"), ("aviris3", "aircraft"),
                                           ("prism", "aircraft")])
def test_the_platform_is_the_instrument_s(samples, name, platform):
    ds = xr.open_dataset(samples[name].path, engine="ravel")
    assert ds.attrs["platform"] == platform
    spaceborne = platform == "ISS"
    assert ds.altitude.attrs["long_name"].startswith("sensor" if spaceborne else "aircraft")
    assert ("spaceborne" in ds.attrs["keywords"]) == spaceborne
    assert ("spaceborne" in ds.attrs["summary"]) == spaceborne


def test_summary_attributes_read_every_scan(samples):
    path = samples["prism"].path
    ds = xr.open_dataset(path, engine="ravel", summary=True)
    raw = xr.open_dataset(path, engine="ravel", mask_and_scale=False, decode_times=False,
                          summary=True)
    for name in ["time", "altitude", "longitude", "sensor_zenith", "radiance"]:
        values = raw[name].values
        kept = values[values != values.dtype.type(-9999)]
        assert same_bits(raw[name].attrs["actual_range"],
                         np.array([kept.min(), kept.max()], dtype=values.dtype)), name
    assert ds.attrs["geospatial_lat_min"] == float(np.nanmin(ds.latitude.values))
    assert ds.attrs["geospatial_lon_max"] == float(np.nanmax(ds.longitude.values))
    with libravel.open(path) as line:
        assert ds.attrs["time_coverage_start"] == libravel._libravel.iso_time(
            line[0].epoch_seconds)
    assert "actual_range" not in xr.open_dataset(path, engine="ravel").radiance.attrs


def test_a_selection_reads_its_scans_only(samples):
    path = samples["aviris_companion"].path
    ds = xr.open_dataset(path, engine="ravel")

    def reads():
        return xarray_backend.scan_reads(path)

    at_open = reads()
    # Decoding the time coordinate looks at the first and the last scan.
    assert at_open <= 2
    part = ds.radiance[:, 10:20, 3:9].values
    assert reads() - at_open == 10
    with libravel.open(path) as fresh:
        block = fresh.read_block(10, 20)
        assert same_bits(part, np.transpose(block.radiance, (1, 0, 2))[:, :, 3:9])
    before = reads()
    outer = ds.solar_zenith.values  # noqa: F841  whole variable: every scan once
    assert reads() - before == ds.sizes["scan"]
    before = reads()
    picked = ds.radiance.isel(scan=[3, 1, 7], wavelength=2).values
    assert reads() - before == 7
    with libravel.open(path) as fresh:
        assert same_bits(picked[0], fresh[3].radiance[2]) and same_bits(picked[1],
                                                                        fresh[1].radiance[2])
    assert ds.radiance.encoding["preferred_chunks"] == {"scan": 32}


def test_scan_arrays_pickle(samples):
    path = samples["aviris_ng"].path
    ds = xr.open_dataset(path, engine="ravel")
    again = pickle.loads(pickle.dumps(ds))
    xarray_backend.forget()
    assert same_bits(again.radiance[:, 5:9].values, ds.radiance[:, 5:9].values)


@pytest.mark.filterwarnings("ignore:The specified Dask chunks")
@pytest.mark.parametrize("name", ["aviris_companion", "aviris_navigation", "prism", "aviris_ng"])
def test_dask_threaded_mean_is_numpy_s(samples, name):
    import dask
    path = samples[name].path
    whole = xr.open_dataset(path, engine="ravel").radiance.values
    # Chunks of a few scans, so that several readers of the line read at once.
    ds = xr.open_dataset(path, engine="ravel", chunks={"scan": 4})
    assert ds.radiance.chunks is not None
    with dask.config.set(scheduler="threads"):
        mean = float(ds.radiance.mean(dtype="float64").compute())
        by_band = ds.radiance.mean(dim=("scan", "pixel"),
                                   dtype="float64").compute()
    assert np.isclose(mean, np.nanmean(whole, dtype=np.float64), rtol=1e-12, atol=0)
    assert np.allclose(by_band.values, np.nanmean(whole, axis=(1, 2), dtype=np.float64),
                       rtol=1e-12, atol=0)
    every = xarray_backend._lines[path][0]
    # As many readers as the threads needed, up to the limit, on every road.
    assert 1 <= len(every) <= xarray_backend.MAX_READERS


def test_dask_distributed_over_the_sample_lines(samples):
    from distributed import Client, LocalCluster, wait
    paths = [samples[n].path for n in ["aviris_companion", "prism", "aviris_ng"]]
    expected = [np.nanmean(xr.open_dataset(p, engine="ravel").radiance.values, dtype=np.float64)
                for p in paths]
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        means = []
        for p in paths:
            ds = xr.open_dataset(p, engine="ravel", chunks={"scan": 32})
            means.append(ds.radiance.mean(dtype="float64").data)
        futures = client.compute(means)
        wait(futures, timeout=120)  # bounded: a hung worker fails the test
        got = client.gather(futures)
        assert len(client.scheduler_info()["workers"]) == 2
    assert np.allclose(got, expected, rtol=1e-12, atol=0)


def test_a_refused_line_raises_libravel_error(sample_dir, tmp_path):
    import shutil
    folder = tmp_path / "prism"
    shutil.copytree(sample_dir / "prism", folder)
    image = next(folder.glob("*_rdn_ort"))
    image.write_bytes(image.read_bytes()[:100])
    with pytest.raises(libravel.Error) as raised:
        xr.open_dataset(next(folder.glob("prm*.hdr")), engine="ravel")
    assert raised.value.status == 1 and str(raised.value).startswith("-E- ")
    # The interpreter and the engine go on.
    assert xr.open_dataset(next((sample_dir / "prism").glob("prm*.hdr")),
                           engine="ravel").radiance.shape[0] > 0
