#!/usr/bin/env bash
# The prompt's line editor through a pseudo-terminal: pasted lines and
# type-ahead all run, a line wider than the terminal is redrawn in place,
# the cursor moves and deletes whole UTF-8 characters by their display
# width, Home/End/word moves in the forms terminals send, ^C at a READ.
. "$(dirname "$0")/../lib/testlib.sh"
export KWO
/usr/bin/python3 - "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from kwo_pty import Session, check, run

LEFT, RIGHT = "\x1b[D", "\x1b[C"


def pasted_lines_all_run(kwo):
    s = Session(kwo)
    s.expect_prompt()
    # One write holds three lines, then more typed while a statement runs.
    s.send("a=1\rb=2\rprint, a+b, format='(\"sum\",I0)'\r")
    s.expect(r"sum3\r\n")
    s.sync()
    start = len(s.out)
    s.send("wait, 0.3\r")
    s.expect(r"wait, 0\.3\r+\n", since=start)  # the line is done; the statement runs
    s.send("print, 'after' + 'wait'\r")
    s.expect(r"afterwait\r\n", since=start)
    s.sync()
    # Windows line ends in a paste count once.
    s.send("c=4\r\nprint, c*2, format='(\"twice\",I0)'\r\n")
    s.expect(r"twice8\r\n")
    s.close()


def long_line_redrawn_in_place(kwo):
    s = Session(kwo, rows=24, cols=80)
    s.expect_prompt()
    line = "x = '" + "a" * 100 + "'"
    for ch in line:  # one key at a time: one drawing each
        s.send(ch)
        s.more_output()
    for _ in range(10):
        s.send(LEFT)
        s.more_output()
    s.send("Z")
    want = ["KWO> x = '" + "a" * 70, "a" * 21 + "Z" + "a" * 9 + "'"]
    s.wait_for(lambda: [r for r in s.screen.lines() if "aaaa" in r] == want and s.screen.cursor()[1] == 22,
               "the line should fill two rows once, the cursor after Z")
    s.send("\r")
    s.sync()
    s.command("print, strlen(x), strpos(x, 'Z')", r"\s+101\s+91\r\n")
    s.close()


def utf8_characters(kwo):
    s = Session(kwo)
    s.expect_prompt()
    # Two Lefts pass the quote and "C"; Backspace removes the whole "°".
    s.send("s = '20°C'" + LEFT * 2 + "\x7f\r")
    s.sync()
    s.command("print, s, strlen(s)", r"20C\s+3\r\n")
    # Wide characters: the cursor stands two columns per character.
    s.send("w = '日本語'" + LEFT * 2)
    s.wait_for(lambda: "KWO> w = '日本語'" in s.screen.text() and s.screen.cursor()[1] == len("KWO> w = '") + 4,
               "the cursor should stand before 語")
    s.send("\x1b[3~\r")  # Delete removes 語 whole
    s.sync()
    s.command("print, w, strlen(w)", r"日本\s+6\r\n")
    # Ctrl-D deletes the character under the cursor; the line stays valid.
    s.send("t = 'é1'" + LEFT * 3 + "\x04\r")
    s.sync()
    s.command("print, t", r"\n1\r\n")
    s.close()


def home_end_and_word_moves(kwo):
    s = Session(kwo)
    s.expect_prompt()
    forms = [("\x1b[1~", "\x1b[4~"), ("\x1b[7~", "\x1b[8~"), ("\x1bOH", "\x1bOF"),
             ("\x1b[H", "\x1b[F"), ("\x01", "\x05")]
    for n, (home, end) in enumerate(forms):
        s.send("rint, 7" + home + "p" + end + str(n) + "\r")
        s.expect(r"\n\s+7%d\r\n" % n)
        s.sync()
    # Ctrl-Left/Ctrl-Right and Alt-b/Alt-f move by words and insert nothing.
    s.send("print, 1 + 2" + "\x1b[1;5D" + "3" + "\x1b[1;5C" + "4\r")
    s.expect(r"\n\s+325\r\n")
    s.sync()
    s.send("print, 10 + 20" + "\x1bb\x1bb" + "-" + "\x1bf\x1bf" + "0\r")
    s.expect(r"\n\s+190\r\n")
    s.sync()
    # Delete as ESC [ 3 ~; an unknown sequence is dropped whole.
    s.send("print, 192" + LEFT * 2 + "\x1b[3~" + "\x1b[15;2~" + "\r")
    s.expect(r"\n\s+12\r\n")
    s.sync()
    # Recall: Up brings back earlier lines (the last one is the sync line).
    start = len(s.out)
    s.send("\x1b[A\x1b[A\r")
    s.expect(r"\n\s+12\r\n", since=start)
    s.sync()
    s.close()


def interrupt_at_read(kwo):
    s = Session(kwo)
    s.expect_prompt()
    start = len(s.out)
    s.send("read, x, prompt='value? ' & print, 'not' + 'reached'\r")
    s.expect(r"value\? (?!')", since=start)
    s.send("\x03")
    s.expect(r"aborted on user interrupt", since=start)
    s.sync()
    check("notreached" not in s.out, "the statement went on after ^C")
    # The session goes on: READ works again.
    s.send("read, y, prompt='again? '\r")
    s.expect(r"again\? (?!')")
    s.send("5\r")
    s.sync()
    s.command("print, y", r"\s+5\.0+\r\n")
    s.close()


def single_keys(kwo):
    s = Session(kwo)
    s.expect_prompt()
    # One key, no Enter; a key name for an escape sequence; what follows a
    # key stays for the prompt.
    s.send("k = get_kbrd() & print, '<' + k + '>'\r")
    s.expect(r"k = get_kbrd.*?\n")
    s.send("z")
    s.expect(r"<z>\r\n")
    s.sync()
    s.send("k = get_kbrd(/key_name) & print, '<' + k + '>'\r")
    s.expect(r"k = get_kbrd\(/key.*?\n")
    s.send("\x1b[1~print, 'S' + 'YNC' + 'X'\r")
    s.expect(r"<HOME>\r\n.*SYNCX\r\n")
    s.sync()
    s.close()


run([single_keys, pasted_lines_all_run, long_line_redrawn_in_place, utf8_characters, home_end_and_word_moves,
     interrupt_at_read])
PY
