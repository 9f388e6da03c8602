"""Calls whose routine stops (a STOP, a breakpoint, a STOP with values, a
method's STOP) or fails: the call raises the interpreter's text, none of its
frames stays behind, and the session goes on. Every case runs twice, so that
work a call left running would meet memory the caller has released (the
sanitizer build runs this file too, with its runtime preloaded)."""
import contextlib
import io
import os
import tempfile
import unittest

os.environ["HOME"] = tempfile.mkdtemp()
k = __import__("pythonkwo" + os.environ.get("KWO_PYTHON_TAG", "311"))

ROUTINES = {
    "stop_fn.pro": "function stop_fn, x\n  stop\n  return, x * 2\nend\n",
    "bpt_fn.pro": "function bpt_fn, x\n  y = x + 1\n  return, y * 2\nend\n",
    "stop_say_fn.pro": "function stop_say_fn, x\n  stop, 'said', x\n  return, x\nend\n",
    "err_fn.pro": "function err_fn, x\n  return, x + undefined_zz\nend\n",
    "stop_obj__define.pro": "function stop_obj::halt, x\n  stop\n  return, x\nend\n"
                            "pro stop_obj__define\n  s = {stop_obj, a: 0}\nend\n",
}


def kwo(stmt):
    with contextlib.redirect_stdout(io.StringIO()) as out:
        k.execute(stmt)
    return out.getvalue()


def report(prefix, routine, line, path):
    """The interpreter's report of a stop, as it prints it."""
    return "%s %-16s %4d %s" % (prefix, routine, line, path)


def unwrapped(text):
    """A message as one line: long ones come broken at the line width."""
    return text.replace("\n  ", "")


class StoppingCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.realpath(tempfile.mkdtemp())
        for name, text in ROUTINES.items():
            with open(os.path.join(cls.dir, name), "w") as f:
                f.write(text)
        with contextlib.redirect_stdout(io.StringIO()):
            k.initialize()
        kwo("cd, '%s'" % cls.dir)
        kwo("so = obj_new('stop_obj') & r = bpt_fn(0)")  # compiled, so that the breakpoint resolves
        kwo("breakpoint, '%s', 2" % os.path.join(cls.dir, "bpt_fn.pro"))

    def test_stop_breakpoint_error(self):
        hvid = k.getVariable("so").hvid
        path = lambda name: os.path.join(self.dir, name)
        cases = [
            (lambda: k.callFunction("stop_fn", (21,)), report("Stop encountered:", "STOP_FN", 2, path("stop_fn.pro"))),
            (lambda: k.callFunction("bpt_fn", (21,)), report("Breakpoint at:", "BPT_FN", 2, path("bpt_fn.pro"))),
            # a STOP with values prints them instead of a report
            (lambda: k.callFunction("stop_say_fn", (21,)),
             report("Stop encountered:", "STOP_SAY_FN", 2, path("stop_say_fn.pro"))),
            (lambda: k.callMethod("halt", (hvid, 21)),
             report("Stop encountered:", "STOP_OBJ::HALT", 2, path("stop_obj__define.pro"))),
            (lambda: k.callFunction("err_fn", (21,)), "Variable is undefined: UNDEFINED_ZZ."),
        ]
        for call, text in cases * 2:
            with self.subTest(text=text):
                with contextlib.redirect_stdout(io.StringIO()):
                    with self.assertRaises(Exception) as e:
                        call()
                self.assertEqual(unwrapped(str(e.exception)), text)
                self.assertEqual(k.callFunction("scope_level", ()), 1)  # no frame of the call is left
                self.assertIn("Can't continue from this point.", kwo(".continue"))
                self.assertEqual(k.callFunction("strupcase", ("abc",)), "ABC")
                kwo("v = 5")
                self.assertEqual(k.getVariable("v"), 5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
