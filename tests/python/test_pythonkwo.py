"""The extension module from Debian's Python: an interpreter session in this
process, values of every NumPy type both ways (shape reversed, elements
checked against NumPy), collections, objects, output and every error text."""
import collections
import contextlib
import io
import os
import sys
import tempfile
import unittest

import numpy as np

os.environ["HOME"] = tempfile.mkdtemp()
k = __import__("pythonkwo" + os.environ.get("KWO_PYTHON_TAG", "311"))
import kwopy  # noqa: E402

with contextlib.redirect_stdout(io.StringIO()):
    k.initialize()
    k.initialize()  # a second start does nothing


def kwo(stmt):
    with contextlib.redirect_stdout(io.StringIO()) as out:
        k.execute(stmt)
    return out.getvalue()


def info(name):
    kwo("t__ = size(%s, /type) & d__ = size(%s, /dimensions)" % (name, name))
    return int(k.getVariable("t__")), np.atleast_1d(k.getVariable("d__")).tolist()


# NumPy type, language type code, NumPy type coming back.
TYPES = [
    (np.int8, 1, np.uint8), (np.uint8, 1, np.uint8), (np.int16, 2, np.int16), (np.uint16, 12, np.uint16),
    (np.int32, 3, np.int32), (np.uint32, 13, np.uint32), (np.int64, 14, np.int64), (np.uint64, 15, np.uint64),
    (np.float32, 4, np.float32), (np.float64, 5, np.float64), (np.complex64, 6, np.complex64),
    (np.complex128, 9, np.complex128), (np.bool_, 1, np.bool_),
]


