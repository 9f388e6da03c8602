#!/usr/bin/env bash
# kwo_machine under hostile input. Stray text between requests (a lone
# double quote once made it swallow every later request and end after 60 s
# with 254; `x`, `]` or `42` joined onto the next request, which got a parse
# error) is answered with a parse error of its own and the next request as
# sent; a line feed inside a string ends the broken message; a message
# beyond 16 MB (an unfinished one of 1 GB ended the process with bad_alloc)
# gets an error and the line after it is read. A lone `{` line or a message
# cut off (brace counting made it deaf: every later request swallowed, 254
# after 60 s) is answered with a parse error as soon as it can no longer
# begin a message, and the line that showed it is read as the next message;
# a message beyond 16 MB over many lines gets one error (once one per line).
# EXIT, STATUS=n inside a statement ends the process at once with n (it
# waited for the client's next write and ended with 0; -1 ended it with 0,
# not 255), with the engine in its own process too; the exit request while a
# statement runs (it left the front end hung) lets abort and the end of input
# still stop the statement. An engine killed in the middle of a statement
# (the front end ended with 0 and no word) answers the waiting request with
# an error, says so on standard error and ends with 252. A NUL byte in a
# statement (\u0000) is refused with an error instead of cutting it short.
. "$(dirname "$0")/../lib/testlib.sh"
bin=$(dirname "$(readlink -f "$KWO")")
ips=$(cd "$(dirname "$0")/../../ips" && pwd)
cd "$work" || exit 1
/usr/bin/python3 - "$bin/kwo_machine" "$ips" <<'PY' || fails=$((fails + 1))
import json
import os
import select
import subprocess
import sys
import time

MACHINE = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
import testcheck  # noqa: E402
from jsonrpc_frame import message_end  # noqa: E402
from testcheck import SCALE, check  # noqa: E402


