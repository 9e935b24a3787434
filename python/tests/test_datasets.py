"""What a dataset builder leans on: a batch that delivers every result before
a bad entry, whatever on_error says; ``ok`` in each form, as ``-json`` has
it; and songs streamed out of zip and tar archives with their paths kept."""

import io
import itertools
import pathlib
import subprocess
import tarfile
import zipfile

import mido
import pytest
import tqdm

import hushcut
from conftest import SONGS, TOOL, files, tool_json

GOOD = SONGS[0]
DAMAGED = b"MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\x10\0\x90\x3c"
NOT_MIDI = b"hello, not a song"


def raising(songs, error):
    yield from songs
    raise error


def many(form, songs, tmp_path, **options):
    if form == "report":
        return hushcut.report_many(songs, threads=4, **options)
    return hushcut.trim_many(songs, tmp_path, threads=4, **options)


def goods(n, form):
    """n good songs: paths in a report, pairs of their own names in a copy."""
    song = open(GOOD, "rb").read()
    return [GOOD if form == "report" else ("s%d.mid" % next(COUNT), song) for _ in range(n)]


COUNT = itertools.count()
BAD = 5
# (songs of a form, on_error, what comes out: "good" or "failed" objects in
# order, and the exception raised after them or None)
BATCHES = {
    # Beyond the batch's reach ahead (8 songs on 4 threads) and within it.
    "bad entry, raise": (lambda f: goods(12, f) + [BAD] + goods(3, f), "raise", ["good"] * 12,
                         TypeError),
    "bad entry, record": (lambda f: goods(12, f) + [BAD] + goods(3, f), "record",
                          ["good"] * 12 + ["failed"] + ["good"] * 3, None),
    "bad entry early, raise": (lambda f: goods(2, f) + [BAD] + goods(3, f), "raise",
                               ["good"] * 2, TypeError),
    "raising iterable, raise": (lambda f: raising(goods(2, f), OSError("gone")), "raise",
                                ["good"] * 2, OSError),
    "raising iterable, record": (lambda f: raising(goods(2, f), OSError("gone")), "record",
                                 ["good"] * 2 + ["failed"], None),
}


@pytest.mark.parametrize("form", ["report", "trim"])
@pytest.mark.parametrize("case", BATCHES)
def test_a_bad_entry_loses_no_result_before_it(case, form, tmp_path):
    songs, on_error, want, raised = BATCHES[case]
    songs = songs(form)
    got = []
    if raised:
        with pytest.raises(raised):
            for obj in many(form, songs, tmp_path, on_error=on_error):
                got.append(obj)
    else:
        got = list(many(form, songs, tmp_path, on_error=on_error))
    assert ["good" if o["ok"] else "failed" for o in got] == want
    keys = list(got[0])
    for obj in got:
        assert list(obj) == keys
        if not obj["ok"]:
            assert obj["file"] is None and obj["status"] == 1 and len(obj["errors"]) == 1
            assert obj["errors"][0].startswith(("TypeError: ", "OSError: gone"))


@pytest.mark.parametrize("single", ["x.mid", b"x.mid", pathlib.Path("x.mid")])
def test_a_single_song_as_songs_asks_for_a_list(single, tmp_path):
    for call in (lambda: hushcut.report_many(single), lambda: hushcut.trim_many(single, tmp_path)):
        with pytest.raises(TypeError, match="pass a list"):
            call()


# name -> (bytes, ok)
OK_SONGS = {"clean.mid": (open(GOOD, "rb").read(), True), "damaged.mid": (DAMAGED, False),
            "notmidi.mid": (NOT_MIDI, False)}


def test_ok_in_every_form_and_in_json(tmp_path):
    for name, (data, _) in OK_SONGS.items():
        (tmp_path / name).write_bytes(data)
    names = list(OK_SONGS)
    want = [OK_SONGS[n][1] for n in names]
    paths = [str(tmp_path / n) for n in names]
    (tmp_path / "out").mkdir()
    assert [o["ok"] for o in tool_json([], paths)] == want
    assert [o["ok"] for o in tool_json(["-out", str(tmp_path / "out")], names, cwd=tmp_path)] == want
    assert [hushcut.report(p)["ok"] for p in paths] == want
    # A report's status is 0 for every song it could open, damaged or not.
    assert [hushcut.report(p)["status"] for p in paths] == [0, 0, 0]
    assert [hushcut.trim(p).report["ok"] for p in paths] == want
    assert [o["ok"] for o in hushcut.report_many(paths)] == want
    (tmp_path / "out2").mkdir()
    pairs = [(n, OK_SONGS[n][0]) for n in names]
    assert [o["ok"] for o in hushcut.trim_many(pairs, tmp_path / "out2")] == want
    # -grid on a time-code division: no bars, not ok.
    timecode = bytearray(OK_SONGS["clean.mid"][0])
    timecode[12:14] = b"\xe7\x28"
    (tmp_path / "timecode.mid").write_bytes(timecode)
    assert tool_json(["-grid"], [str(tmp_path / "timecode.mid")])[0]["ok"] is False
    assert hushcut.report(bytes(timecode), grid=True)["ok"] is False
    assert hushcut.report(bytes(timecode))["ok"] is True


