"""Measures the Python package against the tool and against pure Python:

- trim_many over the batch benchmark's small songs against the tool's
  -json -out batch over the same songs, which gives the objects trim_many
  gives (goal: at most 1.1 times the tool's time), and against its -out
  batch;
- report_many over them against the tool's -json batch (goal: at most 1.1
  times);
- trim of a generated 22 MB song in memory, bytes to bytes, against trim
  from its path into a file (goal: at most 1.2 times);
- trim of bytes to bytes, song by song, against a pure-Python mido loop
  doing the same trim (load, shift the events, save);
- the cost of one report() call on a small song, in microseconds.

Every call runs on its default threads (the processors); each time is the
median of the runs.

Usage (a build with the tests and the benchmarks, whose python/ folder holds
the package):

    cmake -S . -B build -DHUSHCUT_TESTS=ON -DHUSHCUT_BENCH=ON && cmake --build build -j
    /usr/bin/python3 bench/python.py [BUILD] [--songs N] [--size 20k] [--runs 3]

Not part of CI: timings depend on the machine and its load.
"""

import argparse
import io
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--songs", type=int, default=10000)
parser.add_argument("--size", default="20k")
parser.add_argument("--runs", type=int, default=3)
args = parser.parse_args()
build = pathlib.Path(args.build).resolve()
sys.path.insert(0, str(build / "python"))

import hushcut  # noqa: E402
import mido  # noqa: E402

tool = build / "tool" / "hushcut"
makesongs = build / "bench" / "makesongs"
makesong = build / "bench" / "makesong"


def median_time(run, before=None):
    times = []
    for _ in range(args.runs):
        if before:
            before()
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def median_times(first, second, before=None):
    """The medians of two runs measured in turns, so that a change in the
    machine's load falls on both alike."""
    times = ([], [])
    for _ in range(args.runs):
        for run, kept in ((first, times[0]), (second, times[1])):
            if before:
                before()
            start = time.perf_counter()
            run()
            kept.append(time.perf_counter() - start)
    return statistics.median(times[0]), statistics.median(times[1])


def mido_trim(data):
    """The trim in pure Python: the first note's tick to 0, nothing after the
    last note's, every track shifted alike; saved to bytes."""
    song = mido.MidiFile(file=io.BytesIO(data))
    first, last = None, 0
    for track in song.tracks:
        now = 0
        for message in track:
            now += message.time
            if message.type in ("note_on", "note_off"):
                first = now if first is None else min(first, now)
                last = max(last, now)
    first = first or 0
    for track in song.tracks:
        now = previous = 0
        for message in track:
            now += message.time
            at = min(max(now, first), last) - first
            message.time = at - previous
            previous = at
    out = io.BytesIO()
    song.save(file=out)
    return out.getvalue()


with tempfile.TemporaryDirectory(prefix="hushcut-python-bench-") as temp:
    temp = pathlib.Path(temp)
    many = temp / "many"
    many.mkdir()
    subprocess.run([str(makesongs), str(many), str(args.songs), args.size], check=True,
                   stdout=subprocess.DEVNULL)
    os.chdir(many)
    names = sorted(str(p.relative_to(many)) for p in many.glob("*/*.mid"))
    datas = [pathlib.Path(n).read_bytes() for n in names]  # and into the page cache
    out = temp / "out"

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()

    threads = os.cpu_count()
    print("== %d songs of %s, %d threads, median of %d runs" % (len(names), args.size, threads, args.runs))
    def tool_run(*options):
        return lambda: subprocess.run([str(tool), *options] + names, check=True, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)

    batch = median_time(tool_run("-out", str(out)), fresh)
    print("tool -out batch        %8.3f s" % batch)
    json_batch, many_time = median_times(tool_run("-json", "-out", str(out)),
                                         lambda: [None for _ in hushcut.trim_many(names, out)], fresh)
    print("tool -json -out batch  %8.3f s" % json_batch)
    print("trim_many              %8.3f s   %.2f x the -json -out batch (goal <= 1.1), %.2f x the -out batch"
          % (many_time, many_time / json_batch, many_time / batch))
    report_batch, reports_time = median_times(tool_run("-json"), lambda: [None for _ in hushcut.report_many(names)])
    print("tool -json batch       %8.3f s" % report_batch)
    print("report_many            %8.3f s   %.2f x the -json batch (goal <= 1.1)"
          % (reports_time, reports_time / report_batch))

    large = temp / "large.mid"
    subprocess.run([str(makesong), str(large), "22M"], check=True, stdout=subprocess.DEVNULL)
    large_bytes = large.read_bytes()
    large_out = temp / "large-out.mid"
    to_file, in_memory = median_times(lambda: hushcut.trim(large, large_out),
                                      lambda: hushcut.trim(large_bytes).copy)
    print("trim of %.0f MB         %8.3f s from its path into a file, %.3f s bytes to bytes: %.2f x (goal <= 1.2)"
          % (len(large_bytes) / 1e6, to_file, in_memory, in_memory / to_file))

    sample = datas[:1000]
    each = median_time(lambda: [hushcut.trim(d).copy for d in sample]) / len(sample)
    pure = median_time(lambda: [mido_trim(d) for d in sample[:100]]) / min(100, len(sample))
    print("trim bytes to bytes    %8.1f us a song" % (each * 1e6))
    print("mido loop, same trim   %8.1f us a song   %.0f x trim" % (pure * 1e6, pure / each))

    small = str(build.parent / "demo" / "pauses.mid") if (build.parent / "demo").is_dir() else names[0]
    small_bytes = pathlib.Path(small).read_bytes()
    calls = 20000
    per_path = median_time(lambda: [hushcut.report(small) for _ in range(calls)]) / calls
    per_bytes = median_time(lambda: [hushcut.report(small_bytes) for _ in range(calls)]) / calls
    print("report of a small song %8.1f us a call from a path, %.1f us from bytes (%d bytes)"
          % (per_path * 1e6, per_bytes * 1e6, len(small_bytes)))
