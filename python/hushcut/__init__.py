"""Remove the silence before the first note and after the last note of
Standard MIDI Files, in process.

The same library and the same runs as the ``hushcut`` command line, on paths,
bytes or binary file objects, with the results as Python values:

>>> import hushcut
>>> hushcut.report("demo/pauses.mid")["first_note"]
{'tick': 384, 'seconds': 2.0}
>>> t = hushcut.trim(open("demo/pauses.mid", "rb").read())
>>> t.ok, len(t.copy)
(True, 147)

A *song* is a path (``str`` or ``os.PathLike``), the song's bytes
(``bytes``, ``bytearray``, ``memoryview``) or a binary file object (anything
with ``.read()``). ``report`` and ``trim`` work on one song, ``report_many``
and ``trim_many`` on many at once, on all processors. Every song's result is
the object that ``hushcut -json`` (or ``hushcut -json -out``) prints for it.

The package installs no signal handlers and changes no process-wide state;
the songs are read and written with the GIL released, and calls from several
threads at once run in parallel.
"""

import errno
import os
import tarfile
import zipfile

from . import _native

__all__ = ["Trimmed", "report", "trim", "report_many", "trim_many", "members", "__version__"]

# "hushcut v1.2 (Apr 04 1999)" -> "1.2"
__version__ = _native.version().split()[1].lstrip("v")

_MAX_MARGIN = _native.MAX_MARGIN
_MAX_THREADS = _native.MAX_THREADS
# The name that messages give a song that came as bytes or a file object.
_BYTES_NAME = b"<bytes>"


class Trimmed:
    """What :func:`trim` made of one song.

    ``copy``: the trimmed song's bytes when it was trimmed in memory (``None``
    where the tool would write no file, and when it was written to ``out``);
    ``report``: the object ``hushcut -json -out`` gives for the song;
    ``status``: 0 or 1, as the one-song run ends; ``ok``: ``status == 0``,
    which is the report's ``ok``: the song was read without an error and the
    copy made.
    """

    __slots__ = ("copy", "report", "status")

    def __init__(self, copy, report, status):
        self.copy = copy
        self.report = report
        self.status = status

    @property
    def ok(self):
        """Whether the song was trimmed whole and the copy made."""
        return self.status == 0

    def __repr__(self):
        copy = "None" if self.copy is None else "<%d bytes>" % len(self.copy)
        return "Trimmed(status=%d, copy=%s, file=%r)" % (self.status, copy, self.report.get("file"))


def _margin(margin_ms):
    if margin_ms is None:
        return -1
    if isinstance(margin_ms, bool) or not isinstance(margin_ms, int):
        raise TypeError("margin_ms must be an int or None, not %s" % type(margin_ms).__name__)
    if not 0 <= margin_ms <= _MAX_MARGIN:
        raise ValueError("margin_ms must be from 0 to %d, not %d" % (_MAX_MARGIN, margin_ms))
    return margin_ms


def _threads(threads):
    if threads is None:
        return _native.processors()
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError("threads must be an int or None, not %s" % type(threads).__name__)
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError("threads must be from 1 to %d, not %d" % (_MAX_THREADS, threads))
    return threads


def _switches(start, end):
    if not start and not end:
        raise ValueError("start and end are both false: there is nothing to trim")
    return bool(start), bool(end)


def _pathname(path, argument):
    """The file system's bytes of a path, as open() takes them."""
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("%s: embedded null byte" % argument)
    return name


def _ispath(song):
    return isinstance(song, (str, os.PathLike))


def _readbytes(song, argument):
    """The bytes of a bytes-like song or of a file object's read(), or None.
    The module holds bytes and read-only buffers and copies writable ones."""
    if isinstance(song, (bytes, bytearray, memoryview)):
        return song
    read = getattr(song, "read", None)
    if read is not None and callable(read):
        data = read()
        if isinstance(data, (bytes, bytearray, memoryview)):
            return data
        raise TypeError("%s: read() gave %s, not bytes (open the file in binary mode)"
                        % (argument, type(data).__name__))
    return None


