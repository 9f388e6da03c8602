"""Python started by the language inside a session of the session server:
the extension module attaches to that session (no second interpreter), its
methods reach the variables of the routine that called Python, a call
whose routine stops raises the stop's report, and a statement it executes is
queued behind the one that called Python."""
import os
import subprocess
import sys
import tempfile
import unittest

TAG = os.environ.get("KWO_PYTHON_TAG", "311")
HOST = os.path.join(os.environ["KWO_TEST_BIN"], "python_attach_host")

SCRIPT = r"""
import kwopython, pythonkwo{tag} as k
k.initialize()
k.initialize()
k.setVariable("from_py", [1, 2])
try:
    k.callFunction("stop_fn", (1,))  # abandoned at its STOP; the statement that called Python goes on
except Exception as e:
    kwopython.output("raised " + " ".join(str(e).split()[:3]))
kwopython.output("count %d" % k.callFunction("n_elements", (k.getVariable("seed"),)))
k.execute("doubled = seed * 2")
kwopython.output("has %s %s %s" % (k.hasVariable("seed"), k.hasVariable("nothing_zz"), k.hasVariable("doubled")))
""".format(tag=TAG)


class Attach(unittest.TestCase):
    def test_attach(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "attach_script.py")
            with open(path, "w") as f:
                f.write(SCRIPT)
            with open(os.path.join(d, "stop_fn.pro"), "w") as f:
                f.write("function stop_fn, x\n  stop\n  return, x\nend\n")
            stmts = [
                ".compile %s" % os.path.join(d, "stop_fn.pro"),
                "seed = [3, 4, 5]",
                "python_init, '', ''",
                "r = python_run('exec(open(\"%s\").read())')" % path,
                "print, 'list', obj_isa(from_py, 'LIST'), from_py.count()",
                "print, 'doubled', doubled",
            ]
            env = dict(os.environ, HOME=d)
            out = subprocess.run([HOST] + stmts, env=env, capture_output=True, text=True, timeout=120).stdout
        lines = [l.strip() for l in out.splitlines()]
        self.assertIn("raised Stop encountered: STOP_FN", lines, out)
        self.assertIn("count 3", lines, out)
        self.assertIn("has True False False", lines, out)  # the statement runs after this one
        words = [l.split() for l in lines]
        self.assertIn(["doubled", "6", "8", "10"], words, out)
        self.assertIn(["list", "1", "2"], words, out)
        self.assertIn("clients 1", lines, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
