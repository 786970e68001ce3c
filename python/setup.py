"""Builds the extension verdanta._verdanta with the project's CMake build.

pip runs this (pip install --no-build-isolation --no-index ./python): CMake
configures the library and the module alone in the build folder, with the
interpreter that runs pip, and the module is copied into the package.
VERDANTA_PREBUILT_MODULE=<path of a built _verdanta*.so> takes that file
instead of building, as the install test does with the build's own.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    """The version where the project writes it once: verdanta/version.hpp, or
    before that header the project() line; a VERSION file beside this one
    outside the source tree."""
    header = os.path.join(ROOT, "image", "include", "verdanta", "version.hpp")
    if os.path.exists(header):
        text = open(header, encoding="utf-8").read()
        parts = [re.search(rf"^#define VERDANTA_VERSION_{p} ([0-9]+)$", text, re.M) for p in ("MAJOR", "MINOR", "PATCH")]
        if all(parts):
            return ".".join(m.group(1) for m in parts)
    cmake_lists = os.path.join(ROOT, "CMakeLists.txt")
    if os.path.exists(cmake_lists):
        found = re.search(r"project\(Verdanta\s+VERSION\s+([0-9.]+)", open(cmake_lists, encoding="utf-8").read())
        if found:
            return found.group(1)
    version_file = os.path.join(HERE, "VERSION")
    if os.path.exists(version_file):
        return open(version_file, encoding="utf-8").read().strip()
    raise RuntimeError("no version: build from the Verdanta source tree")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        prebuilt = os.environ.get("VERDANTA_PREBUILT_MODULE")
        if prebuilt:
            shutil.copyfile(prebuilt, target)
            return
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DVERDANTA_BUILD_PYTHON=ON", "-DVERDANTA_BUILD_APP=OFF", "-DVERDANTA_BUILD_TOOLS=OFF",
                     "-DVERDANTA_BUILD_TESTS=OFF", "-DVERDANTA_INSTALL=OFF", f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "verdanta_python", "--parallel",
                        str(os.cpu_count() or 1)], check=True)
        built = glob.glob(os.path.join(build, "python", "verdanta", "_verdanta*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the build made {built!r}, not one module")
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    packages=["verdanta"],
    package_data={"verdanta": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("verdanta._verdanta", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
