"""The exception execute raises carries the error its own lines reported.
A statement that did not compile once raised the error before it ("Syntax
error." in a new session: after "pro zz" printed "Programs can't be compiled
from single statement mode."; after a failed "x = nosuchfn_q(1)" the text
of that failure), as the compiler tells where an error is before its text."""
import contextlib
import io
import os
import tempfile
import unittest

os.environ["HOME"] = tempfile.mkdtemp()
k = __import__("pythonkwo" + os.environ.get("KWO_PYTHON_TAG", "311"))

MUST_RUN = "Programs can't be compiled from single statement mode."


class Errors(unittest.TestCase):
    def test_each_call_raises_its_own_error(self):
        with contextlib.redirect_stdout(io.StringIO()):
            k.initialize()
        # In this order, in one session: the first statement of the session
        # first, then errors after errors of other kinds.
        cases = [
            ("pro zz", MUST_RUN),
            ("x = nosuchfn_q(1)", "Variable is undefined: NOSUCHFN_Q."),
            ("pro zz", MUST_RUN),
            ("x = = 1", "Syntax error."),
            ("y = 1\npro zz\nz = undefined_q", MUST_RUN),
            ("y = undefined_r\npro zz", "Variable is undefined: UNDEFINED_R."),
            ("x = 1 + $\n  = 2", "Syntax error."),
            ("y = 2", None),
            ("x = nosuchfn_q(1)", "Variable is undefined: NOSUCHFN_Q."),
        ]
        for command, error in cases:
            with self.subTest(command=command), contextlib.redirect_stdout(io.StringIO()) as out:
                if error is None:
                    k.execute(command)
                    continue
                with self.assertRaises(Exception) as e:
                    k.execute(command)
                self.assertEqual(str(e.exception), error)
                self.assertIn("% " + error, out.getvalue())
        self.assertEqual(k.getVariable("y"), 2)
        k.cleanup()


if __name__ == "__main__":
    unittest.main(verbosity=2)
