"""Shared pieces of the module's tests: the program to compare with, the
source tree's fixtures, and runs of the program in a scratch folder."""
import os
import shutil
import subprocess

import pytest

SOURCE = os.environ.get("KELVOR_SOURCE") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GOLDEN = os.path.join(SOURCE, "tests", "golden")


@pytest.fixture(scope="session")
def program():
    """The program built beside the module."""
    path = os.environ.get("KELVOR_BIN")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("KELVOR_BIN names no program (run the tests through ctest)")
    return path


def run_program(program, args, cwd, status=0):
    """Runs the program quietly, without logfile; returns its stderr."""
    p = subprocess.run([program, *args, "-G", "-#3"], cwd=cwd, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    assert p.returncode == status, "kelvor %s: status %d\n%s" % (" ".join(args), p.returncode, p.stderr)
    return p.stderr


def golden_copy(name, folder):
    """A fixture of tests/golden copied into folder; returns its path."""
    target = os.path.join(folder, name)
    shutil.copy(os.path.join(GOLDEN, name), target)
    return target
