#!/usr/bin/env bash
# The prompt's line editor works the same with windows on the screen (Xvfb
# on a free display) as without: the terminal is in the editor's mode while
# the prompt waits, the prompt is drawn at once, arrows and Backspace edit
# the line, Up recalls it, a pasted block runs whole; and so again after
# WDELETE.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
start_xvfb || finish
export KWO
/usr/bin/python3 - "$(dirname "$0")" <<'PY' || fails=$((fails + 1))
import os
import sys
import termios
sys.path.insert(0, sys.argv[1])
from kwo_pty import Session, check, run

LEFT, UP = "\x1b[D", "\x1b[A"
DISPLAY = os.environ["DISPLAY"]


def editing(s, what):
    # The prompt waits in the editor's mode: no echo or line editing by the
    # terminal.
    flags = termios.tcgetattr(s.fd)[3]
    check(not flags & (termios.ICANON | termios.ECHO), what + ": the terminal is in line mode at the prompt")
    start = len(s.out)
    s.send("print, 'ab' + 'cd'" + LEFT * 2 + "\x7f\r")
    s.expect(r"\nabd\r\n", since=start)
    s.sync()
    s.send(UP * 2 + "\r")
    s.expect(r"\nabd\r\n.*\nabd\r\n", since=start)
    s.sync()
    s.send("print, 'p' + '1'\rprint, 'p' + '2'\rprint, 'p' + '3'\r")
    s.expect(r"\np1\r\n.*\np2\r\n.*\np3\r\n", since=start)
    s.sync()
    check("^[" not in s.out[start:], what + ": keys echoed by the terminal")


def session(display):
    if display:
        os.environ["DISPLAY"] = display
    else:
        os.environ.pop("DISPLAY", None)
    s = Session(os.environ["KWO"])
    s.expect_prompt()
    return s


def without_windows(kwo):
    s = session(None)
    editing(s, "no display")
    s.close()


def with_a_window(kwo):
    s = session(DISPLAY)
    s.send("window, 0, xsize = 200, ysize = 150\r")
    s.sync()
    editing(s, "window open")
    s.send("wdelete, 0\r")
    s.sync()
    editing(s, "after WDELETE")
    s.close()


run([without_windows, with_a_window])
PY
finish
