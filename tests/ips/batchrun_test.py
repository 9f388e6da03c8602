#!/usr/bin/python3
"""batchrun command lines: stdout, stderr and status, with a stub task
executive. Usage: batchrun_test.py <build bin directory>"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
import testcheck  # noqa: E402
from testcheck import check

BIN = os.path.abspath(sys.argv[1]) + "/batchrun"
STUB = r"""
function kwobatchrun_executive, engine, input=input, output=output, error=error
  case engine of
    'Echo': begin
      print, 'console line'
      output = 'got:' + input
      return, 1
    end
    'Fail': begin
      error = 'Attempt to call: INVALID procedure X'
      return, 0
    end
    'Len': begin
      if file_test(input) then begin
        openr, u, input, /get_lun
        s = ''
        readf, u, s
        free_lun, u
        output = 'file ' + strtrim(strlen(s), 2)
      endif else output = 'inline ' + strtrim(strlen(input), 2)
      return, 1
    end
    'Progress': begin
      r = kwonotify('BATCHRUN_STEP', 'step one')
      r = kwonotify('batchrun_step', 'not written')
      r = kwonotify('BATCHRUN_STEP', 'step two')
      output = 'done'
      return, 1
    end
    'Loop': begin
      while 1 do wait, 0.05
      return, 1
    end
    else: message, 'no such engine'
  endcase
end
"""

USAGE = """Usage: batchrun [OPTION]... <engine>
Run a task using <engine> from standard input.

      --log=<file>                Direct KWO console output to <file>
      --compile                   Enable KWO compilation
      --help                      Display this help text and exit

