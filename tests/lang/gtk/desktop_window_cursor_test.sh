#!/usr/bin/env bash
# Each window shows its own cursor: DEVICE's cursor keywords give every
# WIN window one cursor (the device's, for windows made later too) and leave
# object-graphics windows alone, and so do draw widgets: a direct-graphics
# one is a WIN window, an object-graphics one keeps its own; an
# object-graphics window's
# SETCURRENTCURSOR changes that window only. The wait cursor lies over them
# all while it lasts; a window's cursor changed meanwhile shows once it
# ends. The cursor is read from the server (XFixes) with the pointer over
# each window in turn.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
[ -e /usr/include/X11/extensions/Xfixes.h ] || { echo "note: libxfixes-dev missing: cursor test skipped"; finish; }
desktop_screen xdotool
cc -o "$work/cursor" "$(dirname "$0")/fixtures/x_cursor.c" -lXfixes -lX11 || { fail "cursor reader not built"; finish; }

kwo_session
send "window, 0, xsize = 120, ysize = 90, title = 'plot0', xpos = 0, ypos = 0" \
  "window, 1, xsize = 120, ysize = 90, title = 'plot1', xpos = 200, ypos = 0" \
  "o1 = obj_new('KWOgrWindow', dimensions = [120, 90], location = [0, 300], title = 'og1')" \
  "o2 = obj_new('KWOgrWindow', dimensions = [120, 90], location = [200, 300], title = 'og2')" \
  "d1 = widget_base(title = 'dw1', xoffset = 0, yoffset = 600) & dd1 = widget_draw(d1, xsize = 120, ysize = 90) & widget_control, d1, /realize" \
  "d2 = widget_base(title = 'dw2', xoffset = 200, yoffset = 600) & dd2 = widget_draw(d2, xsize = 120, ysize = 90, graphics_level = 2) & widget_control, d2, /realize" \
  "print, 'shown'"
await '^shown$'
names="plot0 plot1 og1 og2 dw1 dw2"
declare -A id
for n in $names; do
  id[$n]=$(xdotool search --sync --name "^$n\$" | head -n1)
  [ -n "${id[$n]}" ] || { fail "no window titled $n"; finish; }
done
# The statements that print, for each window, TAG NAME and the cursor over
# it: the pointer is moved there (the reader waits until the server has
# taken the move), the session takes the crossing events (GTK shows a
# window's cursor for where it last saw the pointer), the statements given
# run, and the cursor is read.
reads() {  # TAG [STATEMENTS]
  local n line=""
  for n in $names; do
    line+=" & spawn, '$work/cursor ${id[$n]} 30 30', c & ev = widget_event(/nowait)${2:+ & $2}"
    line+=" & spawn, '$work/cursor', c & print, '$1 $n ', c"
  done
  printf '%s' "${line# & }"
}
# Sets $cur[TAG.NAME] from what the session printed.
declare -A cur
took() {  # TAG
  local n
  await "^$1 dw2 " || finish
  for n in $names; do cur[$1.$n]=$(sed -n "s/^$1 $n //p" "$work/out" | tail -n1); done
}

send "$(reads plain)"
took plain
same "${cur[plain.dw1]}" "${cur[plain.plot0]}" "a direct-graphics draw widget shows what a WIN window shows"
# The device's cursor on both WIN windows, and a cursor of each
# object-graphics window's own.
send "device, cursor_standard = 52" "o1->SetCurrentCursor, 'MOVE'" "o2->SetCurrentCursor, 'SIZE_NS'" "$(reads own)"
took own
for n in $names; do [ -n "${cur[own.$n]}" ] || fail "no cursor read over $n"; done
same "${cur[own.plot1]}" "${cur[own.plot0]}" "the device's cursor on both WIN windows"
[ "${cur[own.plot0]}" != "${cur[plain.plot0]}" ] || fail "the device's cursor is not shown (${cur[own.plot0]})"
[ "${cur[own.og1]}" != "${cur[own.og2]}" ] || fail "both object-graphics windows show one cursor (${cur[own.og1]})"
[ "${cur[own.og1]}" != "${cur[own.plot0]}" ] && [ "${cur[own.og2]}" != "${cur[own.plot0]}" ] ||
  fail "an object-graphics window shows the device's cursor"
[ "${cur[own.og1]}" != "${cur[plain.og1]}" ] || fail "og1's own cursor is not shown"
same "${cur[own.dw1]}" "${cur[own.plot0]}" "the device's cursor on a direct-graphics draw widget"
same "${cur[own.dw2]}" "${cur[plain.dw2]}" "an object-graphics draw widget keeps its cursor"
# DEVICE again: the WIN windows follow, the object-graphics ones keep theirs.
send "device, /cursor_crosshair" "$(reads cross)"
took cross
same "${cur[cross.plot1]}" "${cur[cross.plot0]}" "the crosshair on both WIN windows"
[ "${cur[cross.plot0]}" != "${cur[own.plot0]}" ] || fail "DEVICE, /CURSOR_CROSSHAIR changed nothing"
same "${cur[cross.og1]} ${cur[cross.og2]}" "${cur[own.og1]} ${cur[own.og2]}" "the object-graphics windows keep their cursors"
same "${cur[cross.dw1]} ${cur[cross.dw2]}" "${cur[cross.plot0]} ${cur[plain.dw2]}" "the draw widgets after the crosshair"
same "${cur[plain.plot0]}" "${cur[cross.plot0]}" "the WIN windows start with the crosshair"
[ "${cur[plain.plot0]}" != "${cur[plain.og1]}" ] || fail "the WIN windows start with the object-graphics windows' arrow"
# A WIN window made now shows the device's cursor.
send "window, 2, xsize = 120, ysize = 90, title = 'plot2', xpos = 400, ypos = 0" "print, 'made'"
await '^made$'
id[plot2]=$(xdotool search --sync --name '^plot2$' | head -n1)
names="plot0 plot1 plot2 og1 og2 dw1 dw2"
send "$(reads later)"
took later
same "${cur[later.plot2]}" "${cur[cross.plot0]}" "a WIN window made later shows the device's cursor"

# The wait cursor over every window; og1 given another cursor meanwhile
# shows it once the wait ends, the others their own.
send "$(reads busy "widget_control, /hourglass & o1->SetCurrentCursor, 'IBEAM'")"
took busy
for n in $names; do
  [ "${cur[busy.$n]}" != "${cur[later.$n]}" ] || fail "$n: the wait cursor is not shown (${cur[busy.$n]})"
done
send "$(reads after)"
took after
for n in plot0 plot1 plot2 og2 dw1 dw2; do same "${cur[after.$n]}" "${cur[later.$n]}" "$n: its cursor back after the wait"; done
[ "${cur[after.og1]}" != "${cur[later.og1]}" ] && [ "${cur[after.og1]}" != "${cur[busy.og1]}" ] ||
  fail "og1's cursor set during the wait is not shown after it (${cur[after.og1]})"
send "exit"
session_wait
same "$?" "0" "session ended normally"
finish
