#!/usr/bin/env bash
# batchrun's task text reaches the task executive as given. A task of
# 31,488 bytes or more goes through a task file that once held every single
# quote doubled (40,057 bytes with 4 quotes arrived as 40,061 with 8), and
# the doubled quotes decided the way (a task of 20,000 bytes went by file);
# now the task's own length decides, the file holds the task unchanged, and
# only a task whose doubled quotes alone would take the statement past its
# 32,000 characters goes by file. SIGTERM once left the task file behind, and
# SIGQUIT, SIGUSR1 and SIGALRM still did: every signal that ends the process
# removes it. A NUL byte in a task gave only "Syntax error.".
. "$(dirname "$0")/../lib/testlib.sh"
bin=$(dirname "$(readlink -f "$KWO")")
ips=$(cd "$(dirname "$0")/../../ips" && pwd)
cd "$work" || exit 1
cat >kwobatchrun_executive.pro <<'EOF'
function kwobatchrun_executive, engine, input=input, output=output, error=error
  if engine eq 'Wait' then while 1 do wait, 0.05
  ; How the task came, its length and its single quotes.
  how = 'inline'
  s = input
  if file_test(input, /regular) then begin
    how = 'file'
    openr, u, input, /get_lun
    s = ''
    readf, u, s
    free_lun, u
  endif
  b = byte(s)
  output = how + ' ' + strtrim(strlen(s), 2) + ' ' + strtrim(long(total(b eq 39b)), 2)
  return, 1
end
EOF
/usr/bin/python3 - "$bin/batchrun" "$ips" <<'PY' || fails=$((fails + 1))
import os
import resource
import signal
import subprocess
import sys
import time

BIN = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
import testcheck  # noqa: E402
from testcheck import SCALE, check  # noqa: E402


def run(engine, task):
    p = subprocess.run([BIN, "--compile", engine], input=task, capture_output=True, timeout=120 * SCALE)
    return p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), p.returncode


def task_files(only_task=False):
    # (The start's probe of the directory is a "KWO" file too, for a moment.)
    return [f for f in os.listdir(".") if f.startswith("kwotask" if only_task else ("kwotask", "KWO"))]


def task(n, quotes):
    # n bytes, the quotes spread through them, over two lines.
    body = bytearray(b"a" * n)
    for i in range(quotes):
        body[(i * n) // max(quotes, 1)] = ord("'")
    return bytes(body[:n // 2]) + b"\n" + bytes(body[n // 2:]) + b"\n"


# length, quotes, the way the task comes
for n, quotes, how in [(31487, 3, "inline"), (31488, 3, "file"), (40057, 4, "file"), (20000, 11600, "inline"),
                       (20000, 12500, "file"), (5, 5, "inline"), (31487, 0, "inline")]:
    check("%d bytes, %d quotes" % (n, quotes), run("Count", task(n, quotes)), ("%s %d %d\n" % (how, n, quotes), "", 0))
check("no task file left", task_files(), [])

# CR LF and a lone CR end task lines as LF does: no CR byte reaches the
# task (one kept in a long task's file ended the line read there).
for name, t, want in [("CR LF lines", b"ab\r\nc'd\r\n", "inline 5 1\n"),
                      ("lone CR lines", b"ab\rcd\ref\n", "inline 6 0\n"),
                      ("CR LF lines of a long task", (b"a" * 99 + b"\r\n") * 400, "file 39600 0\n"),
                      ("CR LF before 0x04", b"ab\r\ncd\r\x04\nmore\r\n", "inline 4 0\n")]:
    check(name, run("Count", t), (want, "", 0))
check("no task file left after CR LF tasks", task_files(), [])

# Started with standard output closed: the result goes nowhere, not into
# the log, which took descriptor 1 and got it after the console's lines.
p = subprocess.run([BIN, "--compile", "--log=closed.log", "Count"], input=b"abc\n", stderr=subprocess.PIPE,
                   preexec_fn=lambda: os.close(1), timeout=120 * SCALE)
with open("closed.log", "rb") as f:
    log = f.read()
os.unlink("closed.log")
check("standard output closed: status", p.returncode, 0)
check("standard output closed: the log holds no result", b"inline 3 0" in log, False)
check("standard output closed: the log holds the console", b"Compiled module: KWOBATCHRUN_EXECUTIVE." in log, True)

# A NUL byte: named, inline or long, and nothing runs.
for n in (10, 40000):
    t = b"abc\0" + b"d" * (n - 4) + b"\n"
    check("a NUL byte in a task of %d bytes" % n, run("Count", t),
          ("", "%s: The task contains a NUL byte (at byte 4 of the task); a task is text.\n" % BIN, 1))
check("no task file left after a NUL byte", task_files(), [])

# A signal that ends the process while a long task runs: the task file
# goes, the signal ends it (sent ones and faults alike; no core file).
def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# A sanitizer build's runtime would take the fault itself; leave it to batchrun.
fault_env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":handle_segv=0")


for sig in (signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGUSR2, signal.SIGRTMIN + 1,
            signal.SIGSEGV, signal.SIGABRT):
    name = {signal.SIGRTMIN + 1: "SIGRTMIN+1"}.get(sig) or signal.Signals(sig).name
    p = subprocess.Popen([BIN, "--compile", "Wait"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=no_core, env=fault_env)
    p.stdin.write(task(40000, 1) + b"\x04\n")  # the task ends; standard input stays open
    p.stdin.flush()
    deadline = time.monotonic() + 60 * SCALE
    while not task_files(True) and time.monotonic() < deadline:
        time.sleep(0.02)
    check(name + ": the task file while the task runs", len(task_files()), 1)
    p.send_signal(sig)
    try:
        status = p.wait(timeout=30 * SCALE)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        status = "still running"
    check(name + " ends it", status, -sig)
    check(name + ": no task file left", task_files(), [])
sys.exit(1 if testcheck.failures else 0)
PY
finish
