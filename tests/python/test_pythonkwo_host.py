"""The extension module as a host program uses it, each case in a Python
process of its own: the host's working directory stays (unless the start
directory preference names one), a Python callback of a running statement
reaches the session, a statement's output (an error's traceback, a stop) is
out before execute returns, a forked child is refused clearly, and Ctrl+C
stops a running statement, function or method and raises KeyboardInterrupt."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

TAG = os.environ.get("KWO_PYTHON_TAG", "311")
# Generous: only a hang (the faults these cases catch) comes near it.
LIMIT = 120 * float(os.environ.get("KWO_TEST_TIME_SCALE", "1"))

PRELUDE = """
import json, os, sys
import pythonkwo{tag} as k
""".format(tag=TAG)


def start(script, cwd, env=None):
    """The script in a new Python with a scratch HOME; output unbuffered."""
    home = tempfile.mkdtemp(dir=cwd)
    e = dict(os.environ, HOME=home, PYTHONUNBUFFERED="1")
    e.pop("KWO_START_DIR", None)
    e.update(env or {})
    # A session of its own: a hung forked child goes with its parent.
    return subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(script)], cwd=cwd, env=e,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)


def kill(p):
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def run(script, cwd, env=None):
    p = start(script, cwd, env)
    try:
        out, _ = p.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        kill(p)
        out, _ = p.communicate()
        raise AssertionError("the host hung:\n" + out)
    if p.returncode != 0:
        raise AssertionError("the host failed (%d):\n%s" % (p.returncode, out))
    return out


def interrupt_on_running(p, settle=0.0):
    """SIGINT to the host once it printed the line "running" (after settle
    seconds, a moment for its main thread to get into its call); answers the
    host's output when it has ended. A hang fails instead of waiting forever."""
    guard = threading.Timer(LIMIT, kill, (p,))
    guard.start()
    try:
        out = []
        for line in p.stdout:
            out.append(line)
            if line.strip() == "running":
                time.sleep(settle)
                p.send_signal(signal.SIGINT)
        p.wait()
    finally:
        guard.cancel()
    return "".join(out)


def result(out):
    """The JSON record the script printed last."""
    return json.loads([l for l in out.splitlines() if l.startswith("{")][-1])


