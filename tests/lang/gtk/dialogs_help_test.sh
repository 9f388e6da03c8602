#!/usr/bin/env bash
# WIDGET_OLH on the screen: the help window "KWO Help" with its topic in the
# title, the subtopic list and the text pane (read back through the desktop
# clipboard by a second client), the Topics menu's radio items choosing the
# other topic, Help showing the introduction, a second WIDGET_OLH bringing
# the same window forward, and the close box and Quit closing it (the next
# WIDGET_OLH shows a new one).
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null || {
  echo "note: python3-gi missing: help window test skipped"
  finish
}
h=$work/help
mkdir -p "$h/a" "$h/b"
# A topic file: a count, then each subtopic's name padded to 15 and the
# offset of its text, then the texts, each ended by ";-".
topic() {
  local idx='' body=''
  local n=0
  while [ $# -gt 0 ]; do
    idx+=$(printf '%-15s%d' "$1" ${#body})$'\n'
    body+="$1 header"$'\n'"$2"$'\n;-\n'
    n=$((n + 1))
    shift 2
  done
  printf '%d\n%s%s' $n "$idx" "$body"
}
topic PLOT 'PLOT draws a line.' PRINT 'PRINT writes values.' >"$h/b/routines.help"
topic XRANGE 'The x range.' >"$h/a/keywords.help"
dlg_start
# The pane's text, as a user selecting it all and copying it gets it.
pane() {
  xdotool mousemove --window "$wid" 400 200 click 1
  keys "$wid" ctrl+a ctrl+c
  /usr/bin/python3 "$(dirname "$0")/fixtures/dialogs_clip.py"
}
windows() { xdotool search --onlyvisible --name '^KWO Help' 2>/dev/null | wc -l; }

send "!help_path = '$h/a:$h/b'" "widget_olh" "print, 'shown'"
line '^shown$' >/dev/null
dlg 'KWO Help  \[Topic:  ROUTINES\]'
# The second row of the list.
xdotool mousemove --window "$wid" 30 65 click 1
same "$(pane)" 'PRINT writes values.' "the chosen subtopic's text"
xdotool mousemove --window "$wid" 30 42 click 1
same "$(pane)" 'PLOT draws a line.' "the first subtopic's text"

# Topics: the first radio item is the other topic.
xdotool mousemove --window "$wid" 70 12 click 1
keys "$wid" Down Return
dlg 'KWO Help  \[Topic:  KEYWORDS\]'
xdotool mousemove --window "$wid" 30 42 click 1
same "$(pane)" 'The x range.' "the other topic's subtopic"
# Help, the menu bar's third item: the introduction replaces the text.
keys "$wid" F10 Right Right Return
intro=$(pane)
[ -n "$intro" ] && [ "$intro" != 'The x range.' ] && [ "$intro" != '<none>' ] ||
  fail "no introduction: [$intro]"

# Again while open: the same window comes forward with the topic asked for.
send "widget_olh, 'routines'" "print, 'again'"
line '^again$' >/dev/null
dlg 'KWO Help  \[Topic:  ROUTINES\]'
same "$(windows)" 1 "one help window"

# The close box, then Quit; each time the next call shows a new window.
x_close "$wid"
gone 'KWO Help  \[Topic:  ROUTINES\]'
send "widget_olh" "print, 'reopened'"
line '^reopened$' >/dev/null
dlg 'KWO Help  \[Topic:  ROUTINES\]'
# F10 selects the menu bar's first item, Quit.
keys "$wid" F10 Return
gone 'KWO Help  \[Topic:  ROUTINES\]'
same "$(windows)" 0 "no help window after Quit"
send "widget_olh" "print, 'third'"
line '^third$' >/dev/null
dlg 'KWO Help  \[Topic:  ROUTINES\]'

send "print, 'after'"
line '^after$' >/dev/null
reject "no message" '^% ' "$(cat "$work/out")"
finish
