#!/usr/bin/python3
"""kwo_machine and batchrun against minimal Python references.

  pipelined isQueueEmpty: N requests written at once, time until N replies;
  exec ping-pong: exec of "x = 1" with NOTIFY, next one after commandFinished;
  batchrun of a trivial task, start to exit, beside `python3 -c pass`.

Usage: bench/jsonrpc_bench.py [build directory]"""
import os
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PY = "/usr/bin/python3"

# The reference: a minimal JSON-RPC loop over pipes, one message a line.
PY_LOOP = r"""
import json, sys
out = sys.stdout
for line in sys.stdin:
    m = json.loads(line)
    if m["method"] == "isQueueEmpty":
        out.write(json.dumps({"jsonrpc": "2.0", "result": True, "id": m.get("id", 0)}) + "\n")
    elif m["method"] == "exec":
        exec(m["params"]["string"], {})
        out.write(json.dumps({"jsonrpc": "2.0", "method": "commandFinished"}) + "\n")
    out.flush()
"""


class Peer:
    def __init__(self, argv, cwd):
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd,
                                  env=dict(os.environ, HOME=cwd), bufsize=0)
        self.fd = self.p.stdout.fileno()
        self.buf = b""

    def wait_for(self, token, count=1):
        """Reads until `count` more occurrences of token have arrived."""
        seen = 0
        while True:
            n = self.buf.count(token)
            if seen + n >= count:
                # keep what follows the count-th occurrence
                idx = -1
                for _ in range(count - seen):
                    idx = self.buf.index(token, idx + 1)
                self.buf = self.buf[idx + len(token):]
                return
            seen += n
            self.buf = b""
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                raise RuntimeError("peer ended")
            self.buf = chunk

    def send(self, data):
        self.p.stdin.write(data)

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def pipelined(peer, n, sep):
    msg = b'{"jsonrpc":"2.0","method":"isQueueEmpty","id":1}' + sep
    t0 = time.perf_counter()
    w = threading.Thread(target=lambda: peer.send(msg * n))
    w.start()
    peer.wait_for(b'"id"', n)
    w.join()
    return n / (time.perf_counter() - t0)


def ping_pong(peer, n, sep, finished):
    msg = b'{"jsonrpc":"2.0","method":"exec","params":{"string":"x = 1","flags":1}}' + sep
    t0 = time.perf_counter()
    for _ in range(n):
        peer.send(msg)
        peer.wait_for(finished)
    return (time.perf_counter() - t0) / n * 1e6


def quiet_pong(peer, n):
    """exec without NOTIFY, then isQueueEmpty: the statement's round trip
    without the stop reports."""
    msg = b'{"jsonrpc":"2.0","method":"exec","params":"x = 1"}{"jsonrpc":"2.0","method":"isQueueEmpty","id":1}'
    t0 = time.perf_counter()
    for _ in range(n):
        peer.send(msg)
        peer.wait_for(b'"id"')
    return (time.perf_counter() - t0) / n * 1e6


def best(f, rounds=5):
    return [f() for _ in range(rounds)]


def main():
    d = tempfile.mkdtemp()
    k = Peer([BUILD + "/bin/kwo_machine", "-quiet"], d)
    k.wait_for(b'"serverReady"')
    p = Peer([PY, "-c", PY_LOOP], d)
    n = 20000
    kr = best(lambda: pipelined(k, n, b""))
    pr = best(lambda: pipelined(p, n, b"\n"))
    print("pipelined isQueueEmpty: kwo_machine %.0f-%.0f /s, python loop %.0f-%.0f /s, ratio %.1f (best)"
          % (min(kr), max(kr), min(pr), max(pr), max(kr) / max(pr)))
    m = 2000
    # kwo_machine also writes debugSend and interpreterStopped after
    # commandFinished; the stop reports of one command are read before the
    # next is sent.
    kp = best(lambda: ping_pong(k, m, b"", b'"interpreterStopped"'))
    pp = best(lambda: ping_pong(p, m, b"\n", b'"commandFinished"'))
    print("exec ping-pong: kwo_machine %.1f-%.1f us, python loop %.1f-%.1f us, ratio %.2f (best)"
          % (min(kp), max(kp), min(pp), max(pp), min(kp) / min(pp)))
    kq = best(lambda: quiet_pong(k, m))
    print("exec without NOTIFY, then isQueueEmpty: kwo_machine %.1f-%.1f us, ratio to the python exec %.2f (best)"
          % (min(kq), max(kq), min(kq) / min(pp)))
    k.close()
    p.close()

    with open(os.path.join(d, "kwobatchrun_executive.pro"), "w") as f:
        f.write("function kwobatchrun_executive, e, input=input, output=output, error=error\n"
                "  output = input\n  return, 1\nend\n")

    def timed(argv, stdin=b""):
        t0 = time.perf_counter()
        subprocess.run(argv, input=stdin, cwd=d, stdout=subprocess.DEVNULL, check=True)
        return (time.perf_counter() - t0) * 1e3

    b = sorted(timed([BUILD + "/bin/batchrun", "--compile", "Echo"], b"x\n") for _ in range(20))
    q = sorted(timed([PY, "-c", "pass"]) for _ in range(20))
    print("batchrun trivial task start to exit: %.1f ms median (best %.1f), python3 -c pass %.1f ms median "
          "(best %.1f), ratio %.2f" % (b[10], b[0], q[10], q[0], b[10] / q[10]))


main()
