#!/usr/bin/env bash
# The prompt waits on the event loop: a timer that fires while "KWO> " waits
# for a line has its callback run and print at once, and the half-typed line
# is drawn again below the output and finished as typed. ^C still clears the
# line at the prompt, and ends a WAIT at once. WIDGET_PROCESS_EVENTS,
# /WHILE_MANAGED serves every event its handlers queue, also when they poll
# a cancel button with WIDGET_EVENT(/NOWAIT) themselves.
. "$(dirname "$0")/../lib/testlib.sh"
export KWO
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/loop_tick.pro" <<'PRO'
pro loop_tick, id, data
  print, 'tick' + strtrim(data, 2)
end
PRO
# Each event polls the cancel button and sends the next one, 25 in all.
cat > "$dir/loop_pump.pro" <<'PRO'
pro loop_pump, ev
  common loop_pump, pumped, cancel
  pumped++
  e = widget_event(cancel, /nowait)
  if pumped lt 25 then widget_control, ev.top, send_event = {id: 0L, top: 0L, handler: 0L} $
  else widget_control, ev.top, /destroy
end
PRO
cat > "$dir/loop_pump_run.pro" <<'PRO'
pro loop_pump_run
  common loop_pump, pumped, cancel
  pumped = 0
  b = widget_base(event_pro = 'loop_pump', /column)
  cancel = widget_button(b, value = 'cancel')
  widget_control, b, /realize, /managed
  widget_control, b, send_event = {id: 0L, top: 0L, handler: 0L}
  widget_process_events, /while_managed
  print, 'pumped', pumped
end
PRO
export LOOP_DIR="$dir"
/usr/bin/python3 - "$(dirname "$0")/../console" <<'PY'
import os
import re
import sys
sys.path.insert(0, sys.argv[1])
from kwo_pty import Session, check, run

DIR = os.environ["LOOP_DIR"]
SCALE = float(os.environ.get("KWO_TEST_TIME_SCALE", "1") or 1)


def timer_at_prompt_keeps_line(kwo):
    s = Session(kwo)
    s.expect_prompt()
    s.command("!path = '%s:' + !path" % DIR, r"\n")
    s.sync()
    # Repeating: whenever the half-typed line is on the screen, a later
    # firing comes while the prompt waits for the rest of it.
    s.send("t = timer.set(0.2, 'loop_tick', 7, repeat=1)\r")
    s.expect(r"tick7")
    s.sync()
    start = len(s.out)
    s.send("print, 12")
    s.expect(r"KWO> print, 12", since=start)
    typed = len(s.out)
    s.expect(r"tick7\r\n", since=typed)
    s.expect(r"tick7\r\n.*KWO> print, 12", since=typed)
    s.send("3\r")
    s.expect(r"\n\s+123\r\n", since=typed)
    s.send("c = timer.cancel(t) & print, 'cancelled', c\r")
    s.expect(r"cancelled\s+1\r\n")
    s.sync()
    # The line that gave way is run once, as typed, and is recalled whole.
    rows = [l for l in s.screen.lines() if "print, 12" in l]
    check(all(l.strip() == "KWO> print, 12" or l.strip() == "KWO> print, 123" for l in rows),
          "the half-typed line drawn as typed: %r" % rows)
    check(len(re.findall(r"\n\s+123\r\n", s.out)) == 1, "the line ran once")
    s.send("\x1b[A\x1b[A")
    s.expect(r"KWO> print, 123")
    s.send("\x15")
    s.close()


def interrupt_at_prompt_and_in_wait(kwo):
    s = Session(kwo)
    s.expect_prompt()
    s.send("print, 99")
    s.expect(r"KWO> print, 99")
    s.send("\x03")
    s.expect(r"\^C\r*\n")
    s.command("print, 5", r"\n\s+5\r\n")
    s.sync()
    start = len(s.out)
    s.send("print, 'wai' + 'ting' & wait, 100000 & print, 'not' + 'reached'\r")
    waiting = s.expect(r"waiting\r\n", since=start).end()
    # The statement runs (the terminal gives ^C as a signal again); on a busy
    # machine WAIT may not have begun yet, so ^C goes again until the prompt.
    for _ in range(int(40 * SCALE)):
        s.send("\x03")
        try:
            s.expect(r"KWO> ", timeout=0.5, since=waiting)
            break
        except AssertionError:
            pass
    s.expect(r"KWO> ", since=waiting)
    check("notreached" not in s.out, "WAIT was interrupted: the statement did not go on")
    s.command("print, 'after' + 'wait'", r"afterwait\r\n")
    s.close()


def process_events_serves_polling_handlers(kwo):
    s = Session(kwo)
    s.expect_prompt()
    s.command("!path = '%s:' + !path" % DIR, r"\n")
    s.sync()
    start = len(s.out)
    s.send("loop_pump_run\r")
    # A loop that waits with events still queued never gets here.
    s.expect(r"pumped\s+25\r\n", timeout=10 * SCALE, since=start)
    s.close()


run([timer_at_prompt_keeps_line, interrupt_at_prompt_and_in_wait, process_events_serves_polling_handlers])
PY
