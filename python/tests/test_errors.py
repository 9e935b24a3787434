"""The errors: a song that cannot be opened raises what open() would, a bad
argument raises a TypeError or ValueError naming it, and in the batch forms
a song that cannot be opened is a failed entry."""

import errno
import io
import os
import subprocess
import sys

import pytest

import hushcut
from conftest import SONGS


def unreadable(tmp_path):
    song = tmp_path / "locked.mid"
    song.write_bytes(b"MThd")
    song.chmod(0)
    return str(song)


@pytest.mark.parametrize("call", ["report", "trim"])
@pytest.mark.parametrize("case", ["missing", "folder"])
def test_a_song_that_cannot_be_opened_raises_what_open_would(call, case, tmp_path):
    song = str(tmp_path / "missing.mid") if case == "missing" else str(tmp_path)
    with pytest.raises(OSError) as opened:
        open(song, "rb")
    with pytest.raises(type(opened.value)) as raised:
        getattr(hushcut, call)(song)
    assert raised.value.errno == opened.value.errno
    assert raised.value.filename == song
    assert str(raised.value) == str(opened.value)


def test_a_song_the_user_may_not_read_raises_a_permission_error(tmp_path):
    # Root reads every file: the check runs as another user.
    song = unreadable(tmp_path)
    check = ("import hushcut, errno\n"
             "try:\n    hushcut.report(%r)\nexcept PermissionError as e:\n"
             "    assert e.errno == errno.EACCES and e.filename == %r, e\n"
             "else:\n    raise SystemExit('no PermissionError')\n") % (song, song)
    user = {"user": 65534, "group": 65534} if os.geteuid() == 0 else {}
    os.chmod(tmp_path, 0o755)
    run = subprocess.run([sys.executable, "-c", check], stderr=subprocess.PIPE, **user)
    assert run.returncode == 0, run.stderr.decode()


def test_in_the_batch_forms_a_song_that_cannot_be_opened_is_a_failed_entry(tmp_path):
    songs = [str(tmp_path / "missing.mid"), SONGS[0]]
    got = list(hushcut.report_many(songs))
    assert [o["status"] for o in got] == [1, 0]
    assert got[0]["errors"] == [songs[0] + ": No such file or directory"]
    out = tmp_path / "out"
    out.mkdir()
    got = list(hushcut.trim_many(songs, out))
    assert [o["status"] for o in got] == [1, 0]
    assert got[0]["errors"] == [songs[0] + ": No such file or directory"]


def test_a_damaged_song_never_raises():
    t = hushcut.trim(b"MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x10\0\x90\x3c")
    assert t.status == 1 and t.report["errors"]
    assert t.copy is not None
    t = hushcut.trim(b"not a song")
    assert t.status == 1 and t.copy is None
    assert hushcut.report(b"")["errors"] == ["missing midi header MThd"]


SONG = SONGS[0]
BAD_ARGUMENTS = [
    (lambda: hushcut.report(SONG, margin_ms=True), TypeError, "margin_ms must be an int or None, not bool"),
    (lambda: hushcut.report(SONG, margin_ms=250.0), TypeError, "margin_ms must be an int or None, not float"),
    (lambda: hushcut.trim(SONG, margin_ms="250"), TypeError, "margin_ms must be an int or None, not str"),
    (lambda: hushcut.report(SONG, margin_ms=-1), ValueError, "margin_ms must be from 0 to 3600000, not -1"),
    (lambda: hushcut.trim(SONG, margin_ms=3600001), ValueError, "margin_ms must be from 0 to 3600000, not 3600001"),
    (lambda: hushcut.report_many([SONG], threads=0), ValueError, "threads must be from 1 to 1024, not 0"),
    (lambda: hushcut.trim_many([SONG], "/tmp", threads=1025), ValueError, "threads must be from 1 to 1024, not 1025"),
    (lambda: hushcut.report_many([SONG], threads=2.0), TypeError, "threads must be an int or None, not float"),
    (lambda: hushcut.report_many([SONG], threads=True), TypeError, "threads must be an int or None, not bool"),
    (lambda: hushcut.report(42), TypeError, "song must be a path, bytes or a binary file object, not int"),
    (lambda: hushcut.trim(None), TypeError, "song must be a path, bytes or a binary file object, not NoneType"),
    (lambda: hushcut.report(io.StringIO("MThd")), TypeError, "song: read() gave str, not bytes"),
    (lambda: hushcut.report("a\0b"), ValueError, "song: embedded null byte"),
    (lambda: hushcut.trim(SONG, start=False, end=False), ValueError, "start and end are both false"),
    (lambda: hushcut.trim(SONG, out=3), TypeError, "out must be a path or None, not int"),
    (lambda: hushcut.report_many(5), TypeError, "songs must be an iterable, not int"),
    (lambda: hushcut.report_many([SONG], progress=1), TypeError, "progress must be callable or None, not int"),
    (lambda: hushcut.trim_many([SONG], 7), TypeError, "out_dir must be a path, not int"),
    (lambda: list(hushcut.report_many([SONG, 1.5])), TypeError, "songs must be a path, bytes or a binary file object, not float"),
    (lambda: list(hushcut.trim_many([b"MThd"], "/tmp")), TypeError, "bytes alone have no name"),
    (lambda: list(hushcut.trim_many([("a.mid", 5)], "/tmp")), TypeError, "the data of a (name, data) pair must be bytes"),
]


@pytest.mark.parametrize("call,kind,message", BAD_ARGUMENTS,
                         ids=[m.split(" ")[0] + "-" + str(i) for i, (_, _, m) in enumerate(BAD_ARGUMENTS)])
def test_a_bad_argument_raises_naming_it(call, kind, message):
    with pytest.raises(kind) as raised:
        call()
    assert message in str(raised.value)


@pytest.mark.parametrize("case", ["missing", "file"])
def test_trim_many_raises_for_an_output_folder_that_is_not_one(case, tmp_path):
    folder = tmp_path / "out"
    if case == "file":
        folder.write_bytes(b"")
    expected = errno.ENOENT if case == "missing" else errno.ENOTDIR
    with pytest.raises(OSError) as raised:
        hushcut.trim_many([SONG], folder)
    assert raised.value.errno == expected and raised.value.filename == folder


def test_the_widest_arguments_are_taken(tmp_path):
    assert hushcut.report(SONG, margin_ms=3600000)["status"] == 0
    assert hushcut.trim(SONG, margin_ms=0).ok
    assert len(list(hushcut.report_many([SONG], threads=1024))) == 1
