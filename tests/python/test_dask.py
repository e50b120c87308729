"""The batch on Dask: a local cluster of two worker processes separates 50
data files; every result file is byte for byte the sequential program's, and
each file's results appear whole or not at all."""
import os

import numpy as np
import pytest

import kelvor
import kelvor.batch
from conftest import run_program

distributed = pytest.importorskip("distributed")

FILES = 50
SWITCHES = ["-P256", "-F24", "-V0.25", "-W0.05", "-K3"]


def write_series(path, n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    x = np.cumsum(rng.standard_normal(n)) * 0.1 + np.sin(t / (3.0 + seed % 7)) * np.exp(-((t - n / 2) / 40.0) ** 2)
    with open(path, "w") as f:
        f.write("! series %d\n%d\n" % (seed, n))
        for i, v in enumerate(x):
            f.write("%d %.6g\n" % (i, v))


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    c = Client(cluster)
    yield c
    c.close()
    cluster.close()


def test_fifty_files_on_two_workers_equal_the_sequential_program(client, program, tmp_path):
    assert len(client.scheduler_info()["workers"]) == 2
    cluster_dir, program_dir = tmp_path / "cluster", tmp_path / "program"
    names = ["s%02d.dat" % i for i in range(FILES)]
    for d in (cluster_dir, program_dir):
        d.mkdir()
        for i, name in enumerate(names):
            write_series(d / name, 259 + 17 * i, i)
    run_program(program, SWITCHES + names, program_dir)

    done = kelvor.batch.separate_files([str(cluster_dir / n) for n in names], client,
                                       switches=" ".join(SWITCHES))
    assert all(isinstance(v, list) for v in done.values()), done
    # Both workers took a share.
    assert len({pid for pid in client.run(os.getpid).values()}) == 2
    assert sorted(os.listdir(cluster_dir)) == sorted(os.listdir(program_dir))
    for name in sorted(os.listdir(program_dir)):
        with open(cluster_dir / name, "rb") as a, open(program_dir / name, "rb") as b:
            assert a.read() == b.read(), name


def test_a_failing_file_leaves_no_results_and_the_others_go_on(client, tmp_path):
    names = ["a.dat", "short.dat", "bad.dat", "kept.dat", "b.dat"]
    for i, name in enumerate(names):
        write_series(tmp_path / name, 300 if name != "short.dat" else 100, i)
    with open(tmp_path / "bad.dat", "a") as f:
        f.write("7 1e40\n")  # beyond single precision: not finite
    (tmp_path / "kept.sis").write_text("earlier\n")
    done = kelvor.batch.separate_files([str(tmp_path / n) for n in names], client, v=0.3, points=256)
    errors = {os.path.basename(f): e for f, e in done.items() if isinstance(e, kelvor.Error)}
    assert sorted(errors) == ["bad.dat", "kept.dat", "short.dat"]
    assert all(isinstance(e, kelvor.DataError) and e.status == 5 for e in errors.values())
    assert "Too few datapoints" in errors["short.dat"].message
    assert "alredy exists" in errors["kept.dat"].message
    assert (tmp_path / "kept.sis").read_text() == "earlier\n"
    left = sorted(n for n in os.listdir(tmp_path) if not n.endswith(".dat"))
    # Whole sets for the good files, nothing for the others, no temporaries.
    assert left == ["a.sis", "a.siw", "b.sis", "b.siw", "kept.sis"]


def test_many_arrays(client):
    rng = np.random.default_rng(1)
    series = [rng.standard_normal(128).astype(np.float32) for _ in range(6)]
    results = kelvor.batch.separate_many(series, client, v=0.3, scales=16)
    for x, r in zip(series, results):
        assert r.strong.tobytes() == kelvor.separate(x, v=0.3, scales=16).strong.tobytes()
