"""Kelvor's batch on Dask: many series or data files separated on the workers
of a ``dask.distributed`` cluster.

`separate_files` writes each data file's ``.sis`` and ``.siw`` beside it, on
the worker, with the program's names and bytes, whole or not at all (as
`kelvor.separate_file`); the files must be where the workers see them (one
machine, or a shared file system). `separate_many` returns the results of
many arrays instead.

Examples
--------
>>> from dask.distributed import Client
>>> client = Client("tcp://scheduler:8786")          # or Client() for this machine
>>> done = kelvor.batch.separate_files(glob.glob("*.dat"), client, v=0.3, points=1024)
>>> failed = {f: e for f, e in done.items() if isinstance(e, kelvor.Error)}
"""
import os

import kelvor


def _one_file(datafile, options):
    try:
        return kelvor.separate_file(datafile, **options)
    except kelvor.Error as e:
        return e


def _client(client):
    if client is None:
        from distributed import get_client
        client = get_client()
    return client


def separate_files(files, client=None, **options):
    """Separates data files on a Dask cluster, each as ``kelvor`` would.

    Parameters
    ----------
    files : iterable of str or os.PathLike
        The data files, as the workers see them.
    client : distributed.Client, optional
        The cluster's client (default: the current one, ``get_client()``).
    **options
        The options of `kelvor.separate_file`: ``switches="-P1024 -V0.3"`` or
        keywords (``v=0.3``, ``points=1024``, ``overwrite=True``, ...).

    Returns
    -------
    dict
        For every file, the list of result files written, or the
        `kelvor.Error` it failed with (its results then do not appear, and
        the other files go on).
    """
    client = _client(client)
    files = [os.fsdecode(f) for f in files]
    futures = client.map(_one_file, files, options=options, pure=False)
    return dict(zip(files, client.gather(futures)))


def separate_many(series, client=None, **options):
    """Separates many series on a Dask cluster.

    Parameters
    ----------
    series : iterable of array_like
        The series; each is sent to a worker.
    client : distributed.Client, optional
        The cluster's client (default: the current one).
    **options
        The options of `kelvor.separate`.

    Returns
    -------
    list of kelvor.Result
        In the order of `series`. The first failure is raised.
    """
    client = _client(client)
    futures = client.map(kelvor.separate, list(series), pure=False, **options)
    return client.gather(futures)
