# SPDX-License-Identifier: MIT
"""Builds the extension kx9._kx9 over the static library libkx9.

The library comes from the project's own CMake build: before compiling the
extension, build_ext configures the library's source tree with the tests,
the tool and the benchmarks off and builds the one target kx9_static
(libkx9.a), in build/python-libkx9 of the repository (or in setuptools'
temporary folder when building from an sdist, which carries a copy of the
library's sources in libkx9/). The extension links that archive and keeps
its symbols to itself.

Environment:
  KX9_SOURCE_DIR   the library's source tree (default: libkx9/ of an sdist,
                   else the repository around this folder)
  KX9_LIBKX9       a libkx9.a built elsewhere (for example by the asan
                   preset), linked instead of building one
  CMAKE            the cmake program (default: cmake)
  CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default: 4)
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent

# What an sdist carries of the library: enough to configure the project with
# its tests, tool and benchmarks off and to build kx9_static.
LIBRARY_PARTS = [
    "CMakeLists.txt",
    "LICENSE",
    "cmake",
    "include",
    "format",
    "engine",
    "levels",
    "expand",
    "module",
    "lib",
    "fuzz/CMakeLists.txt",
]


def library_source():
    """The library's source tree."""
    given = os.environ.get("KX9_SOURCE_DIR")
    candidates = [Path(given)] if given else [HERE / "libkx9", HERE.parent]
    for candidate in candidates:
        if (candidate / "include" / "kx9.h").is_file() and (candidate / "CMakeLists.txt").is_file():
            return candidate.resolve()
    raise SystemExit(
        "kx9: the library's sources (include/kx9.h) are neither in libkx9/ nor around "
        f"{HERE}; set KX9_SOURCE_DIR to the repository"
    )


def library_version(source):
    """The version in kx9.h's KX9_VERSION_* macros, which the package shares."""
    header = (source / "include" / "kx9.h").read_text()
    parts = [
        re.search(rf"^#define KX9_VERSION_{part} (\d+)$", header, re.M).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")
    ]
    return ".".join(parts)


class BuildExt(build_ext):
    """Builds libkx9.a with CMake first, then the extension against it."""

    def run(self):
        # Always compile: setuptools judges by file times alone, and the same
        # source may have been built with other flags (CFLAGS for the
        # sanitizers) or against another archive.
        self.force = True
        source = library_source()
        given = os.environ.get("KX9_LIBKX9")
        archive = Path(given).resolve() if given else self._build_library(source)
        if not archive.is_file():
            raise SystemExit(f"kx9: {archive} does not exist")
        for extension in self.extensions:
            extension.include_dirs.append(str(source / "include"))
            extension.extra_objects.append(str(archive))
            extension.depends += [str(archive), str(source / "include" / "kx9.h")]
        super().run()

    def _build_library(self, source):
        if source == HERE.parent.resolve():
            build_dir = source / "build" / "python-libkx9"
        else:
            build_dir = Path(self.build_temp).resolve() / "libkx9"
        cmake = os.environ.get("CMAKE", "cmake")
        if shutil.which(cmake) is None:
            raise SystemExit("kx9: building libkx9 needs cmake (apt-get install cmake g++)")
        configure = [
            cmake,
            "-S",
            str(source),
            "-B",
            str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DKX9_BUILD_TESTS=OFF",
            "-DKX9_BUILD_CLI=OFF",
            "-DKX9_BUILD_BENCH=OFF",
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        build = [cmake, "--build", str(build_dir), "--target", "kx9_static", "-j", jobs]
        for command in (configure, build):
            print(" ".join(command), flush=True)
            subprocess.run(command, check=True)
        return build_dir / "lib" / "libkx9.a"


class Sdist(sdist):
    """An sdist that carries the library's sources in libkx9/, so that it
    builds away from the repository."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        source = library_source()
        target = Path(base_dir) / "libkx9"
        for part in LIBRARY_PARTS:
            origin = source / part
            destination = target / part
            destination.parent.mkdir(parents=True, exist_ok=True)
            if origin.is_dir():
                shutil.copytree(origin, destination)
            else:
                shutil.copy2(origin, destination)


# Hide the static library's symbols in the extension (GNU ld): the module
# exports its init function alone.
link_args = (
    ["-Wl,--exclude-libs,ALL"] if os.name == "posix" and os.uname().sysname == "Linux" else []
)

setup(
    version=library_version(library_source()),
    ext_modules=[
        Extension(
            "kx9._kx9",
            sources=["src/kx9/_kx9.c"],
            extra_link_args=link_args,
        )
    ],
    cmdclass={"build_ext": BuildExt, "sdist": Sdist},
)