class Values(unittest.TestCase):
    def test_numeric_types(self):
        for npt, code, back_t in TYPES:
            a = (np.arange(24) % 7 - 3).astype(npt).reshape(2, 3, 4)
            if np.issubdtype(npt, np.complexfloating):
                a = a + 1j * a[::-1]
            with self.subTest(dtype=np.dtype(npt).name):
                k.setVariable("v", a)
                self.assertEqual(info("v"), (code, [4, 3, 2]))
                b = k.getVariable("v")
                self.assertEqual(b.dtype, np.dtype(back_t))
                self.assertEqual(b.shape, a.shape)
                np.testing.assert_array_equal(b, a.astype(back_t) if npt is not np.int8 else a.view(np.uint8))
                s = a.ravel()[5]
                k.setVariable("s", s)
                self.assertEqual(info("s")[0], code)
                self.assertEqual(type(k.getVariable("s")), back_t)

    def test_scalars_and_integer_edges(self):
        for value, code, t in [(2**31 - 1, 3, np.int32), (2**31, 14, np.int64), (-(2**31), 3, np.int32),
                               (2.5, 5, np.float64), (1 + 2j, 9, np.complex128), (True, 1, np.bool_)]:
            with self.subTest(value=value):
                k.setVariable("s", value)
                self.assertEqual(info("s")[0], code)
                got = k.getVariable("s")
                self.assertEqual(type(got), t)
                self.assertEqual(got, value)
        big = 2**64
        k.setVariable("s", big)
        kwo("t = obj_isa(s, 'PYTHON')")
        self.assertEqual(k.getVariable("t"), 1)
        self.assertIs(k.getVariable("s"), big)
        k.setVariable("s", None)
        kwo("t = isa(s, /null)")
        self.assertEqual(k.getVariable("t"), 1)
        self.assertIsNone(k.getVariable("s"))

    def test_zero_dim_non_contiguous_and_nine_dims(self):
        k.setVariable("v", np.array(5.0))
        self.assertEqual(info("v"), (5, [0]))
        a = np.arange(20, dtype=np.float32).reshape(4, 5)[:, ::2]
        k.setVariable("v", a)
        self.assertEqual(info("v"), (4, [3, 4]))
        np.testing.assert_array_equal(k.getVariable("v"), a)
        f = np.asfortranarray(np.arange(6).reshape(2, 3))
        k.setVariable("v", f)
        np.testing.assert_array_equal(k.getVariable("v"), f)
        n = np.arange(512, dtype=np.int16).reshape((2,) * 9)
        k.setVariable("v", n)
        self.assertEqual(info("v"), (2, [512]))
        np.testing.assert_array_equal(k.getVariable("v"), n.ravel())
        k.setVariable("v", np.arange(3, dtype=">i4"))
        np.testing.assert_array_equal(k.getVariable("v"), [0, 1, 2])

    def test_refused_types(self):
        for dt in ["float16", "longdouble", "datetime64[s]"]:
            with self.subTest(dtype=dt):
                with self.assertRaises(RuntimeError) as e:
                    k.setVariable("v", np.zeros(2, dtype=dt))
                self.assertEqual(str(e.exception), "Unable to convert Python type: " + np.dtype(dt).name)

    def test_strings_and_bytes(self):
        u = np.array([["ab", "c"], ["d", "\u00e9fg"]])
        k.setVariable("v", u)
        self.assertEqual(info("v"), (7, [2, 2]))
        self.assertEqual(k.getVariable("v"), u.ravel().tolist())
        b = np.array([b"x", b"yz", b""])
        k.setVariable("v", b)
        self.assertEqual(k.getVariable("v"), ["x", "yz", ""])
        k.setVariable("v", "h\u00e9")
        self.assertEqual(k.getVariable("v"), "h\u00e9")
        for value, text in [(b"a\x00b", "a"), (bytearray(b"xy\x00z"), "xy"), (b"\x00\x01", ""), (b"abc", "abc")]:
            with self.subTest(value=value):
                k.setVariable("v", value)  # C text: up to the first NUL
                self.assertEqual(info("v")[0], 7)
                self.assertEqual(k.getVariable("v"), text)
        kwo("v = string([255b, 254b])")
        with self.assertRaises(UnicodeDecodeError):
            k.getVariable("v")

    def test_object_arrays(self):
        o = np.array([None, [1, 2], {"a": 1}], dtype=object)
        k.setVariable("v", o)
        self.assertEqual(info("v"), (11, [3]))
        kwo("t = [obj_valid(v[0]), obj_isa(v[1], 'LIST'), obj_isa(v[2], 'HASH')]")
        np.testing.assert_array_equal(k.getVariable("t"), [0, 1, 1])
        back = k.getVariable("v")
        self.assertEqual(back.dtype, object)
        self.assertEqual(back.tolist(), [None, [1, 2], {"a": 1}])

    def test_collections(self):
        k.setVariable("b", [1, 2])
        kwo("t = [obj_isa(b, 'LIST'), size(b[0], /type), b.count()]")
        np.testing.assert_array_equal(k.getVariable("t"), [1, 3, 2])
        self.assertEqual(k.getVariable("b"), [1, 2])
        k.setVariable("h", {None: 1, "a": [1.5, "s"]})
        kwo("t = [obj_isa(h, 'HASH'), obj_isa(h, 'ORDEREDHASH'), h.haskey('__PyNone__')]")
        np.testing.assert_array_equal(k.getVariable("t"), [1, 0, 1])
        back = k.getVariable("h")
        self.assertIs(type(back), dict)
        self.assertEqual(back, {None: 1, "a": [1.5, "s"]})
        od = collections.OrderedDict([("z", 1), ("y", 2), ("x", 3)])
        k.setVariable("h", od)
        kwo("t = obj_isa(h, 'ORDEREDHASH')")
        self.assertEqual(k.getVariable("t"), 1)
        back = k.getVariable("h")
        self.assertIs(type(back), collections.OrderedDict)
        self.assertEqual(list(back.items()), list(od.items()))
        kwo("s = {a: 1, b: [1.5, 2.5]} & s2 = [s, s]")
        d = k.getVariable("s")
        self.assertIs(type(d), collections.OrderedDict)
        self.assertEqual(list(d.keys()), ["A", "B"])
        np.testing.assert_array_equal(d["B"], [1.5, 2.5])
        self.assertEqual(len(k.getVariable("s2")), 2)

    def test_objects(self):
        kwo("c = obj_new('KWO_CONTAINER')")
        c = k.getVariable("c")
        self.assertIsInstance(c, kwopy.KWO)
        self.assertEqual(k.callMethod("count", (c.hvid,)), 0)
        k.setVariable("c2", c)
        kwo("t = c2 eq c")
        self.assertEqual(k.getVariable("t"), 1)
        k.setVariable("c2", kwopy.KWO(999999))
        kwo("t = obj_valid(c2)")
        self.assertEqual(k.getVariable("t"), 0)
        k.heapIncrRefCount(c.hvid)
        kwo("obj_destroy, c2 & c = 0")
        k.heapDecrRefCount(c.hvid)
        obj = object()
        k.setVariable("w", obj)
        kwo("t = obj_isa(w, 'PYTHON')")
        self.assertEqual(k.getVariable("t"), 1)
        self.assertIs(k.getVariable("w"), obj)
        kwo("w = 0")


