#!/usr/bin/env bash
# Out-of-process sessions and shared memory beside Python's multiprocessing
# and shared_memory (NumPy float32, 10^8 elements). Usage:
#   bench/ops_bench.sh [path/to/kwo]
here=$(cd "$(dirname "$0")" && pwd)
kwo=${1:-$here/../build/bin/kwo}
echo "== kwo"
printf ".run %s\nexit\n" "$here/ops_bench.pro" | "$kwo" -quiet 2>&1 | grep -v "Loaded DLM"
echo "== python"
/usr/bin/python3 - <<'PY'
import multiprocessing as mp, time, numpy as np
from multiprocessing import shared_memory
def worker(conn):
    while True:
        m = conn.recv()
        if m is None: break
        exec(m, {}); conn.send(1)
if __name__ == "__main__":
    a, b = mp.Pipe()
    p = mp.Process(target=worker, args=(b,)); p.start()
    a.send("x = 1"); a.recv()
    reps = 2000; t = time.perf_counter()
    for _ in range(reps):
        a.send("x = 1"); a.recv()
    print("exec_roundtrip_us %.2f" % ((time.perf_counter() - t) / reps * 1e6))
    x = np.arange(100_000_000, dtype=np.float32)
    a.send(None); p.join()
    a2, b2 = mp.Pipe()
    def sink(c):
        c.recv_bytes()
    q = mp.Process(target=sink, args=(b2,)); q.start()
    t = time.perf_counter(); a2.send_bytes(x.tobytes()); q.join()
    print("pipe_send_s %.3f" % (time.perf_counter() - t))
    t = time.perf_counter()
    shm = shared_memory.SharedMemory(create=True, size=x.nbytes)
    y = np.ndarray(x.shape, dtype=x.dtype, buffer=shm.buf); y[:] = x
    print("shared_memory_create_copy_s %.3f" % (time.perf_counter() - t))
    best = 1e9
    for _ in range(3):
        t = time.perf_counter(); np.copyto(y, x); best = min(best, time.perf_counter() - t)
    print("warm_copy_s %.3f" % best)
    del y; shm.close(); shm.unlink()
PY
