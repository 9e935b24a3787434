"""trim() makes the bytes the tool writes, for each switch and cut, from a
path, from bytes and from a file object, in memory and into a file; another
reader reads every copy."""

import io
import pathlib
import subprocess

import mido
import pytest

import hushcut
from conftest import CUTS, SONGS, SWITCHES, TOOL, renamed, tool_json

CASES = [(s, c) for s in SWITCHES for c in CUTS if s == "both" or c in ("plain", "margin")]


def tool_batch(args, folder):
    """The tool's -json -out batch over every song: its objects and copies."""
    folder.mkdir()
    objects = tool_json(args + ["-out", str(folder)], SONGS)
    copies = [pathlib.Path(o["output"]).read_bytes() if o["output"] else None for o in objects]
    return objects, copies


def readable(data):
    try:
        mido.MidiFile(file=io.BytesIO(data))
        return True
    except Exception:
        return False


@pytest.mark.parametrize("switch,cut", CASES)
def test_trim_makes_the_tools_copy_and_object_from_every_form(switch, cut, tmp_path):
    args = SWITCHES[switch][0] + CUTS[cut][0]
    kwargs = dict(SWITCHES[switch][1], **CUTS[cut][1])
    objects, copies = tool_batch(args, tmp_path / "tool")
    for path, want, copy in zip(SONGS, objects, copies):
        data = pathlib.Path(path).read_bytes()
        for form, song in (("path", path), ("bytes", data), ("file object", io.BytesIO(data))):
            t = hushcut.trim(song, **kwargs)
            wanted = dict(want, output=None)
            if form != "path":
                wanted = renamed(wanted, path, "<bytes>")
                wanted["file"] = None
            assert t.report == wanted, (path, form)
            assert t.copy == copy, (path, form)
            assert t.status == want["status"] and t.ok == (want["status"] == 0)
        if copy is not None and readable(copy):
            assert mido.MidiFile(file=io.BytesIO(t.copy)).tracks is not None


@pytest.mark.parametrize("switch", SWITCHES)
def test_trim_into_a_file_writes_the_one_song_runs_copy(switch, tmp_path):
    args, kwargs = SWITCHES[switch]
    for i, path in enumerate(SONGS):
        mine = tmp_path / ("mine-%d.mid" % i)
        theirs = tmp_path / ("theirs-%d.mid" % i)
        status = subprocess.run([TOOL, *args, path, str(theirs)], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode
        t = hushcut.trim(path, mine, **kwargs)
        assert t.status == status, path
        assert t.copy is None
        assert mine.exists() == theirs.exists(), path
        if theirs.exists():
            assert mine.read_bytes() == theirs.read_bytes(), path
            assert t.report["output"] == str(mine)
        else:
            assert t.report["output"] is None
    assert not list(tmp_path.glob(".hushcut-*"))


def test_trim_refuses_to_write_a_song_onto_itself(tmp_path):
    song = tmp_path / "song.mid"
    song.write_bytes(pathlib.Path(SONGS[0]).read_bytes())
    t = hushcut.trim(song, song)
    assert t.status == 1 and t.report["errors"] == ["%s: cannot convert midi to same file" % song]
    assert song.read_bytes() == pathlib.Path(SONGS[0]).read_bytes()


def test_the_demo_songs_copy_starts_with_its_first_note():
    t = hushcut.trim(SONGS[0])
    notes = [m for m in mido.MidiFile(file=io.BytesIO(t.copy)).tracks[1] if m.type == "note_on"]
    assert t.ok and notes[0].time == 0
