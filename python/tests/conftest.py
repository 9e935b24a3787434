"""What the package's tests share: the native binary the package is compared
with, the project's test songs, and runs of the binary's batch forms."""

import json
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("HUSHCUT_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
TOOL = os.environ.get("HUSHCUT_BIN", str(SOURCE / "build" / "tool" / "hushcut"))


def songs():
    """The project's test songs, damaged ones included: the fuzz seed corpus
    and the demo song, as absolute paths."""
    corpus = sorted(str(p) for p in (SOURCE / "fuzz" / "corpus").iterdir() if p.is_file())
    return [str(SOURCE / "demo" / "pauses.mid")] + corpus


SONGS = songs()

# The tool's options for each way of cutting, and the package's arguments.
CUTS = {
    "plain": ([], {}),
    "margin": (["-margin", "250"], {"margin_ms": 250}),
    "grid": (["-grid"], {"grid": True}),
    "margin-grid": (["-margin", "1000", "-grid"], {"margin_ms": 1000, "grid": True}),
}
SWITCHES = {
    "both": ([], {}),
    "start": (["-start"], {"start": True, "end": False}),
    "end": (["-end"], {"start": False, "end": True}),
}


def tool_json(args, names, cwd=None):
    """The objects of ``hushcut -json ARGS NAMES``, one per name."""
    run = subprocess.run([TOOL, *args, "-json", *names], cwd=cwd, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, check=False)
    assert run.returncode in (0, 1), run.stderr
    objects = [json.loads(line) for line in run.stdout.decode().splitlines()]
    assert len(objects) == len(names)
    return objects


def renamed(obj, name, to):
    """The object with the song's name in its messages replaced."""
    obj = dict(obj)
    for key in ("errors", "warnings"):
        obj[key] = [text.replace(name, to) for text in obj[key]]
    return obj


def files(folder):
    """Every file below folder: its path relative to folder and its bytes."""
    folder = pathlib.Path(folder)
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def threads_running():
    """The process's threads, as the system counts them (the pool's are not
    Python threads)."""
    return len(os.listdir("/proc/self/task"))


@pytest.fixture(scope="session")
def tool():
    return TOOL


def bigsong(notes):
    """A song of one track: a pause of a bar, then notes notes, then another
    pause; about 8 bytes a note."""
    body = b"\x83\x00\x90\x3c\x40" + b"\x10\x80\x3c\x40\x10\x90\x3c\x40" * notes + b"\x10\x80\x3c\x40"
    body += b"\x83\x00\xff\x2f\x00"
    return (b"MThd\0\0\0\6\0\0\0\1\0\x60" + b"MTrk" + len(body).to_bytes(4, "big") + body)
