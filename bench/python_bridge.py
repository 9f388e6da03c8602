"""Python bridge timings from Debian's Python, with the references measured
in the same process: a Python function call, np.frombuffer and
ndarray.copy of 10^8 float32. Run by python_bridge_bench.sh."""
import contextlib
import io
import os
import sys
import tempfile
import timeit

import numpy as np

os.environ.setdefault("HOME", tempfile.mkdtemp())
k = __import__("pythonkwo" + sys.argv[1] if len(sys.argv) > 1 else "pythonkwo311")


def per_call(stmt, number, **ns):
    best = min(timeit.repeat(stmt, globals=ns, number=number, repeat=5))
    return best / number


def f(x):
    return None


ref_call = per_call("f(1.5)", 1000000, f=f)
buf = bytearray(4 * 10**8)
ref_frombuffer = per_call("np.frombuffer(buf, dtype=np.float32)", 10000, np=np, buf=buf)
a = np.frombuffer(buf, dtype=np.float32).copy()
ref_copy = per_call("a.copy()", 3, a=a)

with contextlib.redirect_stdout(io.StringIO()):
    k.initialize()
t_call = per_call('k.callFunction("abs", (1.5,))', 20000, k=k)
t_set = per_call('k.setVariable("v", a)', 3, k=k, a=a)
t_get = per_call('k.getVariable("v")', 3, k=k)


def row(name, t, unit, ref_name=None, ref=None):
    scale = {"ns": 1e9, "us": 1e6, "ms": 1e3}[unit]
    line = "%-44s %10.3f %s" % (name, t * scale, unit)
    if ref is not None:
        line += "   %-26s %10.3f %s   ratio %.2f" % (ref_name, ref * scale, unit, t / ref)
    print(line)


row("Python function call (reference)", ref_call, "ns")
row("np.frombuffer of 10^8 float32 (reference)", ref_frombuffer, "us")
row("ndarray.copy of 10^8 float32 (reference)", ref_copy, "ms")
row('callFunction("abs", (1.5,))', t_call, "us", "Python function call", ref_call)
row("setVariable of 10^8 FLOAT", t_set, "ms", "ndarray.copy", ref_copy)
row("getVariable of 10^8 FLOAT", t_get, "ms", "ndarray.copy", ref_copy)