def _song(song, argument="song"):
    """(name, data, file) of a song: data None for a path, file the JSON's."""
    if _ispath(song):
        return _pathname(song, argument), None, True
    data = _readbytes(song, argument)
    if data is None:
        raise TypeError("%s must be a path, bytes or a binary file object, not %s"
                        % (argument, type(song).__name__))
    return _BYTES_NAME, data, False


def _pair(song, argument):
    """(name, data) of a (name, data) pair, or None for anything else."""
    if not isinstance(song, tuple) or len(song) != 2 or not _ispath(song[0]):
        return None
    data = _readbytes(song[1], argument)
    if data is None:
        raise TypeError("%s: the data of a (name, data) pair must be bytes or a binary file "
                        "object, not %s" % (argument, type(song[1]).__name__))
    return _pathname(song[0], argument), data


def _raise_unopened(error, song):
    raise OSError(error, os.strerror(error), song)


def report(song, *, margin_ms=None, grid=False):
    """The report of one song: exactly the object ``hushcut -json`` prints.

    ``song`` is a path, bytes or a binary file object. ``margin_ms`` (0 to
    3600000) and ``grid`` shape the window as ``-margin`` and ``-grid`` do.
    The keys are ``file`` (the path as given, ``None`` for bytes and file
    objects), ``format``, ``tracks``, ``division``, ``first_event``,
    ``last_event``, ``first_note``, ``last_note``, ``end`` (each
    ``{"tick": T, "seconds": S}``), ``pauses``, ``already_trimmed``,
    ``window``, ``warnings``, ``errors``, ``output`` (None), ``status`` and
    ``ok``. Every ``seconds`` is a float (None where the song has no time).

    ``status`` is 0 whenever the song could be opened and reported, as in
    ``hushcut -json``, even for a damaged song; ``ok`` is True only when the
    song was read without an error (warnings allowed): it is False for a
    damaged song, for data that is not a MIDI file and for ``grid`` on a
    time-code division. Filter on ``ok``.

    A path that cannot be opened raises the ``OSError`` that ``open`` would
    (``FileNotFoundError``, ``IsADirectoryError``, ``PermissionError``); a
    damaged song never raises: its errors are in the result, ``ok`` False.
    """
    margin = _margin(margin_ms)
    name, data, named = _song(song)
    result, error = _native.report(name, data, named, margin, bool(grid))
    if error:
        _raise_unopened(error, song)
    return result


def trim(song, out=None, *, start=True, end=True, margin_ms=None, grid=False):
    """Trims one song as ``hushcut SONG OUT`` does; returns a :class:`Trimmed`.

    With ``out`` None the copy is made in memory, without touching the disk,
    and returned as ``Trimmed.copy``; with ``out`` a path it is written there
    as the tool writes an output (complete or not at all) and ``copy`` is
    None. ``start=True, end=False`` trims the start only (``-start``),
    ``start=False, end=True`` the end only (``-end``); both false is a
    ``ValueError``. ``margin_ms`` and ``grid`` as for :func:`report`.

    ``Trimmed.report`` is the object ``hushcut -json -out`` gives for the
    song, ``output`` the path written (None in memory). A path that cannot be
    opened raises the ``OSError`` that ``open`` would; a damaged song never
    raises: its errors are in the report, ``ok`` False (``status`` 1 when no
    copy was written), and ``copy`` is what the tool would write (None for a song whose header cannot be read). An output
    that cannot be written fails the same way, its message in ``errors``.
    """
    start, end = _switches(start, end)
    margin = _margin(margin_ms)
    name, data, named = _song(song)
    if out is None:
        output = None
    elif _ispath(out):
        output = _pathname(out, "out")
    else:
        raise TypeError("out must be a path or None, not %s" % type(out).__name__)
    result, status, copy, error = _native.trim(name, data, named, output, start, end, margin,
                                               bool(grid))
    if error:
        _raise_unopened(error, song)
    return Trimmed(copy, result, status)