class NonSeekable(io.RawIOBase):
    """A pipe's stream of bytes: read once, never sought."""

    def __init__(self, data):
        self.data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self.data.readinto(buffer)


MEMBERS = {"a/one.mid": "clean", "/abs/Two.MIDI": "clean", "three.Smf": "clean",
           "b/c/four.KAR": "clean", "notes.txt": None, "damaged.mid": "damaged",
           "up/../../evil.mid": "clean"}


def archive(kind, path):
    song = open(GOOD, "rb").read()
    datas = {"clean": song, "damaged": DAMAGED, None: b"just text"}
    if kind == "zip":
        with zipfile.ZipFile(path, "w") as z:
            for name, what in MEMBERS.items():
                z.writestr(name, datas[what])
        return
    mode = "w" if kind == "tar" else "w:" + kind.split(".")[1]
    with tarfile.open(path, mode) as t:
        for name, what in MEMBERS.items():
            info = tarfile.TarInfo(name)
            info.size = len(datas[what])
            t.addfile(info, io.BytesIO(datas[what]))


@pytest.mark.parametrize("kind", ["zip", "tar", "tar.gz", "tar.bz2", "tar.xz"])
def test_members_of_an_archive_are_trimmed_at_their_paths(kind, tmp_path):
    path = tmp_path / ("songs." + kind)
    archive(kind, path)
    got = list(hushcut.members(str(path)))
    assert [n for n, _ in got] == ["a/one.mid", "abs/Two.MIDI", "three.Smf", "b/c/four.KAR",
                                   "damaged.mid", "up/../../evil.mid"]
    out = tmp_path / "trimmed"
    out.mkdir()
    objects = list(hushcut.trim_many(hushcut.members(path), out))
    assert [(o["file"], o["ok"]) for o in objects] == [
        ("a/one.mid", True), ("abs/Two.MIDI", True), ("three.Smf", True),
        ("b/c/four.KAR", True), ("damaged.mid", False), ("up/../../evil.mid", False)]
    assert objects[-1]["errors"] == ["up/../../evil.mid: a path with a .. component would leave "
                                     + str(out)]
    written = files(out)
    assert sorted(written) == ["a/one.mid", "abs/Two.MIDI", "b/c/four.KAR", "damaged.mid",
                               "three.Smf"]
    # An independent reader finds the first note at the start of the copy.
    tick = 0
    for message in mido.merge_tracks(mido.MidiFile(file=io.BytesIO(written["a/one.mid"])).tracks):
        tick += message.time
        if message.type == "note_on" and message.velocity:
            break
    assert tick == 0
    with open(path, "rb") as file:
        reports = list(hushcut.report_many(hushcut.members(file)))
    assert [o["ok"] for o in reports] == [True] * 4 + [False, False]
    if kind == "zip":
        with pytest.raises(ValueError, match="seekable"):
            list(hushcut.members(NonSeekable(path.read_bytes())))
    else:  # a tar is read as a stream, as from a pipe
        streamed = list(hushcut.members(NonSeekable(path.read_bytes())))
        assert [(n, d) for n, d in streamed if isinstance(d, bytes)] == [
            (n, d) for n, d in got if isinstance(d, bytes)]
    # The same song as the tool trims it.
    (tmp_path / "t").mkdir()
    tool_copy = tmp_path / "t" / "one.mid"
    subprocess.run([TOOL, GOOD, str(tool_copy)], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    for name in ("a/one.mid", "abs/Two.MIDI", "three.Smf", "b/c/four.KAR"):
        assert written[name] == tool_copy.read_bytes(), name


def test_relative_to_names_the_copies_below_the_root(tmp_path):
    root = tmp_path / "data" / "songs"
    (root / "a").mkdir(parents=True)
    song = open(GOOD, "rb").read()
    (root / "a" / "x.mid").write_bytes(song)
    (tmp_path / "outside.mid").write_bytes(song)
    out = tmp_path / "out"
    out.mkdir()
    names = [str(root / "a" / "x.mid"), str(tmp_path / "outside.mid")]
    got = list(hushcut.trim_many(names, out, relative_to=root, on_error="record"))
    assert [(o["file"], o["output"], o["ok"]) for o in got] == [
        (names[0], str(out / "a" / "x.mid"), True), (names[1], None, False)]
    assert got[1]["errors"] == ["%s: not below %s" % (names[1], root)]
    assert list(got[0]) == list(got[1])
    assert files(out) == {"a/x.mid": hushcut.trim(song).copy}


def test_a_tqdm_bar_wraps_the_iterator():
    bar_text = io.StringIO()
    songs = [GOOD] * 5
    got = list(tqdm.tqdm(hushcut.report_many(songs), total=len(songs), file=bar_text))
    assert len(got) == 5 and "5/5" in bar_text.getvalue()
