"""The README's Python section runs as written, on the sample flight lines
that ./build.sh demo makes under build/sample/."""

import os
import re
import subprocess
import sys

from conftest import REPO, synth


def python_blocks():
    text = (REPO / "README.md").read_text()
    section = text.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_python_section_runs_as_written(tmp_path):
    sample = tmp_path / "build" / "sample"
    # As the demo writes them: the three kinds in one folder.
    synth("aviris", sample, "--nav", lines=240, samples=60, bands=40)
    synth("prism", sample, lines=240, samples=60, bands=40)
    synth("aviris-ng", sample, lines=240, samples=60, bands=40)
    import libravel
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(libravel.__file__)))
    blocks = python_blocks()
    assert len(blocks) == 3
    for number, code in enumerate(blocks):
        script = tmp_path / f"readme_{number}.py"
        script.write_text(code)
        run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                             text=True, timeout=180, env=env)
        assert run.returncode == 0, run.stderr
        assert run.stdout.strip(), code
        assert "Traceback" not in run.stderr
    assert "status 2" in subprocess.run([sys.executable, str(tmp_path / "readme_0.py")],
                                        cwd=tmp_path, capture_output=True, text=True,
                                        env=env).stdout
