"""Drives the console program through a pseudo-terminal for the console
tests, and keeps a small model of the terminal screen (cursor movement,
line wrap, erase) so that tests can look at what the user sees.

    s = Session(kwo, rows=24, cols=80)
    s.expect_prompt()
    s.send("print, 1\\r")
    s.expect(r"\\n\\s+1\\r")
    s.screen.lines()      # rows of the screen, trailing blanks removed
    s.close()
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
import unicodedata

# Waits are hang guards only: they stretch in slower builds.
TIMEOUT = 20.0 * float(os.environ.get("KWO_TEST_TIME_SCALE") or 1)


def char_width(ch):
    if unicodedata.combining(ch) or ch in "\u200b\u200c\u200d":
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


class Screen:
    """The terminal: a grid of cells, a cursor, automatic wrap at the right
    margin (deferred until the next character, as terminals do), scrolling
    at the bottom, and the few control sequences the console uses."""

    def __init__(self, rows, cols):
        self.rows, self.cols = rows, cols
        self.grid = [[" "] * cols for _ in range(rows)]
        self.row = self.col = 0
        self.pending_wrap = False
        self.scrolled = 0
        self._esc = None

    def _newline(self):
        self.pending_wrap = False
        if self.row == self.rows - 1:
            self.grid.pop(0)
            self.grid.append([" "] * self.cols)
            self.scrolled += 1
        else:
            self.row += 1

    def _put(self, ch):
        w = char_width(ch)
        if w == 0:
            return
        if self.pending_wrap or self.col + w > self.cols:
            self.col = 0
            self._newline()
        self.grid[self.row][self.col] = ch
        if w == 2:
            self.grid[self.row][self.col + 1] = ""
        self.col += w
        if self.col >= self.cols:
            self.col = self.cols - 1
            self.pending_wrap = True

    def _csi(self, params, final):
        nums = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else []
        n = nums[0] if nums and nums[0] > 0 else 1
        if final in "ABCD":
            self.pending_wrap = False
        if final == "A":
            self.row = max(0, self.row - n)
        elif final == "B":
            self.row = min(self.rows - 1, self.row + n)
        elif final == "C":
            self.col = min(self.cols - 1, self.col + n)
        elif final == "D":
            self.col = max(0, self.col - n)
        elif final == "K":
            for c in range(self.col, self.cols):
                self.grid[self.row][c] = " "
        elif final == "J":
            for c in range(self.col, self.cols):
                self.grid[self.row][c] = " "
            for r in range(self.row + 1, self.rows):
                self.grid[r] = [" "] * self.cols
        elif final == "H":
            self.row = (nums[0] - 1 if nums and nums[0] else 0)
            self.col = (nums[1] - 1 if len(nums) > 1 and nums[1] else 0)
            self.pending_wrap = False

    def feed(self, text):
        for ch in text:
            if self._esc is not None:
                self._esc += ch
                if self._esc == "[":
                    continue
                if self._esc.startswith("["):
                    if "\x40" <= ch <= "\x7e":
                        self._csi(self._esc[1:-1], ch)
                        self._esc = None
                    continue
                self._esc = None
                continue
            if ch == "\x1b":
                self._esc = ""
            elif ch == "\r":
                self.col = 0
                self.pending_wrap = False
            elif ch == "\n":
                self._newline()
            elif ch == "\b":
                self.pending_wrap = False
                self.col = max(0, self.col - 1)
            elif ch == "\a":
                pass
            elif ch >= " ":
                self._put(ch)

    def lines(self):
        return ["".join(r).rstrip() for r in self.grid]

    def text(self):
        return "\n".join(self.lines()).rstrip("\n")

    def cursor(self):
        return self.row, self.col


class Session:
    def __init__(self, kwo, rows=24, cols=80, args=("-quiet",)):
        self.screen = Screen(rows, cols)
        self.out = ""
        self._dec = __import__("codecs").getincrementaldecoder("utf-8")("replace")
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.environ["TERM"] = "xterm"
            try:
                os.execv(kwo, [kwo, *args])
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        self.status = None

    def resize(self, rows, cols):
        """Changes the window size (the program gets SIGWINCH)."""
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        old = self.screen
        self.screen = Screen(rows, cols)
        self.screen.row = min(old.row, rows - 1)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.fd, data)

    def _read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            b = os.read(self.fd, 65536)
        except OSError:
            b = b""
        if not b:
            raise EOFError("the program ended; output so far:\n" + self.out)
        t = self._dec.decode(b)
        self.out += t
        self.screen.feed(t)
        return True

    def expect(self, pattern, timeout=TIMEOUT, since=0):
        """Waits until the output from offset `since` matches; returns the
        match (offsets are into self.out)."""
        rx = re.compile(pattern, re.S)
        end = time.monotonic() + timeout
        while True:
            m = rx.search(self.out, since)
            if m:
                return m
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; output so far:\n%r" % (pattern, self.out[since:]))
            self._read(left)

    def expect_prompt(self, prompt="KWO> ", since=0):
        return self.expect(re.escape(prompt), since=since)

    def command(self, line, pattern, prompt="KWO> "):
        """Types a line and Enter, waits for output matching `pattern` and
        for the prompt after it; returns the match."""
        start = len(self.out)
        self.send(line + "\r")
        m = self.expect(pattern, since=start)
        self.expect_prompt(prompt, since=m.end())
        return m

    def sync(self):
        """Waits until every line sent so far has run and the prompt is back."""
        self._n = getattr(self, "_n", 0) + 1
        self.command("print, 'S' + 'YNC%d'" % self._n, r"SYNC%d\r\n" % self._n)

    def more_output(self, timeout=TIMEOUT):
        """Waits until something more is printed."""
        n = len(self.out)
        end = time.monotonic() + timeout
        while len(self.out) == n:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no output after a key; output so far:\n%r" % self.out)
            self._read(left)

    def wait_for(self, cond, what, timeout=TIMEOUT):
        """Reads output until cond() holds; fails with `what` and the screen
        when it does not within the timeout."""
        end = time.monotonic() + timeout
        while not cond():
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("%s; the screen:\n%s" % (what, self.screen.text()))
            self._read(min(left, 0.05))

    def close(self):
        try:
            self.send("exit\r")
            end = time.monotonic() + TIMEOUT
            while time.monotonic() < end:
                self._read(end - time.monotonic())
        except (EOFError, OSError):
            pass
        try:
            _, st = os.waitpid(self.pid, os.WNOHANG)
            if _ == 0:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def run(tests):
    """Runs each function of `tests` with the program path; prints FAIL
    lines and exits 1 when one fails."""
    kwo = os.environ["KWO"]
    failed = 0
    for t in tests:
        try:
            t(kwo)
            print("ok  ", t.__name__)
        except Exception as e:  # report every failure, go on with the rest
            failed += 1
            print("FAIL", t.__name__ + ":", e)
    sys.exit(1 if failed else 0)