class Machine:
    def __init__(self, *args):
        self.proc = subprocess.Popen([MACHINE, "-quiet", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        self.buf = b""
        self.until(lambda m: m.get("method") == "serverReady")

    def send(self, data):
        self.proc.stdin.write(data.encode() if isinstance(data, str) else data)

    def message(self, limit=60):
        deadline = time.monotonic() + limit * SCALE
        while (i := message_end(self.buf)) is None:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                return {"timeout": True}
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buf += chunk
        text, self.buf = self.buf[:i], self.buf[i:]
        return json.loads(text)

    def until(self, pred):
        seen = []
        while True:
            m = self.message()
            if m is None or "timeout" in m:
                return seen
            seen.append(m)
            if pred(m):
                return seen

    # The answers to the client: every message that is no notification.
    def answers(self, n):
        got = []
        while len(got) < n:
            m = self.message()
            if m is None or "timeout" in m:
                return got + [m]
            if "method" not in m:
                got.append(m)
        return got

    # The exit status and standard error; with close, standard input is
    # closed first. What comes meanwhile is read (and dropped), so that the
    # process never waits for room in its output.
    def finish(self, close=True, limit=30):
        if close:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        deadline = time.monotonic() + limit * SCALE
        while time.monotonic() < deadline:
            m = self.message(max(deadline - time.monotonic(), 0) / SCALE)
            if m is None or "timeout" in m:
                break
        try:
            status = self.proc.wait(timeout=max(deadline - time.monotonic(), 1))
        except subprocess.TimeoutExpired:
            status = "still running"
        if status == "still running":
            self.proc.kill()
            self.proc.wait()
        return status, self.proc.stderr.read().decode(errors="replace")


def request(method, id, params=None):
    m = {"jsonrpc": "2.0", "method": method, "id": id}
    if params is not None:
        m["params"] = params
    return json.dumps(m)


def parse_error(offset, message="Invalid value."):
    return {"jsonrpc": "2.0", "error": {"code": -32700, "message": message, "data": offset}, "id": None}


def reply(id):
    return {"jsonrpc": "2.0", "result": True, "id": id}


# Stray text: on a line of its own, right before a request, after blanks;
# answered with one parse error at its first byte, then the request.
k = Machine()
cases = [
    ('"\n', 0), ("x\n", 0), ("]\n", 0), ("42\n", 0), ("}\n", 0), ('"', 0), ("x", 0), ("]", 0), ("42", 0),
    ('  "  \n', 2), ("\n\n42 43\n", 2), ("\t]]]", 1), ('"abc" 1 [2]\n', 0),
]
for n, (stray, offset) in enumerate(cases):
    k.send(stray + request("isQueueEmpty", 100 + n))
    check("stray %r" % stray, k.answers(2), [parse_error(offset), reply(100 + n)])
# One stray quote, then several requests: each is answered. (Offsets count
# the white space since the message before.)
k.send('{"jsonrpc":"2.0","method":"isQueueEmpty","id":1}\n"\n' +
       "\n".join(request("isQueueEmpty", i) for i in (2, 3, 4)) + "\n")
check("a stray quote between requests", k.answers(5),
      [reply(1), parse_error(1), reply(2), reply(3), reply(4)])
# Stray text with nothing after it is answered without waiting for more.
k.send("x")
check("stray text at the end of what was sent", k.answers(1), [parse_error(1)])
# A line feed inside a string ends the broken message there.
k.send('{"jsonrpc": "2.0, "method": "abort"}\n' + request("isQueueEmpty", 20) + "\n")
got = k.answers(2)
check("an unclosed string ends at its line", ([(m.get("error") or {}).get("code") for m in got], got[1:]),
      ([-32700, None], [reply(20)]))
# A message of 1 GB that never ends: its line is skipped after 16 MB.
k.send('{"jsonrpc":"2.0","method":"exec","params":"')
chunk = b"a" * (1 << 20)
for i in range(1024):
    k.send(chunk)
k.send("\n" + request("isQueueEmpty", 21) + "\n")
check("a message beyond the limit", k.answers(2),
      [parse_error(1 + 16777216, "The message is longer than 16777216 bytes."), reply(21)])
k.send(request("isQueueEmpty", 22))
check("the session goes on", k.answers(1), [reply(22)])

# Text that can no longer begin a message is answered as soon as that shows;
# the line that showed it starts the next message. (Offsets count the line
# feed after the message before.)
cut = '{"jsonrpc":"2.0","method":"isQueueEmpty","id":1'
pretty = '{"jsonrpc": "2.0",\n  "method": "exec",\n  "params": [1, 2\n'
k.send("\n")
for n, (broken, offset, message) in enumerate([
        ("{\n", 3, "Missing a name for object member."),
        ("{ \n\n", 5, "Missing a name for object member."),
        (cut + "\n", 1 + len(cut) + 1, "Missing a comma or '}' after an object member."),
        ('{"jsonrpc": "2.0",\n', 20, "Missing a name for object member."),
        (pretty, 1 + len(pretty), "Missing a comma or ']' after an array element."),
        # broken on its first line: up to its end
        ('{"a" x}\n', 6, "Missing a colon after a name of object member."),
        ('{"a": tru}\n', 10, "Invalid value."),
        ('{"a": 01}\n', 8, "Missing a comma or '}' after an object member."),
        ('{"a": 1.}\n', 9, "Miss fraction part in number."),
        ('{"a": "\\q"}\n', 8, "Invalid escape character in string."),
        ('{"a": [1 2]}\n', 10, "Missing a comma or ']' after an array element.")]):
    k.send(broken + request("isQueueEmpty", 40 + n) + "\n")
    check("broken text %r" % broken, k.answers(2), [parse_error(offset, message), reply(40 + n)])
# A message cut off and the next request on the same line: one error.
k.send(cut + request("isQueueEmpty", 60) + "\n" + request("isQueueEmpty", 61) + "\n")
check("a message cut off before a request on its line", k.answers(2),
      [parse_error(1 + len(cut), "Missing a comma or '}' after an object member."), reply(61)])
# A valid message over many lines is still one message.
k.send('{\n  "jsonrpc": "2.0",\n  "method":\n    "isQueueEmpty",\n  "id": 62\n}\n')
check("a message over several lines", k.answers(1), [reply(62)])
# A message beyond the limit over many lines (21 MB): one error.
k.send('{"jsonrpc":"2.0","method":"setPrefs","params":[' + '"x",\n' * (21 << 18) + '"x"]}\n' +
       request("isQueueEmpty", 63) + "\n")
check("a message beyond the limit over many lines", k.answers(2),
      [parse_error(1 + 16777216, "The message is longer than 16777216 bytes."), reply(63)])
check("end of input", k.finish()[0], 253)

# A NUL byte in a statement: the statement is refused, with the message a
# line at the prompt gets, and the session goes on; with the engine in its
# own process too.
nul = "% Program text contains a NUL byte (at byte 6 of the line)."
for args in [(), ("-runProxy",)]:
    mode = " ".join(args) or "local"
    k = Machine(*args)
    for n, params in enumerate([r'"t = 5\u0000 & t = 6"', r'{"string": "t = 5\u0000 & t = 6", "flags": 1}']):
        k.send('{"jsonrpc": "2.0", "method": "exec", "params": %s}\n' % params + request("getVar", 70 + n, "t") + "\n")
        seen = k.until(lambda m: m.get("id") == 70 + n)
        check("%s: NUL in %s: the error" % (mode, params), [m["params"]["s"] for m in seen if m.get("method") == "tout"],
              [nul])
        check("%s: NUL in %s: nothing ran" % (mode, params), seen[-1], {"jsonrpc": "2.0", "result": None, "id": 70 + n})
    k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "params": "t = 7"}) + "\n" + request("getVar", 72, "t") + "\n")
    check(mode + ": the session goes on after a NUL", k.answers(1),
          [{"jsonrpc": "2.0", "result": {"name": "t", "type": 2, "value": "       7"}, "id": 72}])
    k.finish()

