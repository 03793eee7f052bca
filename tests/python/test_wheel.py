"""The Python packaging: a source distribution made from a copy of the source
tree (setuptools' PEP 517 hook), a wheel built offline from it (pip wheel
--no-build-isolation --no-index, with the interpreter's setuptools and wheel
and the system's pybind11), installed into a fresh plain virtual environment
(no system site packages), imported there and solving.

Run by ctest as `python3 test_wheel.py SOURCE_DIR`; exits with 77 (skipped)
and the reason when the interpreter cannot build wheels or make venvs."""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def fail(message, run=None):
    print(f"FAILED: {message}")
    if run is not None:
        print(run.stdout[-4000:])
        print(run.stderr[-4000:])
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def copy_sources(root, target):
    """The tree as a fresh checkout has it: no build folders, no caches."""
    def ignore(folder, names):
        top = os.path.abspath(folder) == os.path.abspath(root)
        return [n for n in names
                if n in ("__pycache__", ".git", "dist") or n.endswith(".egg-info")
                or (top and n.startswith("build"))]
    shutil.copytree(root, target, ignore=ignore, symlinks=True)


# Checks the installed module from inside the venv: where it comes from, its
# version (module and distribution), its stub, and one solve checked by hand.
CHECK = r"""
import importlib.metadata, os, sys, sysconfig
import velmora
venv, version = sys.argv[1], sys.argv[2]
assert os.path.realpath(velmora.__file__).startswith(os.path.realpath(venv)), velmora.__file__
assert not any(p.endswith("dist-packages") for p in sys.path), sys.path
assert velmora.__version__ == version, velmora.__version__
assert importlib.metadata.version("velmora") == version
assert os.path.exists(os.path.join(os.path.dirname(velmora.__file__), "velmora.pyi"))
with velmora.Solver() as s:
    # x1 or x2, not both; x1 costs 5 and x2 costs 3 when true.
    s.add_hard([1, 2])
    s.add_hard([-1, -2])
    s.add_soft([-1], 5)
    s.add_soft([-2], 3)
    assert s.solve() is velmora.Status.OPTIMUM
    assert (s.cost, s.model) == (3, [-1, 2]), (s.cost, s.model)
print("ok", velmora.__version__)
"""


def main():
    root = os.path.abspath(sys.argv[1])
    python = sys.executable
    for module in ("setuptools", "venv", "ensurepip"):
        if importlib.util.find_spec(module) is None:
            skip(f"{python} has no {module} (Debian: python3-setuptools, python3-venv)")
    if importlib.util.find_spec("wheel") is None:
        skip(f"{python} has no wheel package to build wheels with (Debian: python3-wheel)")
    if shutil.which("cmake") is None:
        skip("no cmake on PATH")
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        version = re.search(r"project\(Velmora VERSION ([0-9.]+)", f.read()).group(1)

    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source")
        copy_sources(root, source)
        env = dict(os.environ)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        env.pop("PYTHONPATH", None)
        # The source distribution holds all the wheel's build needs.
        sdist_dir = os.path.join(tmp, "sdist")
        os.makedirs(sdist_dir)
        sdist = run([python, "-c", "import sys; from setuptools import build_meta; "
                     "print(build_meta.build_sdist(sys.argv[1]))", sdist_dir], env=env, cwd=source, timeout=300)
        name = sdist.stdout.strip().splitlines()[-1] if sdist.stdout.strip() else ""
        if sdist.returncode != 0 or name != f"velmora-{version}.tar.gz":
            fail(f"no source distribution velmora-{version}.tar.gz", sdist)
        shutil.unpack_archive(os.path.join(sdist_dir, name), sdist_dir)
        unpacked = os.path.join(sdist_dir, f"velmora-{version}")
        dist = os.path.join(tmp, "dist")
        build = run([python, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
                     "--no-cache-dir", "-w", dist, unpacked], env=env, timeout=1200)
        if build.returncode != 0:
            fail("pip wheel --no-build-isolation did not build the wheel", build)
        wheels = os.listdir(dist)
        if len(wheels) != 1 or not wheels[0].startswith(f"velmora-{version}-"):
            fail(f"expected one wheel velmora-{version}-*.whl, got {wheels}")
        wheel = os.path.join(dist, wheels[0])

        venv = os.path.join(tmp, "venv")
        made = run([python, "-m", "venv", venv], env=env, timeout=300)
        if made.returncode != 0:
            fail("python3 -m venv failed", made)
        with open(os.path.join(venv, "pyvenv.cfg")) as f:
            if "include-system-site-packages = false" not in f.read():
                fail("the venv is not a plain one")
        venv_python = os.path.join(venv, "bin", "python")
        install = run([venv_python, "-m", "pip", "install", "--no-index", "--no-cache-dir", wheel],
                      env=env, timeout=300)
        if install.returncode != 0:
            fail("the wheel did not install into the plain venv", install)
        check = run([venv_python, "-c", CHECK, venv, version], env=env, cwd=tmp, timeout=120)
        if check.returncode != 0 or not check.stdout.startswith("ok"):
            fail("the installed module did not import and solve", check)

        # Building inside the plain venv, whose setuptools may lack
        # bdist_wheel: either a wheel or the message saying what to do.
        def importable(module):
            return run([venv_python, "-c", f"import {module}"], env=env).returncode == 0
        if (importable("setuptools") and not importable("setuptools.command.bdist_wheel")
                and not importable("wheel")):
            inside = run([venv_python, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
                          "--no-cache-dir", "-w", os.path.join(tmp, "dist2"), unpacked], env=env, timeout=300)
            said = "building a wheel needs the package 'wheel'" in inside.stdout + inside.stderr
            if inside.returncode == 0 or not said:
                fail("a venv without bdist_wheel should get the message on what to do", inside)
    print(f"ok: {wheels[0]} built offline from the source distribution, installed into a plain venv, "
          "imported and solved")


if __name__ == "__main__":
    main()
