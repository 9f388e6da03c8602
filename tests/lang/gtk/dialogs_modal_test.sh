#!/usr/bin/env bash
# A message box shown by a widget's event handler (DIALOG_MESSAGE) on the
# screen: it comes with its title and its text, the application's window
# takes no input while it is shown (a click on another button gives no
# event, then or later), Return closes it with OK, and afterwards the
# window takes input again.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
dlg_start
send "!path = '$fixtures:' + !path" \
  "b = widget_base(title = 'app', xoffset = 0, yoffset = 0, /row, xsize = 600, ysize = 400, event_pro = 'dialogs_modal_event')" \
  "ask = widget_button(b, value = 'Ask', uname = 'ask', xsize = 80, ysize = 30)" \
  "other = widget_button(b, value = 'Other', uname = 'other', xsize = 80, ysize = 30)" \
  "widget_control, b, /realize" \
  "foreach w, [ask, other] do begin & g = widget_info(w, /geometry) & print, 'at ' + widget_info(w, /uname), fix(g.xoffset + g.scr_xsize / 2), fix(g.yoffset + g.scr_ysize / 2) & endforeach" \
  "widget_control, b, /managed" "print, 'ready'"
line '^ready$' >/dev/null
dlg app
app=$wid
at() { read -r _ _ x y < <(line "^at $1 "); echo "$x $y"; }
click() { xdotool mousemove --window "$app" $1 $2 click 1; }

click $(at ask)
dlg Hello
box=$wid
same "$(/usr/bin/python3 "$fixtures/dialogs_text.py" "$box" $'first line\nsecond line' 2>&1)" found "the box's text"
# A click on the application while the box is up, then Return in the box:
# the click came first, so it was handled while the box was shown.
click $(at other)
keys "$box" Return
same "$(line '^answer <')" "answer <OK>" "Return answers OK"
gone Hello
send "ev = widget_event(other, /nowait) & print, 'pending ', tag_names(ev, /structure_name)"
same "$(line '^pending ')" "pending WIDGET_NOEVENT" "no event waits from the click while the box was up"
same "$(grep -c '^event other$' "$work/out")" 0 "no event came from the click while the box was up"
# The window takes input again: one event, from this click only.
click $(at other)
line '^event other$' >/dev/null
send "print, 'done'"
line '^done$' >/dev/null
same "$(grep -c '^event other$' "$work/out")" 1 "events of Other"
reject "no message" '^% ' "$(grep -v '^% Compiled module' "$work/out")"
finish
