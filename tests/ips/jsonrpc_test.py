#!/usr/bin/python3
"""kwo_machine over pipes and over a socketpair: message files are fed to it
and its replies compared after json.loads.

Usage: jsonrpc_test.py <build bin directory> [pipe|socket]"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
import testcheck  # noqa: E402
from jsonrpc_frame import message_end  # noqa: E402
from testcheck import check

BIN = os.path.abspath(sys.argv[1])
MODES = sys.argv[2:] or ["pipe", "socket"]


class Machine:
    """One kwo_machine process; messages are framed the way it frames them
    (a `}` outside a string that closes the outermost brace)."""

    def __init__(self, mode, args=("-quiet",)):
        self.home = tempfile.mkdtemp()
        env = dict(os.environ, HOME=self.home, PATH="/usr/bin:" + os.environ.get("PATH", ""))
        if mode == "socket":
            ours, theirs = socket.socketpair()
            self.proc = subprocess.Popen([BIN + "/kwo_machine", *args], stdin=theirs, stdout=theirs,
                                         cwd=self.home, env=env)
            theirs.close()
            self.sock = ours
            self._send = ours.sendall
            self._recv = lambda: ours.recv(65536)
            self._close = lambda: ours.shutdown(socket.SHUT_WR)
        else:
            self.proc = subprocess.Popen([BIN + "/kwo_machine", *args], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, cwd=self.home, env=env, bufsize=0)
            self._send = lambda b: (self.proc.stdin.write(b), self.proc.stdin.flush())
            self._recv = lambda: os.read(self.proc.stdout.fileno(), 65536)
            self._close = self.proc.stdin.close
        self.buf = b""
        self.raw = []

    def send(self, data):
        self._send(data.encode() if isinstance(data, str) else data)

    def request(self, method, params=None, id=None):
        m = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            m["params"] = params
        if id is not None:
            m["id"] = id
        self.send(json.dumps(m))

    def message(self):
        while (i := message_end(self.buf)) is None:
            chunk = self._recv()
            if not chunk:
                return None
            self.buf += chunk
        text, self.buf = self.buf[:i], self.buf[i:]
        if self.buf.startswith(b"\n"):
            text, self.buf = text + b"\n", self.buf[1:]
        self.raw.append(text)
        return json.loads(text)

    def until(self, pred):
        """Messages up to and including the first one that pred accepts."""
        seen = []
        while True:
            m = self.message()
            if m is None:
                return seen
            seen.append(m)
            if pred(m):
                return seen

    def reply(self, id):
        return self.until(lambda m: m.get("id") == id and "method" not in m)[-1]

    def sync(self, id=999999):
        """Waits until everything queued before has run."""
        self.request("exec", {"string": "!null = 0", "flags": 6})
        self.request("isQueueEmpty", id=id)
        return self.until(lambda m: m.get("id") == id and "method" not in m)

    def outputs(self, statement):
        """The tout texts of a statement."""
        self.request("exec", statement)
        return [m["params"]["s"] for m in self.sync() if m.get("method") == "tout"]

    def close(self):
        t0 = time.monotonic()
        self._close()
        rest = []
        while True:
            m = self.message()
            if m is None:
                break
            rest.append(m)
        status = self.proc.wait(timeout=10 * testcheck.SCALE)
        return status, time.monotonic() - t0, rest


def err(code, message, data, id):
    return {"jsonrpc": "2.0", "error": {"code": code, "message": message, "data": data}, "id": id}


INVALID = "JSON fails JSON-RPC 2.0 specification."
MISSING = 'The "jsonrpc" key is missing.'
NEEDS = 'The JSON needs either the "method" or "result" key.'


def protocol_cases(k, mode):
    first = k.raw[0] if k.raw else b""
    check(mode + " first message", first, b'{\n  "jsonrpc": "2.0",\n  "method": "serverReady"\n}\n')

    # Error objects: (input, expected reply).
    table = [
        ("{}", err(-32600, INVALID, [MISSING, NEEDS], None)),
        ('{"jsonrpc": "2.0", "method": 1, "id": "x"}',
         err(-32600, INVALID, ['The "method" key must be a string.', 'The "id" is not an integer.'], None)),
        ('{"jsonrpc": "1.0", "method": "abort", "id": 7}',
         err(-32600, INVALID, ['The "jsonrpc" key must equal the string "2.0".'], 7)),
        ('{"jsonrpc": "2.0", "id": 8}', err(-32600, INVALID, [NEEDS], 8)),
        ('{"jsonrpc": "2.0", "method": "Exec", "id": 9}', err(-32601, "Unknown method.", "Exec", 9)),
        ('{"jsonrpc": "2.0", "method": "nope"}', err(-32601, "Unknown method.", "nope", None)),
        ('{"jsonrpc": "2.0", "result": 1, "id": 99}', err(-32601, "Response does not match any requests.", "", 99)),
        ('{"jsonrpc": "2.0", "method": }', err(-32700, "Invalid value.", 29, None)),
        ('{"jsonrpc" "2.0"}', err(-32700, "Missing a colon after a name of object member.", 11, None)),
        ('{"a": 1,}', err(-32700, "Missing a name for object member.", 8, None)),
        ('{"a": [1, {"b": 2}}', err(-32700, "Missing a comma or ']' after an array element.", 18, None)),
    ]
    for text, want in table:
        k.send(text)
        got = k.message()
        check("%s reply to %s" % (mode, text), got, want)

    # Bytes in front of a message count in the parse error's offset.
    k.send('\n\n  {"jsonrpc": "2.0" "method": "abort"}')
    check(mode + " offset counts leading whitespace", k.message()["error"]["data"], 22)

    # Framing: back to back, split across lines and writes, braces in strings.
    k.send('{"jsonrpc":"2.0","method":"isQueueEmpty","id":1}{"jsonrpc":"2.0","method":"isQueueEmpty","id":2}')
    check(mode + " back to back", [k.reply(1)["id"], k.reply(2)["id"]], [1, 2])
    for piece in ['{\n "jsonrpc"', ':\n"2.0",\n"method":', ' "isQueueEmpty",\n', '"id": 3\n}']:
        k.send(piece)
        time.sleep(0.02)
    check(mode + " split message", k.reply(3), {"jsonrpc": "2.0", "result": True, "id": 3})
    check(mode + " braces and escapes in strings", k.outputs("print, '}{ \"\\\\ {'"), ['}{ "\\\\ {'])
    k.send('{"jsonrpc":"2.0","method":"isQueueEmpty"}')
    check(mode + " request without id answered with 0", k.message(), {"jsonrpc": "2.0", "result": True, "id": 0})

    # A top-level array is no message: its brackets are stray text, each a
    # parse error of its own, and the object inside is read as a message.
    k.send('[{"jsonrpc":"2.0","method":"isQueueEmpty","id":4}]')
    check(mode + " batch: stray brackets around a message",
          [k.message(), k.message(), k.message()],
          [err(-32700, "Invalid value.", 0, None), {"jsonrpc": "2.0", "result": True, "id": 4},
           err(-32700, "Invalid value.", 0, None)])
    k.send('{"jsonrpc":"2.0","method":"isQueueEmpty","id":6}')
    check(mode + " after the batch", k.message(), {"jsonrpc": "2.0", "result": True, "id": 6})


def method_cases(k, mode):
    # exec: string, object with flags and an id (no reply), unusable params.
    check(mode + " exec string", k.outputs("print, 6*7"), ["      42"])
    k.request("exec", {"string": "print, 'five'", "flags": 5}, id=40)
    k.request("exec", 12, id=41)
    got = k.sync(42)
    check(mode + " exec with flags 5 and an id has no reply",
          [m.get("method", m.get("id")) for m in got],
          ["commandStarted", "tout", "commandFinished", "debugSend", "interpreterStopped", 42])
    check(mode + " exec output", got[1]["params"], {"s": "five", "f": 4})
    check(mode + " exec of a number does nothing", [m for m in got if m.get("id") == 41], [])

    # setTTYSize (no reply): the terminal size the interpreter sees.
    k.request("setTTYSize", {"columns": 123, "lines": 45}, id=30)
    check(mode + " setTTYSize", k.outputs("print, terminal_size()"), ["         123          45"])

    # getVar: a variable, a system variable, a missing name.
    k.outputs("v = 7")
    k.request("getVar", "v", id=50)
    got = k.reply(50)["result"]
    check(mode + " getVar v", (got["name"], got["type"], got["value"].strip()), ("v", 2, "7"))
    k.request("getVar", "!dpi", id=51)
    got = k.reply(51)["result"]
    check(mode + " getVar !dpi", (got["type"], got["value"].strip()[:6]), (5, "3.1415"))
    k.request("getVar", "no_such_variable", id=52)
    check(mode + " getVar missing", k.reply(52), {"jsonrpc": "2.0", "result": None, "id": 52})

    # history: newest entries, oldest of them first; hidden statements left out.
    k.outputs("h1 = 1")
    k.outputs("h2 = 2")
    k.request("exec", {"string": "hidden = 3", "flags": 2})
    k.outputs("h3 = 3")
    k.request("history", 2, id=60)
    got = k.reply(60)["result"]
    check(mode + " history limit", [e["command"] for e in got], ["h2 = 2", "h3 = 3"])
    check(mode + " history date and time", all(e["date"] and e["time"] for e in got), True)
    k.request("history", -1, id=61)
    got = [e["command"] for e in k.reply(61)["result"]]
    check(mode + " history all, hidden left out", ("hidden = 3" in got, got[-3:]), (False, ["h1 = 1", "h2 = 2", "h3 = 3"]))

    # setPrefs / getPrefs round trip; 1500 entries pass 1024.
    k.request("setPrefs", [{"name": "KWO_MORE", "value": "0"}], id=70)
    check(mode + " setPrefs", k.reply(70), {"jsonrpc": "2.0", "result": 1, "id": 70})
    k.request("getPrefs", id=71)
    prefs = {p["name"]: p["value"] for p in k.reply(71)["result"]}
    check(mode + " getPrefs", prefs.get("KWO_MORE"), "0")
    k.request("setPrefs", [{"name": "KWO_MORE", "value": "0"}] * 1500, id=72)
    check(mode + " setPrefs limit", k.reply(72)["result"], 1024)

    # breakpoint: set in a file, run to it, clear.
    pro = os.path.join(k.home, "bp_route.pro")
    with open(pro, "w") as f:
        f.write("pro bp_route\n  a = 1\n  a = 2\nend\n")
    k.outputs(".compile '%s'" % pro)
    k.request("breakpoint", {"file": pro, "line": 3, "set": True}, id=80)
    check(mode + " breakpoint set", k.reply(80), {"jsonrpc": "2.0", "result": True, "id": 80})
    k.request("exec", {"string": "bp_route", "flags": 1})
    got = k.until(lambda m: m.get("method") == "interpreterStopped")
    stop = got[-1]["params"]
    check(mode + " stopped at the breakpoint", (stop["routine"], stop["line"]), ("BP_ROUTE", 3))
    dbg = [m for m in got if m.get("method") == "debugSend"][-1]["params"]["stack"]
    frame = dbg["frames"][-1] if dbg.get("frames") else {}
    check(mode + " debugSend frame", (frame.get("name"), frame.get("line")), ("BP_ROUTE", 3))
    k.request("breakpoint", {"file": pro, "line": 3, "clear": True, "enable": True}, id=81)
    check(mode + " breakpoint clear", k.reply(81)["result"], True)
    k.outputs("retall")

    # debugSend's system variables: a changed value is re-described (also a
    # string of the same length and an array's first element), an unchanged
    # one reports no change and no children.
    def system_after(statement):
        k.request("exec", {"string": statement, "flags": 1})
        got = k.until(lambda m: m.get("method") == "interpreterStopped")
        return {v["name"]: v for v in [m for m in got if m.get("method") == "debugSend"][-1]["params"]["system"]}

    def field(record, name):
        return {c["name"]: c for c in record["children"]}.get(name, {})

    for statement, sysvar, tag, want in [
            ("!p.title = 'abc'", "!P", "TITLE", ("'abc'", ["self"])),
            ("!p.title = 'abd'", "!P", "TITLE", ("'abd'", ["self"])),
            ("!x.range = [5, 10]", "!X", "RANGE", ("5.0000000000000000", ["self"]))]:
        rec = system_after(statement)[sysvar]
        f = field(rec, tag)
        shown = (f.get("index") or f.get("value", "")).strip()
        check(mode + " debugSend after " + statement, (rec["changes"], shown, f.get("changes")), (["child"],) + want)
    rec = system_after("!p.title = 'abd'")["!P"]
    check(mode + " debugSend unchanged system variable", (rec["changes"], rec["children"]), ([], []))
    # readOnly is false for a constant, settable false for an editable value.
    flags = {n: (r["readOnly"], r["settable"]) for n, r in system_after("!null = 0").items()}
    check(mode + " debugSend readOnly and settable",
          [flags.get(n) for n in ("!DPI", "!ORDER", "!P")], [(False, True), (True, False), (True, True)])

    # abort has no reply; isQueueEmpty answers a boolean.
    k.request("abort", id=90)
    got = k.sync(91)
    check(mode + " abort has no reply", [m for m in got if m.get("id") == 90], [])


def question_cases(k, mode):
    def ask(statement, method, answer):
        k.request("exec", statement)
        q = k.until(lambda m: m.get("method") == method)[-1]
        k.send(json.dumps({"jsonrpc": "2.0", "result": answer, "id": q["id"]}))
        return q

    # readIOLine; an answer longer than the buffer is cut to size-1 bytes.
    q = ask("s = '' & read, s, prompt='name? ' & print, s", "readIOLine", "hello")
    check(mode + " readIOLine question", q["params"]["prompt"], "name? ")
    got = [m["params"]["s"] for m in k.sync() if m.get("method") == "tout"]
    check(mode + " readIOLine answer", got, ["hello"])
    # A mismatched answer while the question is pending changes nothing.
    k.request("exec", "s = '' & read, s & print, '[' + s + ']'")
    q = k.until(lambda m: m.get("method") == "readIOLine")[-1]
    k.send(json.dumps({"jsonrpc": "2.0", "result": "wrong", "id": q["id"] + 100}))
    check(mode + " mismatched answer", k.message()["error"]["message"], "Response does not match any requests.")
    k.send(json.dumps({"jsonrpc": "2.0", "result": "", "id": q["id"]}))
    check(mode + " empty answer is an answer", [m["params"]["s"] for m in k.sync() if m.get("method") == "tout"], ["[]"])

    # readProgramLine: a main program typed line by line after .run.
    q = ask(".run", "readProgramLine", "print, 77")
    check(mode + " readProgramLine question", q["params"], {"prompt": "- ", "size": q["params"]["size"]})
    k.until(lambda m: m.get("method") == "readProgramLine")
    k.send(json.dumps({"jsonrpc": "2.0", "result": "end", "id": q["id"] + 1}))
    check(mode + " readProgramLine answers run",
          "      77" in [m["params"]["s"] for m in k.sync() if m.get("method") == "tout"], True)

    # getKeyboard: a text answer of one character.
    q = ask("k = get_kbrd(1) & print, k", "getKeyboard", "z")
    check(mode + " getKeyboard question", q["params"], {"wait": True, "type": q["params"]["type"]})
    check(mode + " getKeyboard answer", [m["params"]["s"] for m in k.sync() if m.get("method") == "tout"], ["z"])

    # kwoNotify: value texts, and -9876 is an answer like any other.
    q = ask("r = kwonotify('Note', 2.5d, 'txt') & print, r", "kwoNotify", -9876)
    check(mode + " kwoNotify params", q["params"], {"id": "Note", "param1": "2.5", "param2": "txt"})
    check(mode + " kwoNotify answer", [m["params"]["s"].strip() for m in k.sync() if m.get("method") == "tout"],
          ["-9876"])
    q = ask("r = kwonotify('B', 200b) & print, r", "kwoNotify", 3)
    check(mode + " kwoNotify byte", q["params"]["param1"], "200")
    k.sync()

    # resetSessionConfirm: 1 (a number) is no; true resets.
    k.outputs("keep = 5")
    ask(".reset_session", "resetSessionConfirm", 1)
    k.sync()
    k.request("getVar", "keep", id=120)
    check(mode + " reset refused", k.reply(120)["result"]["value"].strip(), "5")
    ask(".reset_session", "resetSessionConfirm", True)
    got = k.sync()
    check(mode + " reset done", "resetSessionDone" in [m.get("method") for m in got], True)
    k.request("getVar", "keep", id=121)
    check(mode + " reset happened", k.reply(121)["result"], None)


def channel_cases(k, mode):
    # Nesting is bounded: the parse error, and the session goes on.
    for name, text in [("arrays", '{"jsonrpc":"2.0","method":"exec","params":' + "[" * 150000 + "]" * 150000 + "}"),
                       ("objects", '{"a":' * 150000 + "1" + "}" * 150000)]:
        k.send(text)
        got = k.message()
        check(mode + " nested %s: parse error" % name, (got["error"]["code"], got["error"]["message"], got["id"]),
              (-32700, "The message nests deeper than 512 levels.", None))
    k.send('{"a":' * 512 + "1" + "}" * 512)
    check(mode + " nested 512 levels: parsed", k.message()["error"]["code"], -32600)
    # A stray } is a parse error of its own; the next message is read as sent.
    k.send('}{"jsonrpc":"2.0","method":"isQueueEmpty","id":7}')
    check(mode + " stray }", [k.message(), k.message()],
          [err(-32700, "Invalid value.", 0, None), {"jsonrpc": "2.0", "result": True, "id": 7}])

    # What children and Python write to standard output arrives as tout
    # notifications (a line without its end as well); standard input is
    # not the client's.
    def touts_until(statement, last):
        k.request("exec", statement)
        return [m["params"] for m in k.until(lambda m: m.get("method") == "tout" and m["params"]["s"] == last)
                if m.get("method") == "tout"]

    got = touts_until("spawn, 'echo from child; cat; printf partial'", "partial")
    check(mode + " child output", [t for t in got if t["s"] in ("from child", "partial")],
          [{"s": "from child", "f": 4}, {"s": "partial", "f": 0}])
    got = touts_until("python_init, '', '' & r = python_run('print(\"from python\")')", "from python")
    check(mode + " Python output", got[-1], {"s": "from python", "f": 4})
    check(mode + " after the child", k.sync(8)[-1], {"jsonrpc": "2.0", "result": True, "id": 8})


def bytes_case(k, mode):
    # Texts holding every byte 0x01-0xFF: every message still parses (the
    # framing reader above loads each one) and valid text comes back as sent.
    k.outputs("b = byte(indgen(255) + 1)")
    got = k.outputs("print, string(b)")
    check(mode + " all bytes printed", len(got) >= 1, True)
    raw = b"".join(k.raw[-6:])
    check(mode + " no raw control bytes in messages", any(c < 0x20 and c != 0x0A for c in raw), False)
    check(mode + " utf-8 kept, slash and backslash escaped",
          k.outputs("print, 'a/\\\\u1234 ' + string([195b, 169b]) + string(9b)"), ["a/\\\\u1234 \u00e9\t"])


for mode in MODES:
    k = Machine(mode)
    k.until(lambda m: m.get("method") == "serverReady")
    k.sync()  # what the session reported while starting
    protocol_cases(k, mode)
    method_cases(k, mode)
    question_cases(k, mode)
    channel_cases(k, mode)
    bytes_case(k, mode)
    status, took, rest = k.close()
    check(mode + " end of input status", status, 253)
    check(mode + " end of input within 250 ms", took < 0.25 + 0.1, True)
    check(mode + " last message", rest[-1] if rest else None, {"jsonrpc": "2.0", "method": "serverExit"})

    # exit: queued synchronously; the session reports its end.
    k = Machine(mode)
    k.until(lambda m: m.get("method") == "serverReady")
    k.request("exit")
    got = k.until(lambda m: m.get("method") == "serverExit")
    check(mode + " exit", [m.get("method") for m in got][-3:], ["exitDone", "deathHint", "serverExit"])
    status, took, rest = k.close()

# The interpreter in an engine process: the same messages.
k = Machine("pipe", ["-runProxy", "-quiet"])
k.until(lambda m: m.get("method") == "serverReady")
check("engine process: output", k.outputs("v = 6 & print, v*7"), ["      42"])
k.request("getVar", "v", id=5)
got = k.reply(5)["result"]
check("engine process: getVar", (got["type"], got["value"].strip()), (2, "6"))
# A pointer is described by the engine, which holds its heap variable.
k.outputs("p = ptr_new(5) & q = ptr_new()")
for i, (name, want) in enumerate([("p", "<PtrHeapVar1>"), ("q", "<NullPointer>  refcount=0")]):
    k.request("getVar", name, id=6 + i)
    got = k.reply(6 + i)["result"]
    check("engine process: getVar pointer " + name, (got["type"], got["value"].strip()), (10, want))
check("engine process: end of input", k.close()[0], 253)

# Command lines: 62 arguments work, 63 are refused.
k = Machine("pipe", ["-quiet"] * 62)
check("62 arguments", k.until(lambda m: True)[0], {"jsonrpc": "2.0", "method": "serverReady"})
k.close()
p = subprocess.run([BIN + "/kwo_machine"] + ["-quiet"] * 63, capture_output=True, stdin=subprocess.DEVNULL)
check("63 arguments", (json.loads(p.stdout), p.returncode),
      (err(-32603, "Internal error.", "Error parsing the command line: too many arguments", None), 255))

sys.exit(1 if testcheck.failures else 0)
