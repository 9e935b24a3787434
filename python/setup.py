"""Builds hushcut._native from its own C++ sources (src/) and the project's: the library
(lib/*.cpp) and the tool's song run and platform (tool/runs, tool/platform)
without the stand-ins of the build without threads and signals. Paths are relative to this folder, as setuptools
wants them; the build runs in place (pip's in-tree build)."""

import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
left_out = {"tool/platform/signals_none.cpp", "tool/platform/pool_serial.cpp"}


def sources():
    found = []
    for folder in ["lib", "tool/platform", "tool/runs"]:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            path = folder + "/" + name
            if name.endswith(".cpp") and path not in left_out:
                found.append("../" + path)
    return found


def version():
    """The project's version, as CMakeLists.txt declares it."""
    with open(os.path.join(root, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(hushcut VERSION ([0-9.]+)", cmake.read()).group(1)


# The sources compile on all processors, as the project's own build does.
ParallelCompile("HUSHCUT_BUILD_JOBS", default=os.cpu_count() or 1).install()

native = Pybind11Extension(
    "hushcut._native",
    sorted("src/" + name for name in os.listdir(os.path.join(here, "src")) if name.endswith(".cpp"))
    + sources(),
    include_dirs=[os.path.join(root, d) for d in ["lib", "tool/platform", "tool/runs"]],
    cxx_std=17,
    extra_compile_args=["-O3", "-Wall", "-Wextra"],
)

setup(version=version(), ext_modules=[native])
