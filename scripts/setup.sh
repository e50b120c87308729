#!/bin/sh
# Installs what the build, the tests and the shipping need when it is missing:
# a compiler, CMake, GoogleTest and FFTW (single precision) with its pkg-config
# file; QEMU's user-mode emulator (the baseline-CPU test); Python 3 with NumPy
# and Matplotlib (kelvor-plot and its tests), its headers, pybind11, pytest
# and Dask (the Python module, its tests and its batch); GNU parallel (the batch test);
# groff (the manual-page check); strace (the fault tests); dpkg-dev and lintian (the Debian packages); clang with
# its libFuzzer runtime (the fuzz targets).
set -e
need=""
[ -f /usr/include/fftw3.h ] || need="$need libfftw3-dev"
command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
command -v make >/dev/null 2>&1 || need="$need make"
# The baseline-CPU test runs the program under QEMU's user-mode emulator.
command -v qemu-x86_64 >/dev/null 2>&1 || need="$need qemu-user"
[ -x /usr/bin/python3 ] || need="$need python3"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import numpy' >/dev/null 2>&1 || need="$need python3-numpy"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import matplotlib' >/dev/null 2>&1 || need="$need python3-matplotlib"
# make long-record draws SciPy's ECG.
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import scipy.misc' >/dev/null 2>&1 || need="$need python3-scipy"
# The Python module: its headers and pybind11, pytest for its tests, Dask for
# the batch on a cluster.
[ -f /usr/include/pybind11/pybind11.h ] || need="$need pybind11-dev python3-pybind11"
/usr/bin/python3-config --includes >/dev/null 2>&1 || need="$need python3-dev"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pytest' >/dev/null 2>&1 || need="$need python3-pytest"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dask.distributed' >/dev/null 2>&1 || need="$need python3-dask python3-distributed"
# moreutils has a different program of the same name.
parallel --version 2>/dev/null | grep -q 'GNU parallel' || need="$need parallel"
command -v groff >/dev/null 2>&1 || need="$need groff-base"
# The fault tests kill a run at a chosen system call under strace.
command -v strace >/dev/null 2>&1 || need="$need strace"
command -v dpkg-shlibdeps >/dev/null 2>&1 || need="$need dpkg-dev"
# make package checks the Debian packages with lintian.
command -v lintian >/dev/null 2>&1 || need="$need lintian"
command -v clang++ >/dev/null 2>&1 || need="$need clang"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=""
install() {
    [ -n "$updated" ] || $SUDO apt-get update -q </dev/null
    updated=yes
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q "$@" </dev/null
}
# shellcheck disable=SC2086
[ -z "$need" ] || install $need
# libFuzzer comes with clang's runtime package, which apt may leave out.
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/f.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1; then
    install "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
rm -rf "$probe"
