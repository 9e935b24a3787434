"""The objects are json.loads of the tool's -json and -json -out lines
exactly: the same keys in the same order, each value of the same type (an
int where the line has an integer, a float where a fraction and for every
"seconds", None for null), over the project's songs, a song of more than a hundred warnings and
names that are not UTF-8; and every kind of buffer, and a large song copied
in parts into memory, give what their bytes give."""

import io
import json
import os
import pathlib
import subprocess

import mido
import pytest

import hushcut
from conftest import CUTS, SONGS, TOOL, renamed


def exact(value):
    """The value with its type and, for a dict, its keys' order."""
    if isinstance(value, dict):
        return ("dict", [(key, exact(item)) for key, item in value.items()])
    if isinstance(value, list):
        return ("list", [exact(item) for item in value])
    return (type(value).__name__, value)


def float_seconds(obj):
    """A time's seconds as the package gives them: a float, even when whole."""
    if isinstance(obj.get("seconds"), int):
        obj["seconds"] = float(obj["seconds"])
    return obj


def lines(args, names, cwd):
    run = subprocess.run([TOOL, *args, "-json", *names], cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, check=False)
    assert run.returncode in (0, 1), run.stderr
    objects = [json.loads(line, object_hook=float_seconds) for line in run.stdout.splitlines()]
    assert len(objects) == len(names)
    return objects


def warning_song():
    track = bytes.fromhex("10 90 FF 40 10 80 FF 40") * 60 + bytes.fromhex("00 FF 2F 00")
    return b"MThd\0\0\0\6\0\0\0\1\0\x60" + b"MTrk" + len(track).to_bytes(4, "big") + track


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """A folder of songs: the project's songs, the warning song, and the demo
    song under names that are not UTF-8."""
    folder = tmp_path_factory.mktemp("songs")
    demo = pathlib.Path(SONGS[0]).read_bytes()
    extra = {b"warnings.mid": warning_song(), b"bad-\xff.mid": demo, b"cut-\xe2\x82.mid": demo}
    extra.update((os.fsencode(os.path.basename(s)), pathlib.Path(s).read_bytes()) for s in SONGS)
    for name, data in extra.items():
        with open(os.path.join(os.fsencode(folder), name), "wb") as f:
            f.write(data)
    return folder


def names(folder):
    return sorted(os.fsdecode(n) for n in os.listdir(os.fsencode(folder)))


@pytest.mark.parametrize("cut", CUTS)
def test_report_objects_are_the_tools_exactly(cut, folder):
    args, kwargs = CUTS[cut]
    songs = [os.path.join(folder, n) for n in names(folder)]
    wanted = lines(args, songs, folder)
    assert any("warnings_more" in w for w in wanted) and any("file_bytes" in w for w in wanted)
    for song, want in zip(songs, wanted):
        assert exact(hushcut.report(song, **kwargs)) == exact(want), song
        bytes_want = renamed(want, want["file"], "<bytes>")
        bytes_want["file"] = None
        bytes_want.pop("file_bytes", None)
        data = pathlib.Path(song).read_bytes()
        assert exact(hushcut.report(data, **kwargs)) == exact(bytes_want), song
    got = list(hushcut.report_many(songs, **kwargs))
    assert [exact(g) for g in got] == [exact(w) for w in wanted]


@pytest.mark.parametrize("cut", CUTS)
def test_trim_objects_are_the_tools_exactly(cut, folder, tmp_path):
    args, kwargs = CUTS[cut]
    songs = names(folder)
    (tmp_path / "tool").mkdir()
    (tmp_path / "many").mkdir()
    wanted = lines(args + ["-out", str(tmp_path / "tool")], songs, folder)
    assert any("settings_dropped" in w and w["output"] for w in wanted)
    os.chdir(folder)
    for song, want in zip(songs, wanted):
        t = hushcut.trim(song, **kwargs)
        assert exact(t.report) == exact(dict(want, output=None)), song
    got = list(hushcut.trim_many(songs, tmp_path / "many", **kwargs))
    many = [renamed(w, str(tmp_path / "tool"), str(tmp_path / "many")) for w in wanted]
    many = [dict(m, output=m["output"] and m["output"].replace("/tool/", "/many/")) for m in many]
    assert [exact(g) for g in got] == [exact(w) for w in many]


def test_every_kind_of_buffer_gives_the_objects_and_copy_of_its_bytes():
    data = pathlib.Path(SONGS[0]).read_bytes()
    spread = bytearray(2 * len(data))
    spread[::2] = data
    forms = [bytearray(data), memoryview(data), memoryview(bytearray(data)).toreadonly(),
             memoryview(bytes(spread))[::2], memoryview(data).cast("c")]
    want = hushcut.trim(data, margin_ms=250)
    for form in forms:
        t = hushcut.trim(form, margin_ms=250)
        assert (exact(t.report), t.copy) == (exact(want.report), want.copy), form
        assert exact(hushcut.report(form)) == exact(hushcut.report(data)), form


def test_a_large_song_trimmed_in_memory_is_the_tools_copy_on_one_thread(tmp_path):
    # Four tracks of about 100 kB: the scan and the copy go in parts.
    notes = b"".join(bytes([0x10, 0x90, 40 + i % 40, 0x40, 0x10, 0x80, 40 + i % 40, 0x40]) for i in range(12000))
    track = b"\x83\x00\xc0\x05" + notes + b"\x83\x00\xff\x2f\x00"
    song = b"MThd\0\0\0\6\0\1\0\4\0\x60" + (b"MTrk" + len(track).to_bytes(4, "big") + track) * 4
    path = tmp_path / "big.mid"
    path.write_bytes(song)
    subprocess.run([TOOL, "-threads", "1", str(path), str(tmp_path / "one.mid")], check=True,
                         stdout=subprocess.DEVNULL)
    copy = (tmp_path / "one.mid").read_bytes()
    t = hushcut.trim(song)
    assert t.ok and t.copy == copy and len(copy) < len(song)
    assert len(mido.MidiFile(file=io.BytesIO(t.copy)).tracks) == 4