def _total(songs):
    try:
        return len(songs)
    except TypeError:
        return None


def _iterate(songs):
    if isinstance(songs, (str, bytes, bytearray, memoryview, os.PathLike)):
        raise TypeError("songs must be an iterable of songs, not a single %s: pass a list, "
                        "such as [song]" % type(songs).__name__)
    try:
        return iter(songs)
    except TypeError:
        raise TypeError("songs must be an iterable, not %s" % type(songs).__name__) from None


def _progress(progress):
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable or None, not %s" % type(progress).__name__)
    return progress


def _on_error(on_error):
    if on_error not in ("raise", "record"):
        raise ValueError('on_error must be "raise" or "record", not %r' % (on_error,))
    return on_error


# The keys of every object, in the order the tool writes them.
_TIMES = ("first_event", "last_event", "first_note", "last_note", "end")


def _failed(message, copying, name=None):
    """The object of an entry that failed before it was run: every key there,
    nothing known, ``message`` its one error."""
    obj = {"file": name, "format": None, "tracks": None, "division": None}
    for key in _TIMES:
        obj[key] = None
    obj.update(pauses=[], already_trimmed=False, window=None, warnings=[], errors=[message],
               output=None, status=1, ok=False)
    if copying:
        obj["settings_dropped"] = 0
    return obj


class _Refused:
    """The data of an archive's member that is not taken: its name leads out
    of the folder. Either batch gives it a failed object."""

    __slots__ = ("name",)

    def __init__(self, name):
        self.name = name


class _FailedEntry(Exception):
    """An entry whose failed object is made without running it."""

    def __init__(self, obj):
        super().__init__(obj["errors"][0])
        self.object = obj


def _refused(song, copying, where):
    """Raises the failed entry of a member refused by members()."""
    if isinstance(song, tuple) and len(song) == 2 and isinstance(song[1], _Refused):
        name = song[1].name
        raise _FailedEntry(_failed("%s: a path with a .. component would leave %s" % (name, where),
                                   copying, name))


def _root(relative_to):
    if not _ispath(relative_to):
        raise TypeError("relative_to must be a path or None, not %s" % type(relative_to).__name__)
    return os.path.abspath(_pathname(relative_to, "relative_to"))


def _below(name, root, song):
    """The path of the song called name below root, or its failed entry."""
    path = os.path.abspath(name)
    if os.path.commonpath([path, root]) != root or path == root:
        shown = os.fsdecode(name)
        raise _FailedEntry(_failed("%s: not below %s" % (shown, os.fsdecode(root)), True, shown))
    return os.path.relpath(path, root)


def _run(batch, songs, total, convert, progress, on_error, copying):
    """Feeds the batch from the songs a bounded distance ahead and yields its
    objects in order; stops the batch however the iteration ends. A bad entry
    or an iterable that raises first lets every result before it out; then
    its exception is raised, or recorded as a failed object."""
    try:
        pending = 0
        ended = False
        done = 0
        # (exception, whether the iteration ends with it) once one is met:
        # nothing more is fed until the results before it are out.
        failure = None
        while True:
            while not ended and failure is None and pending < batch.ahead:
                try:
                    song = next(songs)
                except StopIteration:
                    ended = True
                    batch.end()
                    break
                except Exception as error:  # the iterable's own error
                    failure = (error, True)
                    break
                try:
                    fed = convert(song)
                except (TypeError, ValueError, _FailedEntry) as error:
                    failure = (error, False)
                    break
                batch.feed(*fed)
                pending += 1
            if not pending:
                if failure is None:
                    return
                error, last = failure
                failure = None
                if isinstance(error, _FailedEntry):
                    result = error.object
                elif on_error == "raise":
                    raise error
                else:
                    result = _failed("%s: %s" % (type(error).__name__, error), copying)
                if last:
                    ended = True
                    batch.end()
            else:
                result, _ = batch.take()
                pending -= 1
            done += 1
            if progress is not None:
                progress(done, total)
            yield result
    finally:
        batch.close()


