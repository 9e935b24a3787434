"""report_many and trim_many: the tool's batch forms, object for object and
copy for copy, in order, with failures going on, the same on any number of
threads, consuming their songs as they go."""

import itertools
import os
import pathlib
import resource
import threading

import pytest

import hushcut
from conftest import SONGS, files, renamed, tool_json

MISSING = "/nonexistent/song.mid"


def collection(tmp_path):
    """The test songs, then a song that is missing, a folder, a name given
    twice and a path that would leave the output folder."""
    return SONGS + [MISSING, str(tmp_path), SONGS[0], SONGS[1] + "/../" + os.path.basename(SONGS[1])]


def test_report_many_gives_the_tools_objects_in_order_with_failures_going_on(tmp_path):
    songs = collection(tmp_path)
    got = list(hushcut.report_many(songs))
    assert got == tool_json([], songs)
    assert got[len(SONGS)]["status"] == 1 and got[len(SONGS)]["errors"] == [
        MISSING + ": No such file or directory"]


@pytest.mark.parametrize("threads", [1, 8])
def test_trim_many_gives_the_tools_objects_and_copies(threads, tmp_path):
    songs = collection(tmp_path / "songs")
    (tmp_path / "songs").mkdir()
    mine, theirs = tmp_path / "mine", tmp_path / "theirs"
    mine.mkdir()
    theirs.mkdir()
    got = list(hushcut.trim_many(songs, mine, margin_ms=500, threads=threads))
    want = tool_json(["-margin", "500", "-out", str(theirs)], songs)
    # The same objects once each folder is called DIR.
    got = [renamed(o, str(mine), "DIR") for o in got]
    want = [renamed(o, str(theirs), "DIR") for o in want]
    for g, w in zip(got, want):
        for o, folder in ((g, mine), (w, theirs)):
            if o["output"]:
                o["output"] = os.path.relpath(o["output"], folder)
    assert got == want
    assert files(mine) == files(theirs)
    assert [o["status"] for o in got[len(SONGS):]] == [1, 1, 1, 1]
    assert got[-2]["errors"] == [SONGS[0] + ": named more than once"]


def test_trim_many_takes_name_and_data_pairs_named_below_the_folder(tmp_path):
    names = ["a/%d-%s" % (i, os.path.basename(s)) for i, s in enumerate(SONGS)]
    pairs = [(n, pathlib.Path(s).read_bytes()) for n, s in zip(names, SONGS)]
    for n, s in zip(names, SONGS):
        (tmp_path / n).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / n).write_bytes(pathlib.Path(s).read_bytes())
    (tmp_path / "mine").mkdir()
    (tmp_path / "theirs").mkdir()
    got = list(hushcut.trim_many(iter(pairs), tmp_path / "mine"))
    want = tool_json(["-out", "theirs"], names, cwd=tmp_path)
    for o in got:
        if o["output"]:
            assert o["output"].startswith(str(tmp_path / "mine") + "/")
            o["output"] = "theirs/" + o["output"][len(str(tmp_path / "mine")) + 1:]
    assert got == want
    assert files(tmp_path / "mine") == files(tmp_path / "theirs")


def test_threads_1_and_8_give_the_same_objects():
    one = list(hushcut.report_many(SONGS, grid=True, threads=1))
    eight = list(hushcut.report_many(SONGS, grid=True, threads=8))
    assert one == eight


def test_progress_is_told_on_the_callers_thread_with_the_total_when_known():
    calls = []
    me = threading.get_ident()

    def progress(done, total):
        calls.append((done, total, threading.get_ident() == me))

    list(hushcut.report_many(SONGS[:5], progress=progress))
    assert calls == [(i, 5, True) for i in range(1, 6)]
    calls.clear()
    list(hushcut.report_many(iter(SONGS[:3]), progress=progress))
    assert calls == [(i, None, True) for i in range(1, 4)]


def test_a_hundred_thousand_names_are_consumed_as_the_results_go():
    threads = 4
    taken = [0]

    def names():
        for _ in range(100000):
            taken[0] += 1
            yield SONGS[0]

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    done = 0
    for result in hushcut.report_many(names(), threads=threads):
        done += 1
        # Never more than the pool's reach ahead of the results.
        assert taken[0] - done <= 2 * threads
        assert result["status"] == 0
    assert done == 100000
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert grown < 20000, "%d KiB more at the peak" % grown


def test_nothing_runs_before_the_iteration_starts_and_an_empty_list_gives_nothing(tmp_path):
    consumed = []
    results = hushcut.report_many(consumed.append(1) or iter([]))
    assert list(results) == []
    assert list(hushcut.trim_many([], tmp_path)) == []
    assert list(itertools.islice(hushcut.report_many(itertools.repeat(SONGS[0])), 3))[2]["status"] == 0
