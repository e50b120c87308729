# Kelvor on a Dask cluster: every data file named on the command line is
# separated on the cluster's workers, and its .sis and .siw appear beside it
# (README, "On a Dask cluster"). Without a scheduler address a cluster of two
# worker processes starts on this machine.
#
#   python3 dask_batch.py [--scheduler tcp://host:8786] FILE...
import argparse

from dask.distributed import Client, LocalCluster
import kelvor
import kelvor.batch


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scheduler", help="address of a running dask scheduler")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None))

    done = kelvor.batch.separate_files(args.files, client, switches="-P1024 -V0.3")
    failed = {f: e for f, e in done.items() if isinstance(e, kelvor.Error)}
    for f, e in failed.items():
        print("%s: %s (status %d)" % (f, e, e.status))
    print("%d files separated, %d failed" % (len(done) - len(failed), len(failed)))
    client.close()


# The workers of a local cluster are new processes that import this file:
# only the first one starts the cluster.
if __name__ == "__main__":
    main()
