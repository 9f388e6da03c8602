#!/usr/bin/env bash
# DIALOG_MESSAGE on the screen: each kind's box found by its title (TITLE or
# the kind's own), answered with Return (the default button, DEFAULT_NO and
# DEFAULT_CANCEL moving it), Escape and the close box (Cancel when the box
# has it, OK in an OK box; a Yes/No box ignores both and stays), and
# transient for DIALOG_PARENT's window.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
dlg_start

# case | arguments | title | what is done | answer
n=0
while IFS='|' read -r args title steps want; do
  n=$((n + 1))
  send "r = dialog_message(['first', 'second']$args) & print, 'answer $n <' + r + '>'"
  dlg "$title"
  for step in $steps; do
    case $step in
      close) x_close "$wid" ;;
      *) keys "$wid" "$step" ;;
    esac
  done
  got=$(line "^answer $n <")
  same "$got" "answer $n <$want>" "[$args] $steps"
  gone "$title"
done <<'EOF2'
|Warning|Return|OK
|Warning|Escape|OK
|Warning|close|OK
, /cancel|Warning|Return|OK
, /cancel, /default_cancel|Warning|Return|Cancel
, /cancel|Warning|Escape|Cancel
, /cancel|Warning|close|Cancel
, /error|Error|close|OK
, /information, title = 'Note'|Note|Escape|OK
, /question|Question|Return|Yes
, /question, /default_no|Question|Return|No
, /question, /cancel, /default_cancel|Question|Return|Cancel
, /question, /cancel|Question|close|Cancel
, /question, /cancel|Question|Escape|Cancel
, /question, /default_no|Question|close Escape shift+Tab Return|Yes
EOF2

# DIALOG_PARENT: the box is transient for the base's window.
if command -v xprop >/dev/null; then
  send "b = widget_base(title = 'owner', xsize = 200, ysize = 100) & widget_control, b, /realize" "print, 'base up'"
  line '^base up$' >/dev/null
  dlg owner
  owner=$wid
  send "r = dialog_message('child', dialog_parent = b, title = 'Child') & print, 'child <' + r + '>'"
  dlg Child
  expect "transient for the parent" "window id # $(printf '0x%x' "$owner")\$" "$(xprop -id "$wid" WM_TRANSIENT_FOR)"
  keys "$wid" Return
  same "$(line '^child <')" 'child <OK>' "parented box"
fi

# The session goes on and nothing printed the box as without a screen.
send "print, 'after'"
line '^after$' >/dev/null
reject "no message while the dialogs ran" '^% ' "$(cat "$work/out")"
reject "no box printed" '^(first|Warning|Question)$' "$(cat "$work/out")"
finish
