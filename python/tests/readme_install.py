"""Runs the README's install road for the Python package in a temporary
folder: a copy of the clone, the section's first shell block (a virtual
environment and pip, offline), then its second (an sdist and a wheel), and
checks that what each installed trims as the native binary does, the sdist
installed offline away from the clone; then the Dask block exactly as
written, on songs put in songs/, against the tool's -json -out batch.

Usage: readme_install.py SOURCE_DIR HUSHCUT_BIN"""

import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

source = pathlib.Path(sys.argv[1])
tool = sys.argv[2]


def blocks():
    """The shell blocks of the README's Python section, in order."""
    text = (source / "README.md").read_text()
    section = re.search(r"^## Python\n(.*?)(?=^## )", text, re.S | re.M).group(1)
    return re.findall(r"^```sh\n(.*?)^```", section, re.S | re.M)


def run(command, cwd):
    print("$ " + command.strip().replace("\n", "\n$ "), flush=True)
    subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=cwd, check=True)


def check(python, work):
    """The installed package trims the demo song as the tool does."""
    expected = work / "expected.mid"
    subprocess.run([tool, str(work / "demo" / "pauses.mid"), str(expected)], check=True,
                   stdout=subprocess.DEVNULL)
    script = ("import hushcut, sys\n"
              "t = hushcut.trim(open(sys.argv[1], 'rb').read())\n"
              "assert t.ok and t.copy == open(sys.argv[2], 'rb').read(), t\n"
              "assert hushcut.__file__.startswith(sys.argv[3]), hushcut.__file__\n")
    # Run from elsewhere, so that the clone's python/ folder is not imported.
    subprocess.run([str(python), "-c", script, str(work / "demo" / "pauses.mid"), str(expected),
                    str(python.parent.parent)], check=True, cwd="/")


def dask_block(found):
    """The block that runs the Dask example on the machine itself."""
    local = [b for b in found if "dask_trim.py" in b and "--scheduler" not in b]
    assert len(local) == 1, "the README's Python section has no one block for the Dask example"
    return local[0]


def relative_files(folder):
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def check_dask(block, work):
    """The Dask block, after the install, gives the tool's objects and copies."""
    songs = sorted(p for p in (source / "fuzz" / "corpus").iterdir() if p.is_file())[:40]
    for folder in ("songs/a", "songs/b"):
        (work / folder).mkdir(parents=True)
        for song in songs:
            shutil.copyfile(song, work / folder / (song.name + ".mid"))
    shutil.copyfile(source / "demo" / "pauses.mid", work / "songs" / "pauses.mid")
    subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=work, check=False)
    names = (work / "names.txt").read_text().split()
    assert len(names) == 2 * len(songs) + 1, names
    (work / "tool-out").mkdir()
    expected = subprocess.run([tool, "-json", "-out", "tool-out", *names], cwd=work,
                              stdout=subprocess.PIPE, check=False).stdout.decode().splitlines()
    got = (work / "report.jsonl").read_text().splitlines()

    def same(line, folder):
        obj = json.loads(line)
        if obj["output"]:
            obj["output"] = obj["output"].replace(folder, "OUT", 1)
        return obj

    assert [same(line, "trimmed") for line in got] == [same(line, "tool-out") for line in expected]
    assert relative_files(work / "trimmed") == relative_files(work / "tool-out")


found = blocks()
assert len(found) >= 3, "the README's Python section has no install, build and Dask blocks"
for block in found:
    assert "apt-get" not in block, "apt-get belongs in the set-up section: " + block
with tempfile.TemporaryDirectory(prefix="hushcut-readme-") as temp:
    work = pathlib.Path(temp) / "hushcut"
    shutil.copytree(source, work, ignore=shutil.ignore_patterns(
        ".git", "build*", ".venv", "node_modules", "dist", "*.egg-info", "__pycache__"))
    # The install: a virtual environment with Debian's packages, and pip.
    run(found[0], work)
    check(work / ".venv" / "bin" / "python", work)
    # The sdist and the wheel, each installed into an environment of its own.
    run(found[1], work)
    sdists = list((work / "python" / "dist").glob("hushcut-*.tar.gz"))
    assert len(sdists) == 1, sdists
    listing = subprocess.run(["tar", "tzf", str(sdists[0])], stdout=subprocess.PIPE,
                             check=True).stdout.decode().split()
    for member in ("LICENSE", "native/lib/reader.cpp", "native/tool/runs/songrun.cpp",
                   "native/tool/platform/safeoutput.cpp", "src/native.h"):
        assert any(name.endswith("/" + member) for name in listing), member
    # Away from the clone, so that nothing above the sdist's own folder is there.
    alone = pathlib.Path(temp) / "alone"
    alone.mkdir()
    shutil.copy(sdists[0], alone)
    run("/usr/bin/python3 -m venv --system-site-packages sdist-env && "
        "sdist-env/bin/pip install --no-index --no-build-isolation " + sdists[0].name, alone)
    check(alone / "sdist-env" / "bin" / "python", work)
    wheels = list((work / "python" / "dist").glob("hushcut-*.whl"))
    assert len(wheels) == 1, wheels
    listing = subprocess.run([sys.executable, "-m", "zipfile", "-l", str(wheels[0])],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
    for member in ("hushcut/__init__.py", "hushcut/__init__.pyi", "hushcut/py.typed", "hushcut/_native",
                   ".dist-info/LICENSE"):
        assert member in listing, member
    run("/usr/bin/python3 -m venv --system-site-packages wheel-env && "
        "wheel-env/bin/pip install --no-index " + str(wheels[0]), work)
    check(work / "wheel-env" / "bin" / "python", work)
    # The Dask example as the README runs it, after the install.
    check_dask(dask_block(found), work)
print("the install, the sdist and the wheel trim as the tool does, and so does the Dask block")
