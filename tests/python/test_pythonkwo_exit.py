"""After the interpreter exits every method raises "KWO has exited.", a new
start included."""
import contextlib
import io
import os
import tempfile
import unittest

os.environ["HOME"] = tempfile.mkdtemp()
k = __import__("pythonkwo" + os.environ.get("KWO_PYTHON_TAG", "311"))


class Exit(unittest.TestCase):
    def test_exit(self):
        with contextlib.redirect_stdout(io.StringIO()):
            k.initialize()
            k.execute("a = 1")
            k.execute("exit")
        calls = [k.initialize, lambda: k.execute("a = 2"), lambda: k.getVariable("a"),
                 lambda: k.setVariable("a", 1), lambda: k.hasVariable("a"), lambda: k.callFunction("sin", (1,)),
                 lambda: k.callMethod("m", (1,)), lambda: k.heapIncrRefCount(1), lambda: k.heapDecrRefCount(1)]
        for f in calls:
            with self.assertRaises(Exception) as e:
                f()
            self.assertEqual(str(e.exception), "KWO has exited.")
        k.cleanup()


if __name__ == "__main__":
    unittest.main(verbosity=2)
