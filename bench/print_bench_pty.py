"""Runs a command with its standard output on a pseudo-terminal (80x24) or
on a file, reads everything it prints, and reports the wall-clock seconds
from start to end of output.

usage: print_bench_pty.py pty|file OUTFILE -- command args...
"""
import os
import pty
import subprocess
import sys
import time
import fcntl
import struct
import termios


def run_pty(cmd):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    os.close(slave)
    total = 0
    while True:
        try:
            b = os.read(master, 1 << 16)
        except OSError:
            break
        if not b:
            break
        total += len(b)
    p.wait()
    t1 = time.perf_counter()
    os.close(master)
    return t1 - t0, total


def run_file(cmd, path):
    with open(path, "wb") as f:
        t0 = time.perf_counter()
        subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL, check=False)
        t1 = time.perf_counter()
    return t1 - t0, os.path.getsize(path)


def main():
    mode, out = sys.argv[1], sys.argv[2]
    cmd = sys.argv[sys.argv.index("--") + 1:]
    secs, nbytes = run_pty(cmd) if mode == "pty" else run_file(cmd, out)
    print("%.3f %d" % (secs, nbytes))


main()
