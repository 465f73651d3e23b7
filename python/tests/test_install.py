"""`cmake --install` puts the package where the interpreter imports it, with
the metadata that names the xarray engine; the installed package runs
without the build tree."""

import os
import subprocess
import sys

from conftest import BUILD


def test_installed_package_imports_with_its_engine(tmp_path, samples):
    prefix = "/opt/ravel-test"
    env = dict(os.environ, DESTDIR=str(tmp_path))
    subprocess.run(["cmake", "--install", str(BUILD), "--component", "python", "--prefix",
                    prefix], check=True, env=env, stdout=subprocess.DEVNULL)
    site = tmp_path / prefix.lstrip("/") / "lib" / (
        f"python{sys.version_info.major}.{sys.version_info.minor}") / "site-packages"
    assert (site / "libravel" / "__init__.py").is_file()
    code = ("import importlib.metadata as m, libravel, sys;"
            "assert libravel.__file__.startswith(sys.argv[1]), libravel.__file__;"
            "names = [e.name for e in m.entry_points(group='xarray.backends')];"
            "assert 'ravel' in names, names;"
            "line = libravel.open(sys.argv[2]); print(line.kind, line.read(1).index)")
    run = subprocess.run([sys.executable, "-c", code, str(site), samples["prism"].path],
                         env={"PATH": os.environ["PATH"], "PYTHONPATH": str(site)},
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "prism 1\n"
