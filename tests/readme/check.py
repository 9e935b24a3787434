"""Renders Markdown files with Debian's cmark-gfm (tables on) and checks
that every table row of the source lands in a table: a blank line inside a
table, or a row that Markdown takes for something else, leaves a line
beginning with "|" in a paragraph. With --setup it also checks that each
`apt-get install` line of the first file's set-up block is one of the
continuous integration script's, package for package.

usage: check.py [--setup CI_SCRIPT] FILE.md...
Exit status 0 when all is well, 1 with the faults printed, 77 (skipped)
when cmark-gfm is not installed and CI is not set."""
import os
import re
import shutil
import subprocess
import sys


def rows(text):
    """The table rows of the source outside code blocks, delimiter rows left out."""
    found = []
    fence = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            fence = not fence
            continue
        if fence or not line.startswith("|"):
            continue
        if re.fullmatch(r"\|[\s:|-]*", line):
            continue
        found.append(number)
    return found


def checktables(path):
    text = open(path, encoding="utf-8").read()
    html = subprocess.run(["cmark-gfm", "--extension", "table", path], check=True,
                          capture_output=True, text=True).stdout
    faults = []
    rendered = html.count("<tr>")
    source = rows(text)
    if rendered != len(source):
        faults.append("%s: %d table rows in the source, %d rendered in tables" % (path, len(source), rendered))
    for para in re.findall(r"<p>(.*?)</p>", html, re.S):
        for line in para.split("\n"):
            if line.startswith("|"):
                faults.append("%s: a table row rendered outside a table: %s" % (path, line))
    return faults


def packages(line, start):
    words = line.split("#", 1)[0].split()
    return frozenset(w for w in words[len(start.split()):])


def checksetup(readme, script):
    text = open(readme, encoding="utf-8").read()
    shown = {packages(l, "apt-get install") for l in text.split("\n") if l.startswith("apt-get install ")}
    ci = open(script, encoding="utf-8").read().split("\n")
    start = "apt-get install -y --no-install-recommends"
    installed = {packages(l, start) for l in ci if l.startswith(start + " ")}
    faults = []
    if not shown:
        faults.append("%s: no apt-get install line" % readme)
    for group in shown - installed:
        faults.append("%s: %s is no apt-get line of %s" % (readme, " ".join(sorted(group)), script))
    for group in installed - shown:
        faults.append("%s: its line %s is not in %s" % (script, " ".join(sorted(group)), readme))
    return faults


def main(argv):
    script = None
    if argv[:1] == ["--setup"]:
        script = argv[1]
        argv = argv[2:]
    if not shutil.which("cmark-gfm"):
        print("cmark-gfm is not installed")
        return 1 if os.environ.get("CI") else 77
    faults = []
    for path in argv:
        faults += checktables(path)
    if script:
        faults += checksetup(argv[0], script)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
