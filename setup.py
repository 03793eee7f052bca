"""Builds and installs the Python module velmora with CMake, offline, using
Debian's setuptools:

    pip install --no-build-isolation .

(--no-build-isolation keeps pip from fetching a fresh setuptools.) The module
is the CMake target velmora-python; the build needs cmake, g++,
pybind11-dev and python3-dev (tools/packages.txt)."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Velmora VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            "-DVELMORA_TESTS=OFF", "-DVELMORA_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
        ])
        jobs = os.environ.get("VELMORA_BUILD_JOBS", "6")
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "velmora-python", "-j", jobs])
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build_dir, "python", os.path.basename(target)), target)
        shutil.copyfile(os.path.join(ROOT, "python", "velmora.pyi"),
                        os.path.join(os.path.dirname(target), "velmora.pyi"))


setup(
    name="velmora",
    version=project_version(),
    description="Velmora, a core-guided MaxSAT solver: incremental Solver and solve_file",
    ext_modules=[Extension("velmora", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
