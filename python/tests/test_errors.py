"""Damaged flight lines raise libravel.Error with the C interface's line
and status, and leave the interpreter alive; a thousand failing opens hold
no more descriptors or memory than the first."""

import gc
import os
import shutil
import subprocess

import pytest

import libravel
from conftest import RECORD_DUMP, synth


def truncate(path, fraction=0.5):
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        f.truncate(int(size * fraction))


def edit(path, old, new):
    text = path.read_text()
    assert old in text
    path.write_text(text.replace(old, new, 1))


def aviris(folder):
    return next(folder.glob("f*_img.hdr"))


# name, instrument folder, damage(folder), the path opened(folder), the
# arguments of ravel_record_dump(folder)
DAMAGED = [
    ("aviris short image", "aviris",
     lambda d: truncate(next(d.glob("*_sc01_ort_img"))), aviris),
    ("aviris missing observation file", "aviris",
     lambda d: next(d.glob("*_obs_ort")).unlink(), aviris),
    ("aviris short ephemeris", "aviris",
     lambda d: truncate(next(d.glob("*_lonlat_eph")), 0.3), aviris),
    ("aviris lines not a number", "aviris",
     lambda d: edit(aviris(d), "lines = 40", "lines = forty"), aviris),
    ("aviris pixel size not finite", "aviris",
     lambda d: edit(aviris(d), "pixel size = ", "pixel size = nan\nold = "), aviris),
    ("prism short image", "prism",
     lambda d: truncate(next(d.glob("*_rdn_ort"))), lambda d: next(d.glob("prm*.hdr"))),
    ("prism missing image", "prism",
     lambda d: next(d.glob("*_rdn_ort")).unlink(), lambda d: next(d.glob("prm*.hdr"))),
    ("aviris-ng short location image", "aviris_ng",
     lambda d: truncate(next(d.glob("*_loc"))), lambda d: next(d.glob("ang*_img.hdr"))),
    ("aviris-ng missing observation header", "aviris_ng",
     lambda d: next(d.glob("*_obs.hdr")).unlink(), lambda d: next(d.glob("ang*_img.hdr"))),
]

DUMP_KIND = {"aviris": ["aviris"], "prism": ["prism"], "aviris_ng": ["aviris-ng"]}


def damaged_copy(sample_dir, tmp_path, folder, damage, opened):
    target = tmp_path / folder
    shutil.copytree(sample_dir / folder, target)
    damage(target)
    return opened(target)


@pytest.mark.parametrize("name,folder,damage,opened", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_lines_raise_the_c_interface_s_line(sample_dir, tmp_path, name, folder, damage,
                                                    opened):
    path = damaged_copy(sample_dir, tmp_path, folder, damage, opened)
    args = DUMP_KIND[folder] + [str(path)] + (["-", "-", "-"] if folder == "aviris" else [])
    c = subprocess.run([str(RECORD_DUMP), *args, str(tmp_path / "out.bin")], capture_output=True,
                       text=True)
    assert c.returncode not in (0, 2), c.stderr
    c_lines = (c.stderr + c.stdout).splitlines()
    with pytest.raises(libravel.Error) as raised:
        libravel.open(path)
    error = raised.value
    assert isinstance(error, OSError)
    assert error.status == c.returncode
    assert str(error) in c_lines
    # The interpreter goes on, and so does the library.
    with libravel.open(next((sample_dir / folder).glob(opened(sample_dir / folder).name))) as ok:
        ok.read(0)


@pytest.mark.parametrize("make,reason", [
    (lambda d: d, "is a folder"),
    (lambda d: d / "no_such_file.hdr", "no such file"),
    (lambda d: next(d.glob("*_obs.hdr")), "is not an AVIRIS-NG radiance header"),
])
def test_files_that_are_no_flight_line_give_status_two(sample_dir, make, reason):
    with pytest.raises(libravel.Error) as raised:
        libravel.open(make(sample_dir / "aviris_ng"))
    assert raised.value.status == 2 and reason in str(raised.value)


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_a_thousand_failing_opens_hold_nothing(tmp_path):
    # Lines large enough that a record or its arrays left behind by every
    # failing open would show: 200 x 100 pixels of AVIRIS geometry is about
    # 700 kB per open.
    paths = []
    for folder, kind, damage, opened in [
        ("a", "aviris", lambda d: truncate(next(d.glob("*_lonlat_eph")), 0.5), aviris),
        ("b", "aviris", lambda d: truncate(next(d.glob("*_sc01_ort_img")), 0.9), aviris),
        ("c", "prism", lambda d: truncate(next(d.glob("*_rdn_ort")), 0.9),
         lambda d: next(d.glob("prm*.hdr"))),
        ("d", "aviris-ng", lambda d: truncate(next(d.glob("*_obs")), 0.9),
         lambda d: next(d.glob("ang*_img.hdr"))),
    ]:
        target = synth(kind, tmp_path / folder, lines=200, samples=100, bands=8)
        damage(target)
        paths.append(opened(target))

    def fail_all(rounds):
        for _ in range(rounds):
            for path in paths:
                with pytest.raises(libravel.Error):
                    libravel.open(path)

    fail_all(5)
    gc.collect()
    fds, memory = open_fds(), resident_bytes()
    fail_all(250)
    gc.collect()
    assert open_fds() == fds
    assert resident_bytes() - memory < 4 * 1024 * 1024