class Host(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp())
        self.start_dir = os.path.join(self.dir, "start")
        os.mkdir(self.start_dir)
        with open(os.path.join(self.dir, "beside_fn.pro"), "w") as f:
            f.write("function beside_fn\n  return, 7\nend\n")
        for d, text in [(self.dir, "host"), (self.start_dir, "start")]:
            with open(os.path.join(d, "data.txt"), "w") as f:
                f.write(text + "\n")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir])

    def test_working_directory(self):
        script = """
            before = os.getcwd()
            k.initialize()
            k.execute("openr, u, 'data.txt', /get_lun & s = '' & readf, u, s & free_lun, u")
            fn = int(k.callFunction("beside_fn", ())) if os.path.exists("beside_fn.pro") else None
            print(json.dumps({"before": before, "after": os.getcwd(), "read": k.getVariable("s"), "fn": fn}))
        """
        kept = {"before": self.dir, "after": self.dir, "read": "host", "fn": 7}
        for env, want in [({}, kept), ({"KWO_START_DIR": "."}, kept),
                          ({"KWO_START_DIR": os.path.join(self.dir, "missing")}, kept),
                          ({"KWO_START_DIR": self.start_dir},
                           {"before": self.dir, "after": self.start_dir, "read": "start", "fn": None})]:
            with self.subTest(env=env):
                self.assertEqual(result(run(script, self.dir, env)), want)

    def test_callback_reaches_the_session(self):
        out = run("""
            class Callback:
                def work(self):
                    k.setVariable("from_cb", [1, 2])
                    k.execute("queued = 1")  # runs after the statement that called Python
                    return int(k.getVariable("a")) + int(k.callFunction("n_elements", (k.getVariable("from_cb"),)))
            k.initialize()
            k.setVariable("cb", Callback())
            k.execute("a = 40")
            k.execute("r = python_callmethod(cb, 'work', 0, 0) & q = n_elements(queued)")
            print(json.dumps({"r": int(k.getVariable("r")), "q": int(k.getVariable("q")),
                              "queued": int(k.getVariable("queued"))}))
        """, self.dir)
        self.assertEqual(result(out), {"r": 42, "q": 0, "queued": 1})

    def test_output_before_return(self):
        out = run("""
            k.initialize()
            for stmt in ["x = undefined_zz + 1", "x = = 1", "print, 'p' & stop"]:
                for i in range(3):
                    try:
                        k.execute(stmt)
                    except Exception as e:
                        pass
                    print("returned")
                    k.execute("retall")
        """, self.dir)
        lines = out.splitlines()
        # Every line the interpreter writes for a statement comes before the
        # host's next line: the traceback of an error, the stop's position.
        for i, l in enumerate(lines):
            if l.startswith("returned"):
                self.assertTrue(i > 0 and lines[i - 1].startswith("%"), out)
        self.assertEqual(sum(l == "returned" for l in lines), 9, out)
        self.assertEqual(sum(l.startswith("% Execution halted at:") for l in lines), 3, out)
        self.assertEqual(sum(l.startswith("% Stop encountered:") for l in lines), 3, out)

    def test_forked_child_is_refused(self):
        out = run("""
            k.initialize()
            k.execute("a = 5")
            r, w = os.pipe()
            pid = os.fork()
            if pid == 0:
                texts = []
                for f in (lambda: k.execute("a = 6"), lambda: k.getVariable("a"), k.initialize):
                    try:
                        f()
                        texts.append("no error")
                    except Exception as e:
                        texts.append(str(e))
                k.cleanup()
                os.write(w, json.dumps(texts).encode())
                os._exit(0)
            os.close(w)
            with os.fdopen(r) as f:
                texts = json.loads(f.read())
            os.waitpid(pid, 0)
            print(json.dumps({"child": texts, "parent": int(k.getVariable("a"))}))
        """, self.dir)
        r = result(out)
        self.assertEqual(r["parent"], 5)
        self.assertEqual(len(r["child"]), 3)
        for t in r["child"]:
            self.assertEqual(t, "KWO was initialized in the parent process and cannot be used in a forked child "
                                "(start child processes with the 'spawn' method).")

    def test_interrupt(self):
        # Ctrl+C while a statement, a function or a method runs: each is
        # interrupted as at the prompt (a called routine is abandoned there),
        # raises KeyboardInterrupt, and the session goes on.
        loop = "print, 'running' & for i = 0L, 2000000000 do begin & endfor"
        with open(os.path.join(self.dir, "spin_fn.pro"), "w") as f:
            f.write("function spin_fn\n  %s\n  return, 1\nend\n" % loop.replace(" & ", "\n  "))
        with open(os.path.join(self.dir, "spin_obj__define.pro"), "w") as f:
            f.write("function spin_obj::spin\n  return, spin_fn()\nend\n"
                    "pro spin_obj__define\n  s = {spin_obj, a: 0}\nend\n")
        # A Python callback of a statement: the Python code is stopped too.
        # (The callback itself says "running": a signal before the call
        # would stop the statement at the prompt's way instead.)
        callback = ('k.setVariable("cb", Spin()) or '
                    'k.execute("r = python_callmethod(cb, \'spin\', 0, 0) & print, \'ran on\'")')
        for call in ['k.execute("%s")' % loop, 'k.callFunction("spin_fn", ())',
                     'k.execute("o = obj_new(\'spin_obj\')") or k.callMethod("spin", (k.getVariable("o").hvid,))',
                     callback]:
            with self.subTest(call=call):
                text = self.interrupted(call)
                if call == callback:
                    self.assertIn("% Interrupt encountered.", text.splitlines())
                    self.assertNotIn("ran on", text)

    def interrupted(self, call):
        p = start("""
            import signal
            signal.signal(signal.SIGINT, signal.default_int_handler)
            class Spin:
                def spin(self):
                    print("running", flush=True)
                    while True:
                        pass
            k.initialize()
            try:
                %s
                print("not interrupted")
            except KeyboardInterrupt:
                print("KeyboardInterrupt")
            k.execute("print, 'after ' + strtrim(scope_level(), 2) + ' ' + strupcase('b')")
        """ % call, self.dir)
        # The line comes from inside the statement: the signal finds it running.
        text = interrupt_on_running(p)
        self.assertEqual(p.returncode, 0, text)
        lines = [l.split() for l in text.splitlines()]
        self.assertIn(["KeyboardInterrupt"], lines, text)
        self.assertIn(["after", "1", "B"], lines, text)
        self.assertTrue(any(l.startswith(("% Interrupted at:", "% Interrupt encountered.")) for l in text.splitlines()),
                        text)
        return text

    def test_interrupt_with_two_threads(self):
        # Two Python threads execute statements. Ctrl+C while the main
        # thread waits for its turn gives its wait up (its statement never
        # runs) and leaves the other thread's statement running to its end;
        # Ctrl+C while the main thread's statement runs interrupts that one
        # only, and the other thread's statement runs after it.
        started, go = os.path.join(self.dir, "started"), os.path.join(self.dir, "go")
        spin = "openw, u, '%s', /get_lun & free_lun, u & print, 'running' & while ~file_test('%s') do wait, 0.02" % (
            started, go)
        cases = [
            # (worker's statement, main's statement, whose statement runs first)
            (spin + " & w = 1", "m = 1", "worker"),
            ("w = 1", spin + " & m = 1", "main"),
        ]
        for worker_stmt, main_stmt, first in cases:
            for f in (started, go):
                if os.path.exists(f):
                    os.remove(f)
            with self.subTest(first=first):
                p = start("""
                    import signal, threading, time
                    signal.signal(signal.SIGINT, signal.default_int_handler)
                    k.initialize()
                    res = {{}}
                    def worker():
                        if {first!r} == "main":
                            while not os.path.exists({started!r}):
                                time.sleep(0.01)
                        try:
                            k.execute({worker_stmt!r})
                            res["worker"] = "returned"
                        except BaseException as e:
                            res["worker"] = type(e).__name__
                    t = threading.Thread(target=worker)
                    t.start()
                    if {first!r} == "worker":
                        while not os.path.exists({started!r}):
                            time.sleep(0.01)
                    try:
                        k.execute({main_stmt!r})
                        res["main"] = "returned"
                    except KeyboardInterrupt:
                        res["main"] = "KeyboardInterrupt"
                    open({go!r}, "w").close()
                    t.join()
                    res["w"], res["m"] = k.hasVariable("w"), k.hasVariable("m")
                    print(json.dumps(res))
                """.format(first=first, started=started, go=go, worker_stmt=worker_stmt, main_stmt=main_stmt),
                          self.dir)
                # The statement printing the line is running; the main thread
                # is then in its call (or gets there in a moment when it waits
                # for its turn).
                text = interrupt_on_running(p, 0.3)
                self.assertEqual(p.returncode, 0, text)
                self.assertEqual(result(text), {"main": "KeyboardInterrupt", "worker": "returned", "w": True,
                                                "m": False}, text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
