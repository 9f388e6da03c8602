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
# Routine files on the search path that no call has compiled yet.
PATH_DIR = tempfile.mkdtemp()
os.environ["KWO_PATH"] = PATH_DIR + os.pathsep + "<KWO_DEFAULT>"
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
        # Binary data: a BYTE array of every byte; no bytes at all are !NULL.
        for value in [b"a\x00b", bytearray(b"xy\x00z"), b"\x00\xffab", b"\x00", b"abc"]:
            with self.subTest(value=value):
                k.setVariable("v", value)
                self.assertEqual(info("v"), (1, [len(value)]))
                np.testing.assert_array_equal(k.getVariable("v"), list(value))
        k.setVariable("v", b"")
        kwo("t = isa(v, /null)")
        self.assertEqual(k.getVariable("t"), 1)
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
        # None values and array values of a HASH both ways; bytes keys are text.
        for value in [{"a": None}, {"a": None, "b": [None, 1]}, {None: None}, {b"k": 1, "s": "t"}]:
            with self.subTest(value=value):
                k.setVariable("h", value)
                back = k.getVariable("h")
                self.assertEqual(back, {(key.decode() if isinstance(key, bytes) else key): v for key, v in value.items()})
        kwo("h = hash('a', [1, 2, 3], 'n', !null, 'l', list(!null, [4, 5]))")
        back = k.getVariable("h")
        np.testing.assert_array_equal(back["a"], [1, 2, 3])
        self.assertIsNone(back["n"])
        self.assertIsNone(back["l"][0])
        np.testing.assert_array_equal(back["l"][1], [4, 5])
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

    def test_routines_compiled_from_path(self):
        # The first call compiles the file, as a call in the language does,
        # and calls what it defines: a procedure called through callFunction
        # or callMethod runs as one and gives None. Later calls find it.
        files = {
            "pathcall_pro": "pro pathcall_pro, a\n  print, 'pro got', a\nend\n",
            "pathcall_fn": "function pathcall_fn, a\n  return, a * 2\nend\n",
            "pathcall_obj__define": "pro pathcall_obj__define\n  s = {pathcall_obj, inherits kwo_object, v: 0}\nend\n",
            "pathcall_obj__show": "pro pathcall_obj::show, a\n  print, 'show got', a\nend\n",
            "pathcall_obj__twice": "function pathcall_obj::twice, a\n  return, a * 2\nend\n",
            "pathcall_other": "pro pathcall_unrelated\nend\n",
            "pathcall_obj__other": "pro pathcall_obj::unrelated\nend\n",
        }
        for name, text in files.items():
            with open(os.path.join(PATH_DIR, name + ".pro"), "w") as f:
                f.write(text)
        kwo("path_cache, /clear & pathcall_o = obj_new('pathcall_obj')")  # the directory was read at start
        o = k.getVariable("pathcall_o").hvid
        cases = [
            (lambda: k.callFunction("pathcall_pro", (5,)), None, "pro got 5"),
            (lambda: k.callFunction("pathcall_fn", (5,)), 10, None),
            (lambda: k.callMethod("show", (o, 6)), None, "show got 6"),
            (lambda: k.callMethod("twice", (o, 6)), 12, None),
        ]
        for call, result, printed in cases * 2:
            with self.subTest(result=result, printed=printed):
                with contextlib.redirect_stdout(io.StringIO()) as out:
                    self.assertEqual(call(), result)
                if printed:
                    self.assertEqual(out.getvalue().split()[-3:], printed.split())
        # Names that stay undefined keep their messages; a file defining
        # something else is no such routine, and is compiled once.
        for call, text in [(lambda: k.callFunction("pathcall_nosuch", ()),
                            "Attempt to call undefined function: 'PATHCALL_NOSUCH'."),
                           (lambda: k.callFunction("pathcall_other", ()),
                            "Attempt to call undefined function: 'PATHCALL_OTHER'."),
                           (lambda: k.callMethod("other", (o,)),
                            "Attempt to call undefined function: 'PATHCALL_OBJ::OTHER'."),
                           (lambda: k.callMethod("nosuch", (o,)),
                            "Attempt to call undefined method: 'PATHCALL_OBJ::NOSUCH'.")]:
            with self.subTest(text=text):
                with contextlib.redirect_stdout(io.StringIO()) as out, self.assertRaises(Exception) as e:
                    call()
                self.assertEqual(str(e.exception), text)
                self.assertLessEqual(out.getvalue().count("% Compiled module: "), 1)
        kwo("obj_destroy, pathcall_o & delvar, pathcall_o")

    def test_keyword_reaches_language_upper_case(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "kwtest_pro.pro")
            with open(path, "w") as f:
                f.write("function kwtest_pro, color=color\n  return, color * 2\nend\n")
            kwo("cd, '%s'" % d)
            self.assertEqual(k.callFunction("kwtest_pro", (), {"color": 21}), 42)

    def test_bad_keyword_names_routine_called(self):
        # A keyword a routine does not take is refused naming that routine, in
        # the text the same call gives in the language: not the bridge's own
        # routine, which is the one running while a call from Python runs.
        with tempfile.TemporaryDirectory() as d:
            for name, text in [("kwname_pro.pro", "pro kwname_pro, a, kw=kw\nend\n"),
                               ("kwname_fn.pro", "function kwname_fn, a, kw=kw\n  return, a\nend\n")]:
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            kwo("cd, '%s'" % d)
            kwo("kwname_pro, 1 & kwc = obj_new('KWO_CONTAINER')")
            c = k.getVariable("kwc").hvid
            cases = [
                ("FINDGEN", "x = findgen(3, bogus_kw=1)", lambda: k.callFunction("findgen", (3,), {"bogus_kw": 1})),
                ("PRINT", "print, 1, bogus_kw=1", lambda: k.callFunction("print", (1,), {"bogus_kw": 1})),
                ("INDGEN", "x = indgen(3, lo=1, lon=1)", lambda: k.callFunction("indgen", (3,), {"lo": 1, "lon": 1})),
                ("KWO_CONTAINER::GET", "x = kwc.get(bogus_kw=1)",
                 lambda: k.callMethod("get", (c,), {"bogus_kw": 1})),
                ("KWNAME_FN", "x = kwname_fn(1, bogus_kw=1)",
                 lambda: k.callFunction("kwname_fn", (1,), {"bogus_kw": 1})),
                ("KWNAME_PRO", "kwname_pro, 1, bogus_kw=1",
                 lambda: k.callFunction("kwname_pro", (1,), {"bogus_kw": 1})),
            ]
            for routine, stmt, call in cases:
                with self.subTest(routine=routine):
                    with contextlib.redirect_stdout(io.StringIO()), self.assertRaises(Exception) as lang:
                        k.execute(stmt)
                    self.assertTrue(str(lang.exception).endswith(" in call to: " + routine), str(lang.exception))
                    with contextlib.redirect_stdout(io.StringIO()), self.assertRaises(Exception) as py:
                        call()
                    self.assertEqual(str(py.exception), str(lang.exception))
            kwo("obj_destroy, kwc & delvar, kwc")

    def test_variables(self):
        self.assertAlmostEqual(float(k.getVariable("!pi")), np.pi, places=6)
        self.assertTrue(k.hasVariable("!pi"))
        self.assertFalse(k.hasVariable("never_set_zz"))
        kwo("hv = 1")
        self.assertTrue(k.hasVariable("hv"))
        # A name without "!" is a variable of the main level only, never the
        # system variable of that name.
        kwo("delvar, x, c, d, p, pi")
        for name in ["x", "c", "d", "p", "pi", "X", "Pi"]:
            with self.subTest(name=name):
                self.assertFalse(k.hasVariable(name))
                with self.assertRaises(Exception) as e:
                    k.getVariable(name)
                self.assertEqual(str(e.exception), "KWO variable does not exist.")
                self.assertTrue(k.hasVariable("!" + name))
                k.getVariable("!" + name)
        kwo("pi = 3 & c = 'cc'")
        self.assertEqual((k.getVariable("pi"), k.getVariable("c")), (3, "cc"))
        kwo("delvar, pi, c")

    def test_lines(self):
        # Every line of a command is a statement, as typed at the prompt one
        # after the other; the first error is raised.
        cases = [
            ("l1 = 1\nl2 = l1 + 1", None, {"l1": 1, "l2": 2}),
            ("l1 = 3\r\nl2 = 4\rl3 = 5\n", None, {"l1": 3, "l2": 4, "l3": 5}),
            ("l1 = [1, $\n  2]", None, {"l1": [1, 2]}),
            ("l1 = 6\nl2 = undefined_zz\nl3 = undefined_yy\nl4 = 7", "Variable is undefined: UNDEFINED_ZZ.",
             {"l1": 6, "l4": 7}),
        ]
        for command, error, values in cases:
            with self.subTest(command=command):
                kwo("delvar, l1, l2, l3, l4")
                with contextlib.redirect_stdout(io.StringIO()):
                    if error:
                        with self.assertRaises(Exception) as e:
                            k.execute(command)
                        self.assertEqual(str(e.exception), error)
                    else:
                        k.execute(command)
                for name, value in values.items():
                    np.testing.assert_array_equal(k.getVariable(name), value)
        # A line longer than the interpreter takes is refused, and none runs.
        kwo("delvar, l1")
        longest = "l1 = '" + "x" * (32766 - 7) + "'"
        for command, error in [(longest, None), ("l2 = 1\n" + longest + "x", 32767),
                               ("l2 = 1\n" + longest + "x" * 300, 33066)]:
            with self.subTest(length=len(command)):
                kwo("delvar, l1, l2")
                if error:
                    with self.assertRaises(Exception) as e:
                        k.execute(command)
                    self.assertEqual(str(e.exception), "Statement of %d characters refused: a line holds at most "
                                                       "32766 characters." % error)
                    self.assertFalse(k.hasVariable("l2"))
                else:
                    k.execute(command)
                    self.assertEqual(len(k.getVariable("l1")), 32766 - 7)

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

        for value, text in [(Failing(a=1), "Unable to retrieve value for key"), (BadHvid(), "Undefined python object"),
                            ({"a": np.zeros(2, np.float16)},
                             "Unable to convert Python type: float16 (value of dictionary key 'a')"),
                            ([1, {"b": np.zeros(2, np.float16)}],
                             "Unable to convert Python type: float16 (value of dictionary key 'b')"),
                            ((1, np.zeros(2, np.float16)), "Unable to convert Python type: float16 (list element 1)"),
                            ({b"k\x00": 1}, "Unable to convert a dictionary key of type bytes holding a NUL: "
                                             "b'k\\x00'")]:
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
        for stmt, text in [("c = hash('p', ptr_new(1))", "Type POINTER is not supported: value of HASH key 'p'"),
                           ("c = list(1, ptr_new(1))", "Type POINTER is not supported: LIST element 1"),
                           ("c = {a: 1, q: ptr_new(1)}", "Type POINTER is not supported: tag Q")]:
            with self.subTest(stmt=stmt):
                kwo(stmt)
                with self.assertRaises(RuntimeError) as e:
                    k.getVariable("c")
                self.assertEqual(str(e.exception), text)
        kwo("c = 0 & heap_gc")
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
