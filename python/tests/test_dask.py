"""examples/dask_trim.py over a LocalCluster of two worker processes gives
the objects and copies of the tool's -json -out batch over the same songs,
with the songs as paths and as bytes read by the caller."""

import json
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import SONGS, SOURCE, files, renamed, tool_json

EXAMPLE = SOURCE / "examples" / "dask_trim.py"


@pytest.fixture(scope="module")
def collection(tmp_path_factory):
    """A few hundred songs: the test songs three times over, a missing one
    and one named twice; and the tool's batch over them."""
    root = tmp_path_factory.mktemp("dask")
    names = []
    for copy in ("a", "b", "c"):
        (root / "songs" / copy).mkdir(parents=True)
        for song in SONGS:
            target = root / "songs" / copy / pathlib.Path(song).name
            shutil.copyfile(song, target)
            names.append(str(target))
    names += [str(root / "songs" / "missing.mid"), names[5]]
    (root / "tool").mkdir()
    objects = tool_json(["-out", str(root / "tool")], names)
    return root, names, objects


@pytest.mark.parametrize("form", ["paths", "bytes"])
def test_the_dask_example_gives_the_tools_objects_and_copies(form, collection):
    root, names, expected = collection
    out = root / form
    out.mkdir()
    listing = root / "names.txt"
    listing.write_text("".join(name + "\n" for name in names))
    report = root / (form + ".jsonl")
    run = subprocess.run([sys.executable, str(EXAMPLE), "--names", str(listing), "--out", str(out),
                          "--jsonl", str(report), "--batch", "50", "--workers", "2"]
                         + (["--bytes"] if form == "bytes" else []),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert run.returncode == 1, run.stderr.decode()[-3000:]
    got = [json.loads(line) for line in report.read_text().splitlines()]
    assert len(got) == len(names)

    def same(obj, folder):
        obj = renamed(obj, str(folder), "OUT")
        if obj["output"]:
            obj["output"] = obj["output"].replace(str(folder), "OUT", 1)
        return obj

    assert [same(o, out) for o in got] == [same(o, root / "tool") for o in expected]
    assert files(out) == files(root / "tool")
    stderr = run.stderr.decode()
    assert "failed: %s: %s: No such file or directory" % (names[-2], names[-2]) in stderr
    assert "failed: %s: %s: named more than once" % (names[-1], names[-1]) in stderr


def example_module():
    import importlib.util

    spec = importlib.util.spec_from_file_location("dask_trim", EXAMPLE)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    return example


def test_a_failed_tasks_songs_have_every_key_of_the_others(tmp_path):
    (tmp_path / "out").mkdir()
    tools = tool_json(["-out", str(tmp_path / "out")], [str(tmp_path / "missing.mid")])[0]
    obj = example_module().failed_task("x.mid", RuntimeError("lost"))
    assert list(obj) == list(tools)
    assert obj["errors"] == ["the task failed: RuntimeError: lost"] and obj["ok"] is False


def test_a_worker_killed_in_the_middle_loses_and_doubles_no_song(tmp_path):
    """One of three worker processes is killed (SIGKILL) while the run is
    under way: every song still has one object and one copy, the tool's."""
    import os
    import re
    import signal
    import threading
    import time

    from distributed import Client, LocalCluster

    from conftest import bigsong

    example = example_module()
    (tmp_path / "songs").mkdir()
    names = []
    for i in range(600):
        path = tmp_path / "songs" / ("%03d.mid" % i)
        path.write_bytes(bigsong(2000 + i))
        names.append(str(path))
    (tmp_path / "tool").mkdir()
    expected = tool_json(["-out", str(tmp_path / "tool")], names)
    out = tmp_path / "out"
    out.mkdir()

    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as client:
        pids = client.run(os.getpid)
        got = {}
        runner = threading.Thread(target=lambda: got.update(
            results=example.run(client, names, str(out), {}, size=5)))
        runner.start()
        killed = None
        while runner.is_alive() and killed is None:
            busy = [w for w, tasks in client.processing().items() if tasks]
            if busy and any(out.rglob("*.mid")):
                killed = pids[busy[0]]
                os.kill(killed, signal.SIGKILL)
            time.sleep(0.002)
        runner.join()
    assert killed is not None, "the run ended before a worker could be killed"

    def same(obj, folder):
        obj = dict(obj)
        if obj["output"]:
            obj["output"] = obj["output"].replace(str(folder), "OUT", 1)
        return obj

    assert [same(o, out) for o in got["results"]] == [same(o, tmp_path / "tool") for o in expected]
    written = files(out)
    leftovers = {n for n in written if re.search(r"(^|/)\.hushcut-[A-Za-z0-9]{6}$", n)}
    assert {n: written[n] for n in written if n not in leftovers} == files(tmp_path / "tool")
