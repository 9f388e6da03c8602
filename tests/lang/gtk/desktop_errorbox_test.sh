#!/usr/bin/env bash
# A runtime application whose error reaches the top shows the runtime-error
# box ("Runtime Error", the message as its text) and prints the message on
# the terminal too; OK closes the box and the application goes on to its end.
# A console session shows its errors at the prompt only. A display lost
# while the box is up ends the box.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool

mkdir -p "$work/app"
cd "$work/app" || finish
cat >rterr.pro <<'PRO'
pro rterr_fail
  message, 'the application failed'
end
pro rterr
  window, 0, xsize = 60, ysize = 40, title = 'app'
  rterr_fail
end
PRO
session ".compile rterr" "save, 'rterr', 'rterr_fail', /routines, filename = 'rterr.sav'" >/dev/null
[ -f rterr.sav ] || { fail "runtime file not saved"; finish; }

timeout 120 "$KWO" -quiet -rt=rterr.sav >"$work/rt.out" 2>&1 &
rt=$!
box=$(xdotool search --sync --name '^Runtime Error$' | head -n1)
[ -n "$box" ] || { fail "no runtime-error box"; kill "$rt"; finish; }
expect "the message on the terminal" 'the application failed' "$(cat "$work/rt.out")"
# The box's OK button has the focus: Return with the pointer over the box.
xdotool mousemove --window "$box" 5 5 key Return
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do kill -0 "$rt" 2>/dev/null || break; sleep 0.1; done
kill -0 "$rt" 2>/dev/null && { fail "the application did not end after OK"; kill "$rt"; }
same "$(grep -c 'the application failed' "$work/rt.out")" "1" "the message printed once"
reject "the box leaves no arithmetic error" 'arithmetic error' "$(cat "$work/rt.out")"

# At the console: no box.
kwo_session
send "window, 0, xsize = 60, ysize = 40, title = 'console'" "message, 'console error'" "print, 'next'"
await '^next$'
same "$(xdotool search --name '^Runtime Error$' | wc -l)" "0" "no box for a console session"
send "exit"
session_wait

# The server going away while the box is up ends the box: the application
# goes on to its end without a display.
cd "$work/app" || finish
timeout 120 "$KWO" -quiet -rt=rterr.sav >"$work/rt2.out" 2>&1 &
rt=$!
xdotool search --sync --name '^Runtime Error$' >/dev/null || fail "no second runtime-error box"
kill "$xvfb"
wait "$xvfb" 2>/dev/null
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do kill -0 "$rt" 2>/dev/null || break; sleep 0.1; done
kill -0 "$rt" 2>/dev/null && { fail "the application hangs in the box after the display went"; kill "$rt"; }
expect "the loss is told" 'display connection was lost' "$(cat "$work/rt2.out")"
finish
