"""The GIL is released while songs are read and written, and calls from
several threads at once are safe."""

import concurrent.futures
import pathlib
import threading

import hushcut
from conftest import SONGS, bigsong

BIG = bigsong(1500000)


def test_another_thread_goes_on_while_one_is_inside_a_long_trim():
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    counting = threading.Thread(target=count)
    counting.start()
    try:
        advanced = []
        for _ in range(3):
            before = counter[0]
            t = hushcut.trim(BIG)
            advanced.append(counter[0] - before)
            assert t.ok
    finally:
        stop.set()
        counting.join()
    assert all(n > 0 for n in advanced), advanced


def test_two_threads_trimming_the_same_song_make_the_same_bytes():
    alone = hushcut.trim(BIG).copy
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        copies = list(pool.map(lambda _: hushcut.trim(BIG).copy, range(2)))
    assert copies == [alone, alone]


def test_calls_from_many_threads_give_what_calls_one_after_the_other_give(tmp_path):
    datas = [pathlib.Path(s).read_bytes() for s in SONGS]
    alone = [(hushcut.trim(d, margin_ms=100).copy, hushcut.report(s)) for d, s in zip(datas, SONGS)]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        many = list(pool.map(lambda ds: (hushcut.trim(ds[0], margin_ms=100).copy, hushcut.report(ds[1])),
                             zip(datas, SONGS)))
    assert many == alone
    # Two batches at once, each on its own pool.
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        batches = list(pool.map(lambda _: list(hushcut.report_many(SONGS, threads=3)), range(2)))
    assert batches[0] == batches[1] == [r for _, r in alone]