def report_many(songs, *, margin_ms=None, grid=False, threads=None, progress=None,
                on_error="raise"):
    """The reports of many songs, on a pool of ``threads`` (default: the
    processors), as ``hushcut -json`` gives them: an iterator of objects in
    the order of the songs, each as :func:`report` returns it.

    ``songs`` is any iterable of songs (paths, bytes, file objects, or
    ``(name, data)`` pairs, whose name is the object's ``file``); it is
    consumed lazily, a bounded distance ahead of the results. A song that
    cannot be opened is a failed entry (its message in ``errors``, status 1)
    and the others go on. ``progress(done, total)`` is called on the caller's
    thread after each song (``total`` is None for an iterable without
    ``len``); for a ``tqdm`` bar, wrap the iterator:
    ``tqdm.tqdm(hushcut.report_many(songs), total=len(songs))``. Leaving the
    iteration early (``break``, an exception, Ctrl-C) stops the pool.

    A bad entry (a wrong type) with ``on_error="raise"`` (the default) raises
    its ``TypeError`` once every result before it has been yielded; with
    ``on_error="record"`` it gives a failed object (``file`` None, the
    error's text in ``errors``, ``status`` 1, ``ok`` False, every key there)
    and the batch goes on. An iterable that raises is treated the same way,
    and then the batch ends. A single ``str``, ``bytes`` or path as ``songs``
    is a ``TypeError``: pass a list. Songs from :func:`members` work as they
    are.
    """
    margin = _margin(margin_ms)
    count = _threads(threads)
    progress = _progress(progress)
    on_error = _on_error(on_error)
    total = _total(songs)
    iterator = _iterate(songs)

    def convert(song):
        _refused(song, False, "the archive")
        pair = _pair(song, "songs")
        if pair is not None:
            return pair[0], pair[1], True
        return _song(song, "songs")

    def run():
        batch = _native.Batch(count, None, True, True, margin, bool(grid))
        yield from _run(batch, iterator, total, convert, progress, on_error, False)

    return run()


def trim_many(songs, out_dir, *, start=True, end=True, margin_ms=None, grid=False, threads=None,
              progress=None, on_error="raise", relative_to=None):
    """Trims many songs below ``out_dir`` as ``hushcut -json -out OUT_DIR``
    does, on a pool of ``threads`` (default: the processors): an iterator of
    the objects ``hushcut -json -out`` prints, in the order of the songs.

    ``songs`` is any iterable of paths, or of ``(name, data)`` pairs whose
    name is the path below ``out_dir`` (bytes alone have no name: a
    ``TypeError``). Each copy keeps its path below ``out_dir``, folders made
    as needed. A song whose path has a ``..`` component, a song named twice
    (failed when its second naming is reached) and a song that cannot be
    opened are failed entries, and the others go on. The songs are consumed
    lazily, a bounded distance ahead of the results; only the set of output
    names used grows. ``progress(done, total)`` is called on the caller's
    thread after each song; for a ``tqdm`` bar, wrap the iterator instead:
    ``for obj in tqdm.tqdm(hushcut.trim_many(songs, out), total=len(songs))``.
    In each object ``status`` is 0 when the copy was written and ``ok`` True
    when, besides, the song was read without an error. Leaving the
    iteration early (``break``, an exception, Ctrl-C) stops the pool: the
    songs in progress are abandoned, their temporary files removed, and no
    copy of theirs appears. Switches and options as for :func:`trim`;
    ``on_error`` as for :func:`report_many`.

    ``relative_to=ROOT`` names each copy by the song's path below ROOT
    (``/data/songs/a/x.mid`` with ROOT ``/data/songs`` becomes
    ``OUT_DIR/a/x.mid``); a song not below ROOT is a failed entry.
    """
    start, end = _switches(start, end)
    margin = _margin(margin_ms)
    count = _threads(threads)
    progress = _progress(progress)
    on_error = _on_error(on_error)
    if not _ispath(out_dir):
        raise TypeError("out_dir must be a path, not %s" % type(out_dir).__name__)
    directory = _pathname(out_dir, "out_dir")
    if not os.path.isdir(directory):
        error = errno.ENOTDIR if os.path.exists(directory) else errno.ENOENT
        raise OSError(error, os.strerror(error), out_dir)
    root = None if relative_to is None else _root(relative_to)
    total = _total(songs)
    iterator = _iterate(songs)

    def convert(song):
        _refused(song, True, out_dir)
        pair = _pair(song, "songs")
        if pair is not None:
            name, data = pair
        elif _ispath(song):
            name, data = _pathname(song, "songs"), None
        elif isinstance(song, (bytes, bytearray, memoryview)) or hasattr(song, "read"):
            raise TypeError("songs of trim_many are paths or (name, data) pairs: bytes alone "
                            "have no name below out_dir")
        else:
            raise TypeError("songs of trim_many are paths or (name, data) pairs, not %s"
                            % type(song).__name__)
        if root is None:
            return name, data, True
        return name, data, True, _below(name, root, song)

    def run():
        batch = _native.Batch(count, directory, start, end, margin, bool(grid))
        yield from _run(batch, iterator, total, convert, progress, on_error, True)

    return run()


