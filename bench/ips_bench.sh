#!/bin/sh
# Session server round trips: IPS_ExecuteString SYNC of `x = 1` on a local
# session and through kwo_engine, beside a Python queue.Queue thread round
# trip and a multiprocessing pipe round trip (/usr/bin/python3).
# Usage: bench/ips_bench.sh [build directory]
set -eu
cd "$(dirname "$0")/.."
B=${1:-build}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
g++ -O2 -std=c++20 bench/ips_bench.cpp -Isessions/include -Icore/include -L"$B/lib" -lkwo_ips \
    -Wl,-rpath,"$(cd "$B/lib" && pwd)" -o "$T/ips_bench"
export HOME="$T"
local_us=$(cd "$T" && "$T/ips_bench" local 20000)
proxy_us=$(cd "$T" && "$T/ips_bench" proxy 20000)
py_queue=$(/usr/bin/python3 - <<'PY'
import queue, threading, time
a, b = queue.Queue(), queue.Queue()
def worker():
    while True:
        x = a.get()
        if x is None: break
        b.put(x)
t = threading.Thread(target=worker); t.start()
n = 20000; best = 1e9
for r in range(5):
    t0 = time.perf_counter()
    for i in range(n):
        a.put(i); b.get()
    best = min(best, (time.perf_counter() - t0) / n * 1e6)
a.put(None); t.join()
print(f"{best:.2f}")
PY
)
py_mp=$(/usr/bin/python3 - <<'PY'
import multiprocessing as mp, time
def echo(c):
    while True:
        x = c.recv()
        if x is None: break
        c.send(x)
if __name__ == "__main__":
    a, b = mp.Pipe()
    p = mp.Process(target=echo, args=(b,)); p.start()
    n = 20000; best = 1e9
    for r in range(5):
        t0 = time.perf_counter()
        for i in range(n):
            a.send(i); a.recv()
        best = min(best, (time.perf_counter() - t0) / n * 1e6)
    a.send(None); p.join()
    print(f"{best:.2f}")
PY
)
echo "local IPS_ExecuteString SYNC (x = 1): $local_us us   queue.Queue thread round trip: $py_queue us"
echo "through kwo_engine:                    $proxy_us us   multiprocessing Pipe round trip: $py_mp us"
