"""report() is the object hushcut -json prints, song for song, from a path,
from bytes and from a file object."""

import io
import pathlib

import pytest

import hushcut
from conftest import CUTS, SONGS, renamed, tool_json


def forms(path):
    """The song as each kind of argument, with the file the object names."""
    data = pathlib.Path(path).read_bytes()
    return {
        "path": (path, path),
        "pathlike": (pathlib.Path(path), path),
        "bytes": (data, None),
        "bytearray": (bytearray(data), None),
        "memoryview": (memoryview(data), None),
        "file object": (io.BytesIO(data), None),
    }


@pytest.mark.parametrize("cut", CUTS)
def test_report_is_the_tools_json_object_for_every_song_and_form(cut):
    args, kwargs = CUTS[cut]
    expected = tool_json(args, SONGS)
    for path, want in zip(SONGS, expected):
        for form, (song, file) in forms(path).items():
            got = hushcut.report(song, **kwargs)
            wanted = dict(want) if file else renamed(want, path, "<bytes>")
            wanted["file"] = file
            assert got == wanted, (path, form)


def test_report_of_the_demo_song_tells_its_pauses_in_ticks_and_seconds():
    r = hushcut.report(SONGS[0])
    assert r["first_note"] == {"tick": 384, "seconds": 2}
    assert r["pauses"][1]["end"] == {"tick": 2304, "seconds": 12}
    assert r["status"] == 0 and r["output"] is None


def test_version_is_the_tools():
    from conftest import TOOL
    import subprocess
    printed = subprocess.run([TOOL, "--version"], stdout=subprocess.PIPE, check=True).stdout.decode()
    assert printed.split()[1] == "v" + hushcut.__version__


def test_help_tells_every_call_its_arguments():
    for call in (hushcut.report, hushcut.trim, hushcut.report_many, hushcut.trim_many):
        assert call.__doc__ and len(call.__doc__) > 200
    assert "margin_ms" in hushcut.trim.__doc__ and "out_dir" in hushcut.trim_many.__doc__