# The members taken from an archive, by the end of their names (any case).
_SONG_ENDINGS = (".mid", ".midi", ".smf", ".kar")


def _membername(name):
    """The member's name below the archive: without a leading /, and None for
    a name with a .. component."""
    name = name.lstrip("/")
    if ".." in name.split("/"):
        return None
    return name


def members(archive):
    """Yields ``(name, data)`` for every song in a zip or tar archive (plain,
    gzip, bzip2 or xz): each member whose name ends in ``.mid``, ``.midi``,
    ``.smf`` or ``.kar``, in any case, in the archive's order; other members
    are skipped. ``archive`` is a path or a binary file object (a zip needs
    a seekable one); anything else is a ``ValueError``.

    The archive is streamed: nothing is unpacked to disk and a tar is read
    member by member, so only one song is held at a time. A name loses a
    leading ``/``; a name with a ``..`` component is a failed entry in
    :func:`report_many` and :func:`trim_many`, which keep the others' paths
    (``trim_many(hushcut.members("songs.tar.gz"), "trimmed")`` writes each
    copy at its member's path below ``trimmed``).
    """
    if _ispath(archive):
        with open(archive, "rb") as file:
            yield from _archivemembers(file)
    elif hasattr(archive, "read"):
        yield from _archivemembers(archive)
    else:
        raise TypeError("archive must be a path or a binary file object, not %s"
                        % type(archive).__name__)


def _archivemembers(file):
    seekable = getattr(file, "seekable", None)
    if seekable is not None and seekable() and zipfile.is_zipfile(file):
        file.seek(0)
        with zipfile.ZipFile(file) as archive:
            for info in archive.infolist():
                if info.is_dir() or not info.filename.lower().endswith(_SONG_ENDINGS):
                    continue
                name = _membername(info.filename)
                yield (info.filename, _Refused(info.filename)) if name is None else (
                    name, archive.read(info))
        return
    if seekable is not None and seekable():
        file.seek(0)
    # "r|*": a stream of any compression, read once from start to end.
    try:
        archive = tarfile.open(fileobj=file, mode="r|*")
    except tarfile.ReadError:
        raise ValueError("not a zip or tar archive (a zip is read from a seekable file only)") \
            from None
    with archive:
        for info in archive:
            if not info.isfile() or not info.name.lower().endswith(_SONG_ENDINGS):
                continue
            name = _membername(info.name)
            if name is None:
                yield info.name, _Refused(info.name)
                continue
            member = archive.extractfile(info)
            yield name, member.read()
