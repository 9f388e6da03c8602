"""Parallel analyses through the extension module on a Dask LocalCluster:
100 seeded analyses (statistics, median, histogram, an element-wise
expression over 500000 normal deviates) on 1 and on 4 worker processes with
one task thread each. Every worker process runs an interpreter of its own;
each is pinned to processors of its own before it starts, so that its thread
pool is sized by its affinity mask (one processor: no helper threads). Every
result is checked against NumPy; the best of three runs of each cluster size
gives the speed-up of 4 workers over 1.

    /usr/bin/python3 bench/dask_tasks.py [build directory] [--cpus-per-worker N] [--no-pin]

--no-pin leaves the workers unpinned (each pool as large as the machine),
for comparison. Exits 1 when a result disagrees with NumPy."""
import argparse
import contextlib
import io
import os
import sys
import tempfile
import time

import numpy as np

ANALYSES = 100
N = 500000
BINS, BIN_MIN, BIN_SIZE = 64, -4.0, 0.125
STMT = ("n = n_elements(x) & m = total(x) / n & s = sqrt(total((x - m) ^ 2) / (n - 1)) & lo = min(x, max = hi) & "
        "med = median(x, /even) & q = (x[sort(x)])[n / 10] & "
        "h = histogram(x, min = -4d, binsize = 0.125d, nbins = 64) & "
        "ty = total(exp(-x ^ 2 / 2) * sin(3 * x) + sqrt(abs(x))) & c = total(x[1:*] * x[0:-2]) / total(x * x)")
NAMES = ["m", "s", "lo", "hi", "med", "q", "h", "ty", "c"]


def data(seed):
    return np.random.default_rng(seed).standard_normal(N)


def reference(seed):
    x = data(seed)
    xs = np.sort(x)
    idx = np.floor((x - BIN_MIN) / BIN_SIZE).astype(np.int64)
    return {"m": x.mean(), "s": x.std(ddof=1), "lo": xs[0], "hi": xs[-1], "med": np.median(x), "q": xs[N // 10],
            "h": np.bincount(idx[(idx >= 0) & (idx < BINS)], minlength=BINS),
            "ty": (np.exp(-x ** 2 / 2) * np.sin(3 * x) + np.sqrt(np.abs(x))).sum(),
            "c": (x[1:] * x[:-1]).sum() / (x * x).sum()}


def session():
    """This process's interpreter (started by the first task that asks)."""
    k = __import__(os.environ["KWO_BENCH_MODULE"])
    with contextlib.redirect_stdout(io.StringIO()):
        k.initialize()
    return k


def analysis(seed):
    k = session()
    k.setVariable("x", data(seed))
    k.execute(STMT)
    return {name: k.getVariable(name) for name in NAMES}


def start_worker(plan, dask_worker=None):
    """Pins every thread of the worker process to its processors (threads
    made later inherit the mask), then starts its interpreter; gives the size
    of the interpreter's thread pool."""
    cpus = plan.get(dask_worker.address) if plan else None
    if cpus:
        for tid in os.listdir("/proc/self/task"):
            os.sched_setaffinity(int(tid), cpus)
    k = session()
    k.execute("nthreads__ = !cpu.tpool_nthreads")
    return int(k.getVariable("nthreads__"))


def agrees(got, want):
    for name in NAMES:
        g, w = np.asarray(got[name]), np.asarray(want[name])
        if g.shape != w.shape:
            return False
        if name == "h":
            if not np.array_equal(g, w):
                return False
        elif not np.allclose(g, w, rtol=1e-9, atol=1e-12):
            return False
    return True


def run(workers, cpus_per_worker, pin, refs):
    from distributed import Client, LocalCluster
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        addresses = sorted(client.scheduler_info()["workers"])
        usable = sorted(os.sched_getaffinity(0))
        if pin and len(usable) < workers * cpus_per_worker:
            sys.exit("%d processors are not enough for %d workers of %d" % (len(usable), workers, cpus_per_worker))
        plan = {a: set(usable[i * cpus_per_worker:(i + 1) * cpus_per_worker]) for i, a in enumerate(addresses)}
        threads = client.run(start_worker, plan if pin else None)
        client.gather(client.map(analysis, range(workers), pure=False))  # every routine compiled
        best, results = None, None
        for _ in range(3):
            t0 = time.perf_counter()
            results = client.gather(client.map(analysis, range(ANALYSES), pure=False))
            t = time.perf_counter() - t0
            best = t if best is None else min(best, t)
        bad = [s for s in range(ANALYSES) if not agrees(results[s], refs[s])]
        return best, [threads[a] for a in addresses], bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    ap.add_argument("--cpus-per-worker", type=int, default=1)
    ap.add_argument("--no-pin", action="store_true")
    a = ap.parse_args()
    modules = os.path.join(os.path.abspath(a.build), "bin", "bin.x86_64")
    tags = [f[len("pythonkwo"):-3] for f in os.listdir(modules) if f.startswith("pythonkwo") and f.endswith(".so")]
    if not tags:
        sys.exit("no extension module in " + modules)
    # The worker processes are spawned: they take this process's module path
    # and find the module's name and a scratch home in the environment.
    sys.path.insert(0, modules)
    os.environ["KWO_BENCH_MODULE"] = "pythonkwo" + tags[0]
    os.environ["HOME"] = tempfile.mkdtemp()
    refs = [reference(s) for s in range(ANALYSES)]
    load = os.getloadavg()
    times, failed = {}, False
    for workers in (1, 4):
        t, threads, bad = run(workers, a.cpus_per_worker, not a.no_pin, refs)
        times[workers] = t
        print("%d worker%s: %d analyses in %.2f s (best of 3); pool threads per worker %s; %s" % (
            workers, "s" if workers > 1 else " ", ANALYSES, t, threads,
            "all results agree with NumPy" if not bad else "%d results disagree with NumPy" % len(bad)))
        failed |= bool(bad)
    print("speed-up of 4 workers over 1: %.2f (%s; load average %.1f %.1f %.1f before, %.1f after, %d processors)" % (
        times[1] / times[4], "unpinned" if a.no_pin else "%d processor(s) per worker" % a.cpus_per_worker,
        load[0], load[1], load[2], os.getloadavg()[0], os.cpu_count()))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
