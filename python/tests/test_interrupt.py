"""Leaving a running trim_many early, by a break or by Ctrl-C, stops its
pool: no thread of it stays, no temporary file is left, and every copy in
place is complete."""

import itertools
import os
import signal
import threading

import pytest

import hushcut
from conftest import bigsong, threads_running

SONG = bigsong(100000)


def endless():
    for i in itertools.count():
        yield ("songs/%d.mid" % i, SONG)


def check_left(folder, before):
    assert threads_running() == before
    left = [p for p in folder.rglob("*") if p.is_file()]
    assert not [p for p in left if p.name.startswith(".hushcut-")]
    expected = hushcut.trim(SONG).copy
    for copy in left:
        assert copy.read_bytes() == expected, copy


def test_a_break_stops_the_pool_and_leaves_no_temporary_file(tmp_path):
    before = threads_running()
    for done, result in enumerate(hushcut.trim_many(endless(), tmp_path, threads=8)):
        assert result["status"] == 0
        if done == 5:
            break
    check_left(tmp_path, before)


def test_ctrl_c_stops_the_pool_and_leaves_no_temporary_file(tmp_path):
    before = threads_running()
    results = []

    def interrupt():
        # Once the batch is running, while the caller waits for a song.
        first.wait()
        os.kill(os.getpid(), signal.SIGINT)

    first = threading.Event()
    sender = threading.Thread(target=interrupt)
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        for result in hushcut.trim_many(endless(), tmp_path, threads=8):
            results.append(result)
            first.set()
    sender.join()
    assert results
    check_left(tmp_path, before)


def test_an_exception_in_progress_stops_the_pool(tmp_path):
    before = threads_running()

    def progress(done, total):
        if done == 3:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        list(hushcut.trim_many(endless(), tmp_path, threads=4, progress=progress))
    check_left(tmp_path, before)


def test_importing_starts_no_thread_and_prints_nothing():
    import subprocess
    import sys
    check = ("import os, threading\nbefore = len(os.listdir('/proc/self/task'))\nimport hushcut\n"
             "assert len(os.listdir('/proc/self/task')) == before == 1\n"
             "assert threading.active_count() == 1\n")
    run = subprocess.run([sys.executable, "-c", check], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert (run.returncode, run.stdout, run.stderr) == (0, b"", b"")


def test_the_package_leaves_the_signal_handlers_and_the_mask_as_they_were(tmp_path):
    handlers = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGPIPE,
                                                   signal.SIGHUP, signal.SIGXFSZ)}
    mask = os.umask(0o022)
    os.umask(mask)
    list(hushcut.trim_many(itertools.islice(endless(), 20), tmp_path))
    hushcut.trim(SONG, tmp_path / "one.mid")
    assert {s: signal.getsignal(s) for s in handlers} == handlers
    assert signal.pthread_sigmask(signal.SIG_BLOCK, []) == set()
    now = os.umask(0o022)
    os.umask(now)
    assert now == mask
    assert (tmp_path / "one.mid").stat().st_mode & 0o777 == 0o666 & ~mask
