#!/usr/bin/env bash
# Escape during a drag of a tree node with the mouse, on an X server of the
# test's own: the drag's cursor goes and the one of before the drag is
# back (read from the server through XFixes); with the button still held,
# the folder the drag highlighted before shows no highlight, letting the
# button go over it drops nothing (no drop event reaches the handler), and
# the tree keeps its nodes, their order and expansion.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_show.pro

cursor=
if [ -e /usr/include/X11/extensions/Xfixes.h ]; then
  # Prints the size and a sum of the pixels of the cursor the server shows.
  cc -o "$work/cursor" "$grid_fixtures/x_cursor.c" -lXfixes -lX11 && cursor=$work/cursor
else
  echo "note: libxfixes-dev missing: the cursor is not looked at"
fi

# The tree's shape: each node's id, parent and expansion in tree order.
shape="strjoin(strtrim([tr, widget_info(tr, /all_children), f, widget_info(f, /all_children), c, widget_info(c, /all_children), widget_info(f, /tree_expanded), widget_info(c, /tree_expanded)], 2), ' ')"
ask "$shape"
before=$answer
send "sc = widget_info(b, /system_colors)"
ask "strjoin(string(sc.highlight, format = '(Z02)'), '')"
hl=$(tr -d ' ' <<<"$answer")
ask "strjoin(string(sc.window_bk, format = '(Z02)'), '')"
win=$(tr -d ' ' <<<"$answer")

rect l2 0 0
x0=$((rx + rw / 2)) y0=$((ry + rh / 2))
rect c 0 0
xdotool mousemove --sync --window "$wid" "$x0" "$y0"
[ -z "$cursor" ] || cursor_before=$("$cursor")
mark
press_move "$x0" "$y0" $((rx + rw / 2)) $((ry + rh / 2))
settled colors "the drag shows the drop highlight on the folder" "$rx,$ry,$rw,$rh,$hl,1"
# Over the table, which takes no drops, the drag shows its "no" cursor.
cx=$rx cy=$ry cw=$rw ch=$rh
rect t 3 2
# The pointer keeps moving a pixel to and fro: a move that comes while
# the model still waits for the folder's DRAG_NOTIFY answer is passed over.
for i in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  xdotool mousemove --window "$wid" $((rx + rw / 2 + i % 2)) $((ry + rh / 2))
  [ -z "$cursor" ] || [ "$("$cursor")" != "$cursor_before" ] && break
  sleep 0.1
done
[ -z "$cursor" ] || [ "$("$cursor")" != "$cursor_before" ] || fail "the drag over the table shows no cursor of its own"
xdotool key Escape
if [ -n "$cursor" ]; then
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$("$cursor")" = "$cursor_before" ] && break; sleep 0.1; done
  same "$("$cursor")" "$cursor_before" "Escape brought back the cursor of before the drag"
fi
# Back over the folder with the button still held: the drag is over, so
# no highlight shows there and letting go drops nothing.
xdotool mousemove --window "$wid" $((cx + cw / 2 - 3)) $((cy + ch / 2))
sleep 0.05  # two motions of their own; the oracle is the pixels
xdotool mousemove --window "$wid" $((cx + cw / 2)) $((cy + ch / 2))
settled colors "no drop highlight on the folder after Escape" "$cx,$cy,$cw,$ch,$win,1"
xdotool mouseup 1
# A click in the table after the release: its event comes after anything
# the release made, so a drop would have been printed before it.
rect t 3 2
click_in
expect_event "^EV WIDGET_TABLE_CELL_SEL table TYPE=4 SEL_LEFT=3 SEL_TOP=2" || echo "case: click after the drag"
drops=$(tail -n +$((grid_mark + 1)) "$work/out" | grep -c '^EV WIDGET_DROP')
same "$drops" 0 "no drop after Escape"
ask "$shape"
same "$answer" "$before" "the tree keeps its nodes, order and expansion"

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish
