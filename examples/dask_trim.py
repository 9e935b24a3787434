"""Trims a collection of MIDI songs over a Dask cluster and gathers every
song's JSON object into one JSON Lines file, in the order of the names.

The songs go to the workers in batches, each batch one task that runs
hushcut.trim_many on all of the worker's processors and writes the copies
below OUT (as hushcut -json -out OUT does). The songs are paths on storage
every worker sees, or, with --bytes, read by the caller and sent with the
tasks. OUT must be at the same path on every worker.

    dask_trim.py --names NAMES --out OUT --jsonl REPORT [--scheduler ADDRESS]
                 [--batch N] [--bytes] [--workers N] [-start | -end]
                 [--margin MS] [--grid]

Without --scheduler the cluster is a LocalCluster of --workers processes on
this machine. OUT is made when it does not exist. Songs that fail are
listed on standard error and have status 1 in REPORT; a task that fails as a
whole gives each of its songs an object saying why, with every key of the
others, so that none is lost. A worker that dies in the middle of a task
loses no song: the cluster runs the task again on another worker, which
writes the same copies. Exit status: 0 when every song was trimmed, 1 when
any failed.

Run it with the interpreter the package is installed for (.venv/bin/python
after the README's install): the LocalCluster's workers are started with
the same one.
"""

import argparse
import json
import os
import sys

from distributed import Client, LocalCluster, as_completed


def trim_batch(songs, out, options):
    """Runs on a worker: trim_many over one batch; the objects in order."""
    import hushcut

    return list(hushcut.trim_many(songs, out, **options))


def key(name):
    """The path below OUT that -out gives a song: empty and "." components
    left out, so that two spellings of one name are one."""
    return "/".join(part for part in name.split("/") if part not in ("", "."))


def batches(names, size):
    """Batches of indices into names, in order, each naming of a song in the
    batch of its first, so that trim_many refuses it as -out does."""
    first = {}
    groups = []
    for index, name in enumerate(names):
        k = key(name)
        if k in first:
            groups[first[k]].append(index)
            continue
        if not groups or len(groups[-1]) >= size:
            groups.append([])
        first[k] = len(groups) - 1
        groups[-1].append(index)
    return groups


def failed_task(name, error):
    """The object of a song whose task failed: the keys of -json -out's
    object for a song that could not be opened."""
    obj = {"file": name, "format": None, "tracks": None, "division": None}
    for time in ("first_event", "last_event", "first_note", "last_note", "end"):
        obj[time] = None
    obj.update(pauses=[], already_trimmed=False, window=None, warnings=[],
               errors=["the task failed: %s: %s" % (type(error).__name__, error)], output=None,
               status=1, ok=False, settings_dropped=0)
    return obj


def read_song(name):
    with open(name, "rb") as song:
        return name, song.read()


def run(client, names, out, options, size=200, send_bytes=False, in_flight=None):
    """Trims the songs over the client's cluster; every song's object, in
    the order of the names. At most in_flight tasks are out at once (by
    default two a worker), so that bytes read by the caller stay bounded."""
    groups = batches(names, size)
    if in_flight is None:
        in_flight = max(2, 2 * len(client.scheduler_info().get("workers", {})))
    results = [None] * len(names)
    pending = as_completed()
    owner = {}
    nextgroup = 0

    def submit():
        nonlocal nextgroup
        group = groups[nextgroup]
        songs = [names[i] for i in group]
        if send_bytes:
            try:
                songs = [read_song(name) for name in songs]
            except OSError:
                # A song the caller cannot read goes by name, to fail there
                # as a path that cannot be opened does.
                songs = [read_song(n) if _readable(n) else n for n in songs]
        future = client.submit(trim_batch, songs, out, options, pure=False)
        owner[future.key] = nextgroup
        pending.add(future)
        nextgroup += 1

    while nextgroup < len(groups) and pending.count() < in_flight:
        submit()
    for future in pending:
        group = groups[owner.pop(future.key)]
        try:
            objects = future.result()
        except Exception as error:  # the task as a whole: each song says so
            objects = [failed_task(names[i], error) for i in group]
        for i, obj in zip(group, objects):
            results[i] = obj
        future.release()
        if nextgroup < len(groups):
            submit()
    return results


def _readable(name):
    try:
        with open(name, "rb"):
            return True
    except OSError:
        return False


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--names", required=True, help="a file of song paths, one a line")
    parser.add_argument("--out", required=True, help="the folder the copies go below")
    parser.add_argument("--jsonl", required=True, help="the JSON Lines file to write")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the LocalCluster")
    parser.add_argument("--batch", type=int, default=200, help="songs per task")
    parser.add_argument("--bytes", action="store_true", help="send the songs' bytes with the tasks")
    side = parser.add_mutually_exclusive_group()
    side.add_argument("-start", action="store_true", help="trim the start only")
    side.add_argument("-end", action="store_true", help="trim the end only")
    parser.add_argument("--margin", type=int, help="milliseconds of each pause to keep")
    parser.add_argument("--grid", action="store_true", help="cut whole bars only")
    args = parser.parse_args(argv)
    if os.path.exists(args.out) and not os.path.isdir(args.out):
        parser.error("--out %s is not a folder" % args.out)
    try:
        os.makedirs(args.out, exist_ok=True)
    except OSError as error:
        parser.error("cannot make the output folder --out %s: %s" % (args.out, error.strerror))

    with open(args.names) as listing:
        names = [line.rstrip("\n") for line in listing if line.strip()]
    options = {"start": not args.end, "end": not args.start, "margin_ms": args.margin,
               "grid": args.grid}
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        results = run(client, names, args.out, options, args.batch, args.bytes)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = 0
    with open(args.jsonl, "w") as report:
        for obj in results:
            report.write(json.dumps(obj, ensure_ascii=False) + "\n")
            if obj["status"] != 0:
                failed += 1
                print("failed: %s: %s" % (obj["file"], "; ".join(obj["errors"]) or "see the report"),
                      file=sys.stderr)
    print("%d songs: %d failed" % (len(results), failed), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
