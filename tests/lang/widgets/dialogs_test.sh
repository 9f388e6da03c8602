#!/usr/bin/env bash
# What the dialogs print without a display: DIALOG_MESSAGE its title (TITLE
# or the kind's) and its lines, exactly, before the answer; DIALOG_PICKFILE
# the refusal of several directories, after which it goes on.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY

out=$(session "print, '<' + dialog_message(['first line', '', '  third  ']) + '>'")
same "$out" $'Warning\nfirst line\n\n  third  \n<OK>' "warning box"

out=$(session "print, '<' + dialog_message('Go on?', /question, /cancel, /default_cancel, title = 'Sure') + '>'")
same "$out" $'Sure\nGo on?\n<Cancel>' "titled question"

out=$(session "r = dialog_message('bad', /error) & print, '<' + r + '>'" \
  "r = dialog_message('fyi', /information) & print, '<' + r + '>'" \
  "r = dialog_message('q', /question, /default_no) & print, '<' + r + '>'" \
  "r = dialog_message('q', /question, /information) & print, '<' + r + '>'" \
  "r = dialog_message('t', title = '') & print, '<' + r + '>'")
same "$out" $'Error\nbad\n<OK>\nInformation\nfyi\n<OK>\nQuestion\nq\n<No>\nInformation\nq\n<OK>\nWarning\nt\n<OK>' \
  "titles by kind"

# A line with a line feed in it stays one line of the box's text.
out=$(session "print, '<' + dialog_message('a' + string(10b) + 'b', title = 'LF') + '>'")
same "$out" $'LF\na\nb\n<OK>' "line feed inside a line"

out=$(session "r = dialog_pickfile(/multiple_files, /directory, get_path = g)" \
  "help, r, g")
expect "several directories refused" '^% Selecting multiple directories is not supported\.$' "$out"
expect "a scalar answer" '^R +STRING += '"''"'$' "$out"
expect "GET_PATH emptied" '^G +STRING += '"''"'$' "$out"

# Cancelled dialogs print nothing.
out=$(session "r = dialog_pickfile(/multiple_files) & p = dialog_printjob() & s = dialog_printersetup()" \
  "widget_displaycontextmenu, widget_base(), 1, 2, widget_base(widget_base(), /context_menu)" \
  "print, 'done'")
same "$out" 'done' "nothing printed"

finish
