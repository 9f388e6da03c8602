#!/usr/bin/env bash
# A property sheet's list popups on a short X screen of the test's own.
# The symbol list (27 items, 5.5 of them shown) opens below its editor;
# short of room there it shows an item fewer at a time, and it goes above
# the cell (its bottom a row above the editor's bottom) when there is at
# least as much room above. An item list with an item wider than the list
# allows shows a horizontal scroll bar under its items (the bar's height
# more, the same width). A press on an editor dragged into its list and
# released over an item takes that item (one change); released beside the
# list it takes nothing and the list stays open.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
screen_h=180
grid_setup propsheet_edit.pro "1024x${screen_h}x24"

at_top() {  # T [IDENT]: the window moved so that the editor of IDENT (MYSYM) ends at screen y T
  row_of "${2:-MYSYM}"
  rect s 0 "$row" || finish
  move_to $(($1 - ry - rh + 1))
}
sym_list() {  # WHEN: the symbol list opened ($px $py $pwidth $pheight)
  list_cell MYSYM DrawPopup
  read -r px py pwidth pheight <<<"$(geometry "$pw")"
}
sym_close() {
  xdotool key Escape
  popup_gone DrawPopup "after Escape on MYSYM"
  xdotool key Escape  # the editor goes too
}

# ---- placement; R is the row height, the cell's height
row_of MYSYM
rect s 0 "$row" || finish
R=$rh
t0=$((R + 2))
at_top "$t0"
sym_list
full=$pheight
same "$py" "$t0" "the symbol list below its editor with room for it"
sym_close
[ $((full + R + 5)) -le "$screen_h" ] || { fail "a symbol list $full high leaves this screen no room to test"; finish; }

# Room for all but one pixel below, less above: an item fewer, still below.
t1=$((screen_h - full + 1))
at_top "$t1"
sym_list
same "$py" "$t1" "a list short of room below stays below"
ih=$((full - pheight))
[ "$ih" -ge 10 ] && [ "$ih" -le 40 ] || fail "the shorter list is $pheight high, $full with room"
[ $((t1 - R)) -lt $((screen_h - t1)) ] || fail "the case meant less room above"
sym_close

# Short of another item: 3.5 items.
t2=$((screen_h - (full - ih) + 1))
[ $((t2 - R)) -lt $((screen_h - t2)) ] || { fail "a screen of $screen_h is too high for two items fewer below"; finish; }
at_top "$t2"
sym_list
same "$py $pheight" "$t2 $((full - 2 * ih))" "a list short of two items below"
sym_close
# At least as much room above, a pixel short of the whole list there: an
# item fewer, above the cell.
t3=$((R + full - 1))
at_top "$t3"
sym_list
same "$((py + pheight)) $pheight" "$((t3 - R)) $((full - ih))" "a list short of room above and below goes above, shorter"
sym_close
# Room enough above: the whole list, above the cell.
t4=$((screen_h - 5))
at_top "$t4"
sym_list
same "$((py + pheight)) $pheight" "$((t4 - R)) $full" "a list near the bottom goes above"
sym_close

# ---- an item list wider than 30 characters scrolls sideways
at_top $((R + 2)) HIDE
list_cell HIDE EnumPopup
read -r _ _ hw hh <<<"$(geometry "$pw")"
# Two short items: no bar under them.
/usr/bin/python3 "$grid_fixtures/grid_colors.py" "$pw" "1,$((hh / 2)),$((hw - 2)),$((hh / 2 - 1)),FFFFFF,any" >/dev/null ||
  fail "the boolean list's lower half is not the list's white"
xdotool key Escape
popup_gone EnumPopup "after Escape on HIDE"
xdotool key Escape
at_top $((R + 2)) SHADING
long='Gouraud shading, the name of this item being much longer than thirty characters'
send "p->SetPropertyAttribute, 'SHADING', enumlist = ['Flat', '$long']" \
  "widget_control, s, refresh_property = 'SHADING'"
list_cell SHADING EnumPopup
read -r _ _ sw sh <<<"$(geometry "$pw")"
same "$sw" "$hw" "the list of a long item: as wide as the editor allows"
bar=$((sh - hh))
[ "$bar" -ge 8 ] && [ "$bar" -le 24 ] || fail "the list of a long item is $sh high, of two short ones $hh"
out=$(/usr/bin/python3 "$grid_fixtures/grid_colors.py" "$pw" "1,$((sh - 1 - bar)),$((sw - 2)),$bar,FFFFFF,any")
[ $? -ne 0 ] || fail "no horizontal bar under the long item: $out"
xdotool key Escape
popup_gone EnumPopup "after Escape on SHADING"
xdotool key Escape

# ---- press on the editor, drag into the list, release
press_editor() {  # the button pressed on the open editor of the cell last read, its list waited for
  xdotool mousemove --window "$wid" $((rx + rw - 5)) $((ry + rh / 2)) mousedown 1
  popup EnumPopup "after a press on the editor" || finish
  read -r px py pwidth pheight <<<"$(geometry "$pw")"
}
drag_to() {  # X Y: the pointer moved there on the screen in steps, held
  local x0 y0 i
  eval "$(xdotool getmouselocation --shell)"
  x0=$X y0=$Y
  for i in 1 2 3 4 5 6; do
    xdotool mousemove $((x0 + ($1 - x0) * i / 6)) $((y0 + ($2 - y0) * i / 6))
    sleep 0.05  # lets each step arrive as a motion of its own
  done
}
prop HIDE
same "$value" "0" "HIDE before the drag"
at_top $((R + 2)) HIDE
list_cell HIDE EnumPopup
xdotool key Escape
popup_gone EnumPopup "after Escape on HIDE"
mark
press_editor
item_h=$(((pheight - 2) / 2))
drag_to $((px + pwidth / 2)) $((py + 1 + item_h + item_h / 2))
xdotool mouseup 1
popup_gone EnumPopup "after the release over the second item"
expect_event '^EV WIDGET_PROPSHEET_CHANGE HIDE 1$'
sleep 0.3  # a second change would have arrived by now
same "$(changes_since_mark HIDE)" 1 "changes for one drag"
prop HIDE
same "$value" "1" "HIDE after the drag"
# Released beside the list: nothing taken, the list open.
mark
press_editor
drag_to $((px + pwidth / 2)) $((py + 1 + item_h / 2))
drag_to $((px + pwidth + 30)) $((py + 1 + item_h / 2))
xdotool mouseup 1
sleep 0.3  # a change would have arrived by now
same "$(changes_since_mark HIDE)" 0 "changes for a release beside the list"
[ -n "$(xdotool search --onlyvisible --name '^EnumPopup$' 2>/dev/null)" ] ||
  fail "the list closed after a release beside it"
xdotool key Escape
popup_gone EnumPopup "after Escape"
prop HIDE
same "$value" "1" "HIDE after a release beside the list"

ask "'alive'" || finish
same "$answer" "alive" "the session after the list popups"
finish