This application runs a task using the task engine <engine>.
<engine> is an KWO classname that implements KWO_Ibatchrun.
'batchrun' is automatically appended to <engine> before instantiation and
is not required on input. Input parameters are read from stdin and
output results are returned on stdout.  Errors are returned on stderr.
"""
TRY = "Try 'batchrun --help' for more information\n"
NOT_DONE = "batchrun: The task engine did not complete successfully.\n"



def run(args, stdin=b"", cwd=None, **kw):
    p = subprocess.run(["batchrun", *args], executable=BIN, input=stdin, capture_output=True, cwd=cwd,
                       timeout=60 * testcheck.SCALE, **kw)
    return p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), p.returncode


d = tempfile.mkdtemp()
with open(os.path.join(d, "kwobatchrun_executive.pro"), "w") as f:
    f.write(STUB)

long_name = "E" * 600
table = [
    ("no arguments", [], b"", (USAGE, "", 0)),
    ("--HELP", ["--HELP", "Echo"], b"", (USAGE, "", 0)),
    ("unknown option", ["--Bogus=X", "Echo"], b"", ("", "batchrun: unknown option --bogus=x\n" + TRY, 1)),
    ("two engines", ["Echo", "Fail"], b"", ("", "batchrun: too many arguments\n" + TRY, 1)),
    ("engine name not a class name", ["E'cho"], b"", ("", "batchrun: invalid engine name\n", 1)),
    ("engine name path", ["../x"], b"", ("", "batchrun: invalid engine name\n", 1)),
    ("quotes doubled, lines joined", ["--compile", "Echo"], b"it's\nan\nok task\n", ("got:it'sanok task\n", "", 0)),
    ("0x04 ends the task", ["--compile", "Echo"], b"ab\x04cd\nmore\n", ("got:ab\n", "", 0)),
    ("task failed, --compile: no hint", ["--compile", "Fail"], b"x\n",
     ("", "Attempt to call: INVALID procedure X\n", 1)),
    ("task did not complete", ["--COMPILE", "Other"], b"x\n",
     ("", NOT_DONE + "\nKWOBATCHRUN_EXECUTIVE: no such engine\n", 1)),
    ("no --compile: the .pro stub is not compiled", ["Echo"], b"x\n",
     ("", NOT_DONE + "\nAttempt to call undefined function: 'KWOBATCHRUN_EXECUTIVE'.\n", 1)),
    ("31487 bytes inline", ["--compile", "Len"], b"a" * 31487 + b"\n", ("inline 31487\n", "", 0)),
    ("31488 bytes through a task file", ["--compile", "Len"], b"a" * 31488 + b"\n", ("file 31488\n", "", 0)),
    ("statement too long", ["--compile", long_name], b"a" * 31450 + b"\n",
     ("", "batchrun: The KWO command exceeds the maximum size of: 32000 characters.\n", 3)),
]
for name, args, stdin, want in table:
    check(name, run(args, stdin, cwd=d), want)
check("task files removed", [f for f in os.listdir(d) if f.startswith(("kwotask", "KWO"))], [])

# A long task goes through a file whose path is passed as a text: a quote in
# the directory's name ends no string constant and runs nothing.
q = os.path.join(d, "q') & openw, 9, 'injected' & close, 9 ;")
os.mkdir(q)
with open(os.path.join(q, "kwobatchrun_executive.pro"), "w") as f:
    f.write(STUB)
check("task file in a directory named with quotes", run(["--compile", "Len"], b"a" * 31488 + b"\n", cwd=q),
      ("file 31488\n", "", 0))
check("nothing run from the directory's name", sorted(os.listdir(q)), ["kwobatchrun_executive.pro"])

# No task executive anywhere: its name is reported, not a syntax error.
bare = tempfile.mkdtemp()
for args in (["--compile", "Echo"], ["Echo"]):
    check("no task executive " + " ".join(args), run(args, b"x\n", cwd=bare),
          ("", NOT_DONE + "\nAttempt to call undefined function: 'KWOBATCHRUN_EXECUTIVE'.\n", 1))
check("HOME is the current directory", run(["--compile", "Echo"], b"x", cwd=d,
                                           env=dict(os.environ, HOME="/nonexistent"))[2], 0)

# Log: the session's console output; the path keeps its letters as typed.
out = run(["--LOG=Run.Log", "--compile", "Echo"], b"x\n", cwd=d)
with open(os.path.join(d, "Run.Log")) as f:
    log = f.read()
check("log option", (out, "console line\n" in log, os.stat(os.path.join(d, "Run.Log")).st_mode & 0o777),
      (("got:x\n", "", 0), True, 0o600))
check("empty log path logs nothing", run(["--log=", "--compile", "Echo"], b"x\n", cwd=d), ("got:x\n", "", 0))
check("log file that cannot be opened", run(["--log=" + d + "/no/such/dir/f", "Echo"], b"x\n", cwd=d)[1:],
      ("Failed to open log file: %s/no/such/dir/f. errno = 2\n" % d, 1))

# Progress lines for BATCHRUN notifications only.
r, w = os.pipe()
p = subprocess.Popen(["batchrun", "--progressfile=%d" % w, "--compile", "Progress"], executable=BIN, cwd=d,
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=(w,))
os.close(w)
out, err = p.communicate(b"x\n", timeout=60 * testcheck.SCALE)
progress = os.read(r, 4096)
os.close(r)
check("progress file", (out, err, p.returncode, progress), (b"done\n", b"", 0, b"step one\nstep two\n"))
check("progress descriptor not open", run(["--progressfile=77", "--compile", "Echo"], b"x\n", cwd=d)[1:],
      ("batchrun: Unable to open progress file descriptor 77. errno = 9\n", 1))

# Interrupts: a 0x03 line after the task, and Ctrl+C; each aborts the task.
for how in ("0x03 line", "SIGINT"):
    p = subprocess.Popen(["batchrun", "--compile", "Loop"], executable=BIN, cwd=d, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdin.write(b"x\x04\n")
    p.stdin.flush()
    time.sleep(1.0)
    if how == "SIGINT":
        p.send_signal(signal.SIGINT)
    else:
        p.stdin.write(b"\n\x03\n")
        p.stdin.flush()
    out, err = p.communicate(timeout=30 * testcheck.SCALE)
    err = err.decode()
    check(how + " interrupts the task", (out, p.returncode, err.startswith(
        "Interrupt encountered, stopping the batchrun.\n" + NOT_DONE)), (b"", 1, True))

# A current directory that cannot be written.
if os.geteuid() != 0:
    ro = tempfile.mkdtemp()
    os.chmod(ro, 0o555)
    check("directory not writable", run(["Echo"], b"x\n", cwd=ro),
          ("", "batchrun: Unable to write to current directory: %s\n" % ro, 1))
    os.chmod(ro, 0o755)

sys.exit(1 if testcheck.failures else 0)
