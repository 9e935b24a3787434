"""Runs the README's install road for the Python package in a temporary
folder: a copy of the clone, the section's first shell block (a virtual
environment and pip, offline), then its second (a wheel), and checks that
what each installed trims as the native binary does.

Usage: readme_install.py SOURCE_DIR HUSHCUT_BIN"""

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


found = blocks()
assert len(found) >= 2, "the README's Python section has no install and wheel blocks"
with tempfile.TemporaryDirectory(prefix="hushcut-readme-") as temp:
    work = pathlib.Path(temp) / "hushcut"
    shutil.copytree(source, work, ignore=shutil.ignore_patterns(
        ".git", "build*", ".venv", "node_modules", "dist", "*.egg-info", "__pycache__"))
    # The install: a virtual environment with Debian's packages, and pip.
    run(found[0], work)
    check(work / ".venv" / "bin" / "python", work)
    # The wheel, installed into an environment of its own.
    run(found[1], work)
    wheels = list((work / "python" / "dist").glob("hushcut-*.whl"))
    assert len(wheels) == 1, wheels
    listing = subprocess.run([sys.executable, "-m", "zipfile", "-l", str(wheels[0])],
                             stdout=subprocess.PIPE, check=True).stdout.decode()
    for member in ("hushcut/__init__.py", "hushcut/__init__.pyi", "hushcut/py.typed", "hushcut/_native"):
        assert member in listing, member
    run("/usr/bin/python3 -m venv --system-site-packages wheel-env && "
        "wheel-env/bin/pip install --no-index " + str(wheels[0]), work)
    check(work / "wheel-env" / "bin" / "python", work)
print("the install and the wheel trim as the tool does")
