#!/bin/sh
# Installs what the build needs when it is missing: a compiler, CMake,
# GoogleTest, FFTW (single precision) with its pkg-config file, and QEMU's
# user-mode emulator for the baseline-CPU test.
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
if [ -n "$need" ]; then
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q </dev/null
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q $need </dev/null
fi