# EXIT inside a statement ends the process with its status, without more
# input; the exit request and the end of input keep theirs.
for args in [(), ("-runProxy",)]:
    mode = " ".join(args) or "local"
    for statement, want in [("print, 1 & exit, status=5", 5), ("exit, status=0", 0), ("exit, status=300", 44),
                            ("exit, status=-1", 255), ({"string": "exit, status=7", "flags": 5}, 7)]:
        k = Machine(*args)
        k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "params": statement}) + "\n")
        check("%s: exec %s" % (mode, statement), k.finish(close=False)[0], want)
    k = Machine(*args)
    k.send(json.dumps({"jsonrpc": "2.0", "method": "exit"}) + "\n")
    check(mode + ": the exit request", k.finish()[0], 0)
    # The exit request while a statement runs: the loop goes on reading, and
    # abort or the end of input stops the statement, so that the exit runs.
    for stop in ("abort", "end of input"):
        k = Machine(*args)
        k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "params": "print, 'running' & while 1 do x=1"}) + "\n")
        k.until(lambda m: m.get("method") == "tout" and m["params"]["s"] == "running")
        k.send(request("exit", 80) + "\n" + request("isQueueEmpty", 81) + "\n")
        check("%s: a request after the exit request" % mode, k.answers(1),
              [{"jsonrpc": "2.0", "result": False, "id": 81}])
        if stop == "abort":
            k.send(request("abort", 82) + "\n")
        check("%s: exit while a statement runs, then %s" % (mode, stop), k.finish(close=stop != "abort")[0], 0)


# An exec with the wait flag whose statement asks a question (it hung: the
# loop that reads the answer waited for the statement): the question comes,
# its answer reaches the statement, and a request sent behind the exec is
# answered after the statement has ended; abort still stops such a
# statement, and the end of input ends the process while it asks. With the
# engine in its own process too. isQueueEmpty while a statement queued
# without the wait flag asks (with the engine in its own process it waited
# for a reply that the asking thread alone reads: both hung) is answered, in
# its order with the requests behind it; the end of input after the exit
# request then ends the process at once (it waited 30 s, or for ever with
# the engine apart).
def answer(id, result):
    return json.dumps({"jsonrpc": "2.0", "result": result, "id": id})


def waiting_exec(k, id, statement, flags):
    k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "id": id,
                       "params": {"string": statement, "flags": flags}}) + "\n")


