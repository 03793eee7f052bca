"""Builds the Python module velmora with CMake for setuptools' PEP 517 backend
(the metadata is in pyproject.toml):

    /usr/bin/python3 -m pip wheel --no-build-isolation --no-deps -w dist .

(--no-build-isolation: offline, with Debian's python3-setuptools,
python3-wheel and pybind11-dev.) The module is the CMake target
velmora-python; the build needs cmake, g++ and python3-dev, and pybind11:
Debian's pybind11-dev, or the pybind11 Python package of the build
environment (what `pip install .` with a package index brings). The wheel
holds the module and its type stub velmora.pyi."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version of the project(...) call in CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Velmora VERSION ([0-9.]+)", f.read()).group(1)


def pybind11_arguments():
    """pybind11's CMake package from its Python package, when the build
    environment has one; otherwise CMake finds the system's (pybind11-dev)."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


def require_wheel_support():
    """A wheel (also the metadata step of pip) needs bdist_wheel: from the
    wheel package, or built into setuptools since 70.1. Without it setuptools
    only says "invalid command 'bdist_wheel'"; say what to do instead."""
    if not {"bdist_wheel", "dist_info"} & set(sys.argv):
        return
    try:
        import wheel  # noqa: F401
        return
    except ImportError:
        pass
    try:
        from setuptools.command import bdist_wheel  # noqa: F401
        return
    except ImportError:
        pass
    sys.exit(f"velmora: building a wheel needs the package 'wheel', which {sys.executable} lacks: "
             "build with Debian's /usr/bin/python3 (apt-get install python3-wheel), or install "
             "wheel into this environment first, then install the wheel into any environment")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            "-DVELMORA_TESTS=OFF", "-DVELMORA_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
        ] + pybind11_arguments())
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "velmora-python", "--parallel", jobs])
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build_dir, "python", os.path.basename(target)), target)
        shutil.copyfile(os.path.join(ROOT, "python", "velmora.pyi"),
                        os.path.join(os.path.dirname(target), "velmora.pyi"))


require_wheel_support()
setup(
    version=project_version(),
    # One compiled module (and its stub), no Python packages to discover.
    packages=[],
    py_modules=[],
    ext_modules=[Extension("velmora", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own build tree beside CMake's usual build/ folder.
    options={"build": {"build_base": os.path.join("build", "setuptools")}},
    zip_safe=False,
)