class Calls(unittest.TestCase):
    def test_functions(self):
        self.assertEqual(k.callFunction("strupcase", ("abc",)), "ABC")
        r = k.callFunction("indgen", (3,), {"long": 1})
        self.assertEqual(r.dtype, np.int32)
        np.testing.assert_array_equal(r, [0, 1, 2])
        self.assertEqual(k.callFunction("n_elements", (np.zeros((4, 5)),)), 20)
        self.assertIsNone(k.callFunction("obj_new", ()))
        with self.assertRaises(RuntimeError) as e:
            k.callFunction("ptr_new", (1,))
        self.assertTrue(str(e.exception).startswith("Type POINTER is not supported"))

    def test_keyword_reaches_language_upper_case(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "kwtest_pro.pro")
            with open(path, "w") as f:
                f.write("function kwtest_pro, color=color\n  return, color * 2\nend\n")
            kwo("cd, '%s'" % d)
            self.assertEqual(k.callFunction("kwtest_pro", (), {"color": 21}), 42)

    def test_variables(self):
        self.assertAlmostEqual(float(k.getVariable("!pi")), np.pi, places=6)
        self.assertTrue(k.hasVariable("!pi"))
        self.assertFalse(k.hasVariable("never_set_zz"))
        kwo("hv = 1")
        self.assertTrue(k.hasVariable("hv"))

    def test_output_and_execute(self):
        out = kwo("print, 'hello' & print, 1L, 2L")
        self.assertEqual(out.splitlines()[:2], ["hello", "           1           2"])
        kwo("ex = 1")
        with contextlib.redirect_stdout(io.StringIO()):
            k.execute("ex = 2", silent=1)
            k.execute(command="ex = ex + 1")
        self.assertEqual(k.getVariable("ex"), 3)

    def test_errors(self):
        cases = [
            (lambda: k.getVariable("nosuch_zz"), Exception, "KWO variable does not exist."),
            (lambda: k.callMethod("foo", ()), Exception, "Missing HVID."),
            (lambda: k.callMethod("foo", (1.5,)), Exception, "HVID must be a scalar integer."),
            (lambda: k.getVariable(1), Exception, "Unable to parse arguments."),
            (lambda: k.getVariable("a", "b"), Exception, "Incorrect number of arguments."),
            (lambda: k.setVariable("a"), Exception, "Incorrect number of arguments."),
            (lambda: k.callFunction("f"), Exception, "Incorrect number of arguments."),
            (lambda: k.callFunction("f", [1]), Exception, "Unable to parse arguments."),
            (lambda: k.heapIncrRefCount("x"), Exception, "Unable to parse arguments."),
            (lambda: k.setVariable("v", np.zeros(2, np.float16)), RuntimeError,
             "Unable to convert Python type: float16"),
        ]
        for f, exc, text in cases:
            with self.subTest(text=text):
                with self.assertRaises(exc) as e:
                    f()
                self.assertEqual(str(e.exception), text)
        class Failing(dict):
            def __getitem__(self, key):
                raise KeyError(key)

        class BadHvid:
            hvid = "x"

        for value, text in [(Failing(a=1), "Unable to retrieve value for key"), (BadHvid(), "Undefined python object")]:
            with self.subTest(text=text):
                with self.assertRaises(RuntimeError) as e:
                    k.setVariable("v", value)
                self.assertEqual(str(e.exception), text)
        kwo("c = obj_new('KWO_CONTAINER')")
        saved = sys.modules.get("kwopy")
        sys.modules["kwopy"] = None  # the package cannot be imported
        try:
            with self.assertRaises(RuntimeError) as e:
                k.getVariable("c")
            self.assertEqual(str(e.exception),
                             "Cannot convert KWO object: Unable to load module 'kwopy'. Is PYTHONPATH set correctly?")
        finally:
            sys.modules["kwopy"] = saved
        kwo("obj_destroy, c")
        with contextlib.redirect_stdout(io.StringIO()) as out:
            with self.assertRaises(Exception) as e:
                k.execute("x = undefined_zz + 1")
        self.assertEqual(str(e.exception), "Variable is undefined: UNDEFINED_ZZ.")
        self.assertIn("Variable is undefined: UNDEFINED_ZZ.", out.getvalue())
        with contextlib.redirect_stdout(io.StringIO()):
            with self.assertRaises(Exception) as e:
                k.execute("x = = 1")
        self.assertEqual(str(e.exception), "Syntax error.")
        kwo("print, 'after'")  # the session goes on


if __name__ == "__main__":
    unittest.main(verbosity=2)
