"""Builds the extension with the project's own CMake, so that pip installs
the module `make` builds: the library's objects, its kernel sets and their
load-time choice included. Options go through the environment:
PIXKIT_CMAKE_ARGS (extra configure arguments, split on white space) and
PIXKIT_BUILD_JOBS (default 4)."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def version():
    text = (ROOT / "include" / "pixkit.h").read_text()
    parts = [re.search(rf"^#define PIXKIT_VERSION_{p} +([0-9]+)$", text, re.M).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "--fresh", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            f"-DPIXKIT_PYTHON={sys.executable}", "-DPIXKIT_REQUIRE_PYTHON=ON",
            "-DPIXKIT_BUILD_TESTS=OFF", "-DPIXKIT_BUILD_BENCH=OFF", "-DPIXKIT_BUILD_DEMO=OFF",
            "-DPIXKIT_BUILD_EXAMPLES=OFF",
        ] + os.environ.get("PIXKIT_CMAKE_ARGS", "").split()
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_pixkit", "-j",
                        os.environ.get("PIXKIT_BUILD_JOBS", "4")], check=True)
        built = next((build / "python" / "pixkit").glob("_pixkit*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    ext_modules=[Extension("pixkit._pixkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
