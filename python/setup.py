"""Builds hushcut._native from its own C++ sources (src/) and the project's: the library
(lib/*.cpp) and the tool's song run and platform (tool/runs, tool/platform)
without the stand-ins of the build without threads and signals.

In the clone the project's sources are the folders above this one; an sdist
carries them in native/, with the project's version, so that it
builds on its own. Paths are relative to this folder, as setuptools wants
them; the build runs in place (pip's in-tree build)."""

import os
import re
import shutil

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.sdist import sdist

here = os.path.dirname(os.path.abspath(__file__))
# The folders of the project's sources that the module is built from.
folders = ["lib", "tool/platform", "tool/runs"]
left_out = {"tool/platform/signals_none.cpp", "tool/platform/pool_serial.cpp"}
carried = "native"
if os.path.isdir(os.path.join(here, carried)):
    root, prefix = os.path.join(here, carried), carried + "/"
else:
    root, prefix = os.path.dirname(here), "../"


def sources():
    found = []
    for folder in folders:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            path = folder + "/" + name
            if name.endswith(".cpp") and path not in left_out:
                found.append(prefix + path)
    return found


def version():
    """The project's version, as CMakeLists.txt declares it."""
    with open(os.path.join(root, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(hushcut VERSION ([0-9.]+)", cmake.read()).group(1)


class sdist_with_sources(sdist):
    """An sdist that carries the project's sources and version in native/:
    everything the build above reads outside this folder."""

    def make_release_tree(self, base_dir, files):
        # The module's sources from above this folder are put in native/.
        super().make_release_tree(base_dir, [f for f in files if not f.startswith("../")])
        target = os.path.join(base_dir, carried)
        for folder in folders:
            os.makedirs(os.path.join(target, folder), exist_ok=True)
            for name in sorted(os.listdir(os.path.join(root, folder))):
                if name.endswith((".cpp", ".h")):
                    shutil.copyfile(os.path.join(root, folder, name),
                                    os.path.join(target, folder, name))
        shutil.copyfile(os.path.join(root, "CMakeLists.txt"), os.path.join(target, "CMakeLists.txt"))


# The sources compile on all processors, as the project's own build does.
ParallelCompile("HUSHCUT_BUILD_JOBS", default=os.cpu_count() or 1).install()

native = Pybind11Extension(
    "hushcut._native",
    sorted("src/" + name for name in os.listdir(os.path.join(here, "src")) if name.endswith(".cpp"))
    + sources(),
    include_dirs=[os.path.join(root, d) for d in folders],
    cxx_std=17,
    extra_compile_args=["-O3", "-Wall", "-Wextra"],
)

setup(version=version(), ext_modules=[native], cmdclass={"sdist": sdist_with_sources})