for args in [(), ("-runProxy",)]:
    mode = " ".join(args) or "local"
    for flags in (4, 5):
        name = "%s: exec with flags %d" % (mode, flags)
        k = Machine(*args)
        waiting_exec(k, 90, "x = '' & read, x, prompt='? ' & print, 'got ' + x", flags)
        seen = k.until(lambda m: "id" in m)
        check(name + ": the question", [(m.get("method"), m.get("id"), (m.get("params") or {}).get("prompt")) for m in seen[-1:]],
              [("readIOLine", 1, "? ")])
        k.send(request("isQueueEmpty", 91) + "\n" + answer(1, "42") + "\n")
        seen = k.until(lambda m: m.get("id") == 91)
        check(name + ": the answer, then the request behind it",
              ([m["params"]["s"] for m in seen if m.get("method") == "tout"], seen[-1:]),
              (["got 42"], [{"jsonrpc": "2.0", "result": True, "id": 91}]))
        k.send(request("getVar", 92, "x") + "\n")
        check(name + ": the session goes on", k.answers(1),
              [{"jsonrpc": "2.0", "result": {"name": "x", "type": 7, "value": "'42'"}, "id": 92}])
        check(name + ": end of input", k.finish()[0], 253)
    k = Machine(*args)
    waiting_exec(k, 93, "print, 'running' & while 1 do x = 1", 4)
    k.until(lambda m: m.get("method") == "tout" and m["params"]["s"] == "running")
    k.send(request("abort", 94) + "\n" + request("isQueueEmpty", 95) + "\n")
    check(mode + ": abort of an exec with the wait flag", k.answers(1), [{"jsonrpc": "2.0", "result": True, "id": 95}])
    k.finish()
    k = Machine(*args)
    waiting_exec(k, 96, "x = '' & read, x", 5)
    k.until(lambda m: m.get("method") == "readIOLine")
    check(mode + ": end of input while an exec with the wait flag asks", k.finish()[0], 253)
    for params in ("x = '' & read, x & print, 'got ' + x", {"string": "x = '' & read, x & print, 'got ' + x", "flags": 0}):
        name = "%s: isQueueEmpty while exec %r asks" % (mode, params)
        k = Machine(*args)
        k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "params": params}) + "\n")
        question = k.until(lambda m: "id" in m)[-1:]
        check(name + ": the question", [m.get("method") for m in question], ["readIOLine"])
        k.send(request("isQueueEmpty", 97) + "\n" + request("getVar", 98, "x") + "\n" +
               answer(question[0]["id"] if question else 1, "42") + "\n")
        seen = k.until(lambda m: m.get("id") == 98)
        check(name + ": the replies in their order, the answer taken",
              ([m["params"]["s"] for m in seen if m.get("method") == "tout"], [m for m in seen if "method" not in m]),
              (["got 42"], [{"jsonrpc": "2.0", "result": True, "id": 97},
                            {"jsonrpc": "2.0", "result": {"name": "x", "type": 7, "value": "'42'"}, "id": 98}]))
        check(name + ": end of input", k.finish()[0], 253)
    k = Machine(*args)
    k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "params": "x = '' & read, x"}) + "\n")
    k.until(lambda m: m.get("method") == "readIOLine")
    k.send(request("exit", 99) + "\n")
    check(mode + ": end of input after the exit request while a statement asks", k.finish(limit=20)[0], 253)


# Started with standard input closed: that is the end of input (a pipe
# opened later took descriptor 0 and was read for ever); with the engine in
# its own process too.
for args in [(), ("-runProxy",)]:
    mode = " ".join(args) or "local"
    p = subprocess.Popen([MACHINE, "-quiet", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=lambda: os.close(0))
    try:
        out, _ = p.communicate(timeout=60 * SCALE)
        status = p.returncode
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
        status = "still running"
    check(mode + ": standard input closed", (status, b'"method": "serverReady"' in out, out.rstrip()[-1:]),
          (253, True, b"}"))

# The engine killed in the middle of a statement.
def engine_of(pid):
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            kids = f.read().split()
        if kids:
            return int(kids[0])
    return 0


for waiting in (True, False):
    k = Machine("-runProxy")
    k.send(json.dumps({"jsonrpc": "2.0", "method": "exec", "id": 30,
                       "params": "print, 'running' & while 1 do wait, 0.05"}) + "\n")
    k.until(lambda m: m.get("method") == "tout" and m["params"]["s"] == "running")
    if waiting:
        # getVar waits behind the statement; isQueueEmpty, answered at once,
        # says that getVar has been taken.
        k.send(request("getVar", 31, "x") + "\n" + request("isQueueEmpty", 32) + "\n")
        k.until(lambda m: m.get("id") == 32)
    engine = engine_of(k.proc.pid)
    os.kill(engine, 9)
    got = k.answers(1)
    status, err = k.finish()
    lost = {"jsonrpc": "2.0", "error": {"code": -32603, "message": "Internal error.",
                                        "data": "The engine process ended unexpectedly."}, "id": 31 if waiting else None}
    name = "engine killed, " + ("a request waiting" if waiting else "none waiting")
    check(name + ": the error", got, [lost])
    check(name + ": status and standard error", (status, err), (252, "kwo_machine: The engine process ended unexpectedly.\n"))

sys.exit(1 if testcheck.failures else 0)
PY
finish
