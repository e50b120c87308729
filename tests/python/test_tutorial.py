"""The README's Python code: the tutorial script and the Dask example of
examples/ run as a reader would run them, and the README shows them as they are."""
import os
import re
import shutil
import subprocess
import sys

from conftest import SOURCE

EXAMPLES = os.path.join(SOURCE, "examples")


def readme_blocks():
    with open(os.path.join(SOURCE, "README.md")) as f:
        return re.findall(r"```python\n(.*?)```", f.read(), re.S)


def run_example(name, args, cwd):
    shutil.copy(os.path.join(EXAMPLES, name), cwd)
    p = subprocess.run([sys.executable, name, *args], cwd=cwd, capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stdout + p.stderr
    return p.stdout


def test_tutorial_runs_and_the_readme_shows_it(tmp_path):
    shutil.copy(os.path.join(EXAMPLES, "bursts.dat"), tmp_path)
    out = run_example("tutorial.py", [], tmp_path)
    assert out.startswith("1024 points: strong variance")
    for picture in ("tutorial.png", "tutorial-kelvor-plot.png"):
        with open(tmp_path / picture, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n", picture
    with open(os.path.join(EXAMPLES, "tutorial.py")) as f:
        assert f.read() in readme_blocks()


def test_dask_example_runs(tmp_path):
    names = ["b%d.dat" % i for i in range(3)]
    for n in names:
        shutil.copy(os.path.join(EXAMPLES, "bursts.dat"), tmp_path / n)
    out = run_example("dask_batch.py", names, tmp_path)
    assert "3 files separated, 0 failed" in out
    for n in names:
        stem = n[:-4]
        assert os.path.getsize(tmp_path / (stem + ".sis")) > 0 and os.path.getsize(tmp_path / (stem + ".siw")) > 0
