#!/usr/bin/python3
"""Benchmark of the Python package against the C interface, in one run.

  1. read_block over every scan of an AVIRIS line (4,000 x 677 x 224 by
     default, companion road) against the C interface's reads of the same
     scans (ravel_record_dump, reads only): the ratio and its target 1.2.
  2. The cost of one read(i) on a 10 x 10 line beyond the C read of the
     scan: the per-call overhead.
  3. xr.open_dataset(..., engine="ravel", chunks=...).radiance.mean()
     on every core, against numpy's mean of the ENVI export of the line.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [--lines N] [--build build]
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time


def run(*args):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=True)


def c_read_seconds(dump, header):
    """Seconds the C interface's reads of every scan take (the last line
    ravel_record_dump prints with OUT "-")."""
    out = run(dump, "aviris", header, "-", "-", "-", "-").stdout
    return float(out.strip().splitlines()[-1])


def best(times, action):
    """The best of times runs of action, in seconds."""
    results = []
    for _ in range(times):
        started = time.perf_counter()
        action()
        results.append(time.perf_counter() - started)
    return min(results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=4000)
    parser.add_argument("--samples", type=int, default=677)
    parser.add_argument("--bands", type=int, default=224)
    parser.add_argument("--block", type=int, default=8, help="scans per read_block")
    parser.add_argument("--build", default=pathlib.Path(__file__).resolve().parents[1] / "build")
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    sys.path.insert(0, str(build / "python"))
    import numpy as np
    import xarray as xr

    import libravel

    ravel = build / "tools" / "ravel"
    dump = build / "python" / "ravel_record_dump"
    with tempfile.TemporaryDirectory(prefix="bench_python_") as folder:
        folder = pathlib.Path(folder)
        big = folder / "big"
        run(ravel, "synth", "aviris", big, "--lines", options.lines, "--samples",
            options.samples, "--bands", options.bands)
        header = next(big.glob("f*_img.hdr"))
        process_header = next(big.glob("*_preproc.txt"))

        # 1. read_block against the C reads, alternating, best of three.
        def python_reads():
            with libravel.open(process_header) as line:
                for start in range(0, line.nscan, options.block):
                    line.read_block(start, start + options.block)

        c_best = min(c_read_seconds(dump, header) for _ in range(5))
        py_best = best(5, python_reads)
        # The Python time includes the open; take it out as the C time does.
        open_time = best(3, lambda: libravel.open(process_header).close())
        ratio = (py_best - open_time) / c_best
        print(f"read_block, {options.lines} x {options.samples} x {options.bands} AVIRIS, "
              f"{options.block} scans a call: {py_best - open_time:.3f} s, C reads "
              f"{c_best:.3f} s, ratio {ratio:.3f} (target <= 1.2)")

        # 2. Per-call overhead of read(i) on a 10 x 10 line.
        small = folder / "small"
        run(ravel, "synth", "aviris", small, "--lines", 10, "--samples", 10, "--bands", 10)
        small_header = next(small.glob("f*_img.hdr"))
        calls = 20000
        with libravel.open(next(small.glob("*_preproc.txt"))) as line:
            per_call = best(3, lambda: [line.read(i % 10) for i in range(calls)]) / calls
        c_per_scan = min(c_read_seconds(dump, small_header) for _ in range(5)) / 10
        print(f"read(i) on a 10 x 10 line: {per_call * 1e6:.2f} us a call, C read "
              f"{c_per_scan * 1e6:.2f} us a scan, overhead {(per_call - c_per_scan) * 1e6:.2f} us")

        # 3. Dask mean on every core against numpy on the ENVI export.
        export = folder / "export"
        run(ravel, "-q", "export", process_header, export, "--format", "envi")
        rdn = next(export.glob("*_rdn"))

        def numpy_mean():
            values = np.fromfile(rdn, dtype="<f4")
            values = values[values != np.float32(-9999.0)]
            return values.mean(dtype=np.float64)

        def dask_mean():
            import dask
            with dask.config.set(scheduler="threads", num_workers=os.cpu_count()):
                ds = xr.open_dataset(process_header, engine="ravel",
                                     chunks={"scan": 256})
                return float(ds.radiance.mean(dtype="float64").compute())

        numpy_time = best(2, numpy_mean)
        dask_time = best(2, dask_mean)
        same = np.isclose(numpy_mean(), dask_mean(), rtol=1e-9)
        print(f"radiance mean: Dask threads on {os.cpu_count()} cores {dask_time:.3f} s, numpy on "
              f"the ENVI export {numpy_time:.3f} s, ratio {dask_time / numpy_time:.3f}, "
              f"{'equal' if same else 'DIFFERENT'} means")

        # The same mean on worker processes, one thread each. Every run's
        # chunks get keys of their own: the scheduler drops a finished
        # run's results only after the client lets them go, and a run
        # under the same keys could be handed those results unread.
        from distributed import Client, LocalCluster
        workers = max(1, min(8, (os.cpu_count() or 2) // 2))
        runs = iter(range(1_000_000))
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            def distributed_mean():
                ds = xr.open_dataset(process_header, engine="ravel").chunk(
                    {"scan": 128}, token=f"bench-{next(runs)}")
                return float(ds.radiance.mean(dtype="float64").compute())
            distributed_mean()  # each worker opens the line once
            distributed_time = best(2, distributed_mean)
            same = same and np.isclose(numpy_mean(), distributed_mean(), rtol=1e-9)
        print(f"radiance mean: Dask distributed, {workers} worker processes "
              f"{distributed_time:.3f} s, ratio {distributed_time / numpy_time:.3f} against numpy, "
              f"{'equal' if same else 'DIFFERENT'} means")
    return 0 if ratio <= 1.2 and same else 1


if __name__ == "__main__":
    sys.exit(main())
