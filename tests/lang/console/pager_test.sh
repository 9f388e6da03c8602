#!/usr/bin/env bash
# The pager through a pseudo-terminal: the page is the terminal's height
# less 3 lines (and follows a window resize), Space, Enter, ? and q act as
# single keys, and paging starts afresh at every prompt, so that output after
# a quit listing is shown and lines of earlier statements do not count.
. "$(dirname "$0")/../lib/testlib.sh"
export KWO
/usr/bin/python3 - "$(dirname "$0")" <<'PY'
import re
import sys
sys.path.insert(0, sys.argv[1])
from kwo_pty import Session, check, run

MORE = "< Press Spacebar to continue, ? for help >"
LISTING = "print, indgen(100) + 1000, format='(I0)'\r"


def shown(s, start):
    """The numbers 1000-1099 printed since offset start, in order."""
    return [int(n) for n in re.findall(r"(?m)(?:^|\r)(10\d\d)\r\n", s.out[start:])]


def keys_and_page_height(kwo):
    s = Session(kwo, rows=30, cols=80)
    s.expect_prompt()
    start = len(s.out)
    s.send(LISTING)
    m = s.expect(re.escape(MORE), since=start)
    check(shown(s, start) == list(range(1000, 1027)), "first page: %r" % shown(s, start))
    s.send("\r")  # one more line
    m = s.expect(re.escape(MORE), since=m.end())
    check(shown(s, start)[-1] == 1027, "Enter: %r" % shown(s, start)[-3:])
    s.send(" ")  # one more page
    m = s.expect(re.escape(MORE), since=m.end())
    check(shown(s, start)[-1] == 1054, "Space: %r" % shown(s, start)[-3:])
    s.send("?")
    m = s.expect(r"Display next page of text\..*Display this message\..*" + re.escape(MORE), since=m.end())
    s.send("q")  # read at once, no Enter
    s.expect_prompt(since=m.end())
    check(shown(s, start)[-1] == 1054, "after q: %r" % shown(s, start)[-3:])
    # Output of later statements is shown.
    s.command("print, 12345", r"\s12345\r\n")
    s.close()


def paging_restarts_at_the_prompt(kwo):
    s = Session(kwo, rows=30, cols=80)
    s.expect_prompt()
    start = len(s.out)
    for _ in range(3):  # 45 lines in all, never 27 in one statement
        s.command("print, indgen(15) + 1000, format='(I0)'", r"1014\r\n")
    check(MORE not in s.out[start:], "paged across prompts")
    s.close()


def page_follows_window_size(kwo):
    s = Session(kwo, rows=30, cols=80)
    s.expect_prompt()
    s.sync()
    s.resize(15, 80)
    start = len(s.out)
    s.send(LISTING)
    m = s.expect(re.escape(MORE), since=start)
    check(shown(s, start) == list(range(1000, 1012)), "15 rows: %r" % shown(s, start))
    s.send("q")
    s.expect_prompt(since=m.end())
    s.close()


run([keys_and_page_height, paging_restarts_at_the_prompt, page_follows_window_size])
PY
