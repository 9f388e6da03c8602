#!/usr/bin/env bash
# What an open slider or text popup of a property sheet stores, and what
# happens to it when the program changes the cell, on an X server of the
# test's own. Every move of the slider's thumb is stored in the cell (the
# sheet's PROPERTY_VALUE shows it) with no event; letting go sends one
# change. The program setting the component's property and refreshing it
# moves an open slider to the new value and puts the new text into an open
# text popup, so that closing it changes nothing; each change typed into a
# text popup is stored in the cell too. An open item list follows the
# refreshed cell too, and so does a drawn list: it selects the program's
# item, and Escape leaves that value with no event. New components close an open popup
# with its editor, so does the base unmapped, and a component destroyed
# under an open slider leaves the session usable.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup propsheet_edit.pro

changes() { tail -n +$((grid_mark + 1)) "$work/out" | grep -c "WIDGET_PROPSHEET_CHANGE $1"; }
cell_value() {  # IDENT: $value from the sheet's cell, as prop shows the component's
  send "v = widget_info(s, property_value = '$1')"
  ask "string(byte(strjoin(strtrim(v, 2), ',')) + (byte(strjoin(strtrim(v, 2), ',')) eq 10b) * 114b)" || finish
  value=$(sed 's/^ *//' <<<"$answer")
}
cell_number() {  # IDENT: $value, the sheet's number cell to 4 decimals
  ask "strtrim(string(widget_info(s, property_value = '$1'), format = '(F0.4)'), 2)" || finish
  value=$(sed 's/^ *//' <<<"$answer")
}

# ---- the slider of ALPHA_CHANNEL (0 to 1 by 0.05, now 1), dragged to the
# left end and held there: the cell has the minimum, the component still 1.
open_cell_popup ALPHA_CHANNEL NumberPopup
mark
drag_thumb_left
alpha_cell() { cell_number ALPHA_CHANNEL; }
until_value alpha_cell 0.0000
same "$value" "0.0000" "the cell while the thumb is held at the left end"
prop ALPHA_CHANNEL
same "$value" "1.00000" "the component while the thumb is held"
same "$(changes ALPHA_CHANNEL)" 0 "changes while the thumb is held"
xdotool mouseup 1
expect_event '^EV WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL 0\.0*$'
sleep 0.3  # a second change would have come by now
same "$(changes ALPHA_CHANNEL)" 1 "changes for the drag"

# The program sets 0.5 and refreshes the cell: the open slider goes there,
# so that Right steps from it.
send "p->SetPropertyByIdentifier, 'ALPHA_CHANNEL', 0.5" "widget_control, s, refresh_property = 'ALPHA_CHANNEL'"
ask "'refreshed'" || finish
[ -n "$(xdotool search --onlyvisible --name '^NumberPopup$' 2>/dev/null)" ] || fail "the slider closed on a refresh"
mark
xdotool key Right
expect_event '^EV WIDGET_PROPSHEET_CHANGE ALPHA_CHANNEL 0\.550*$'
cell_number ALPHA_CHANNEL
same "$value" "0.5500" "the cell after Right from the refreshed value"

# New components rebuild the cells: the popup goes with its editor.
send "q = obj_new('propsheet_symcomp', name = 'other', alpha_channel = 0.25, /register_properties)" \
  "widget_control, s, set_value = q"
popup_gone NumberPopup "after new components"
cell_number ALPHA_CHANNEL
same "$value" "0.2500" "the new component's alpha in the cell"
send "widget_control, s, set_value = p"
ask "'back'" || finish

# ---- the item list of HIDE (False, True; now False) open while the
# program sets True and refreshes the cell: the list selects True, and
# Escape leaves the program's value, with no event.
popup_pixels() { /usr/bin/python3 "$grid_fixtures/grid_colors.py" "$pw" "$@"; }
list_cell HIDE EnumPopup
read -r _ _ lw lh <<<"$(geometry "$pw")"
ih=$(((lh - 2) / 2))
settled popup_pixels "the item list before the refresh, True not selected" "1,$((1 + ih)),$((lw - 2)),$ih,FFFFFF,any"
mark
send "p->SetPropertyByIdentifier, 'HIDE', 1" "widget_control, s, refresh_property = 'HIDE'"
ask "'refreshed'" || finish
[ -n "$(xdotool search --onlyvisible --name '^EnumPopup$' 2>/dev/null)" ] || fail "the item list closed on a refresh"
settled popup_pixels "the item list selecting the refreshed True" "1,1,$((lw - 2)),$ih,FFFFFF,any" \
  "1,$((1 + ih)),$((lw - 2)),$ih,0078D7,any"
xdotool key Escape
popup_gone EnumPopup "after Escape on the refreshed list"
xdotool key Escape  # the editor goes too
sleep 0.3  # a change would have come by now
same "$(changes HIDE)" 0 "changes after the refreshed item list closed"
prop HIDE
same "$value" "1" "HIDE after the refreshed item list closed"
cell_value HIDE
same "$value" "1" "the HIDE cell after the refreshed item list closed"
# The same for the drawn list of MYSYM (now Circle, shown at the list's
# bottom) when the program sets Plus sign (1): the list scrolls to it.
list_cell MYSYM DrawPopup
read -r _ _ lw lh <<<"$(geometry "$pw")"
ih=$((((lh - 2) * 2 + 10) / 11))
settled popup_pixels "the symbol list's top item not selected before the refresh" "1,1,$((lw - 30)),$ih,FFFFFF,any"
mark
send "p->SetPropertyByIdentifier, 'MYSYM', 1" "widget_control, s, refresh_property = 'MYSYM'"
ask "'refreshed'" || finish
settled popup_pixels "the symbol list selecting the refreshed Plus sign at its top" "1,1,$((lw - 30)),$ih,0078D7,any"
xdotool key Escape
popup_gone DrawPopup "after Escape on the refreshed list"
xdotool key Escape
sleep 0.3  # a change would have come by now
same "$(changes MYSYM)" 0 "changes after the refreshed symbol list closed"
prop MYSYM
same "$value" "1" "MYSYM after the refreshed symbol list closed"

# ---- the text popup of MYNOTE: what is typed is stored in the cell as it
# is typed, with no event.
open_cell_popup MYNOTE EditPopup
mark
xdotool type --delay 30 'xy'
note_cell() { cell_value MYNOTE; }
until_value note_cell "first line|secondxy"
same "$value" "first line|secondxy" "the cell while the text popup is open"
same "$(changes MYNOTE)" 0 "changes while typing"
# The program sets the note and refreshes it: the popup shows the new text,
# and closing it leaves the note as the program set it.
send "p->SetPropertyByIdentifier, 'MYNOTE', 'set by the program'" "widget_control, s, refresh_property = 'MYNOTE'"
ask "'refreshed'" || finish
mark
xdotool key Escape
popup_gone EditPopup "after Escape"
sleep 0.3  # a change would have come by now
same "$(changes MYNOTE)" 0 "changes after the refreshed text popup closed"
prop MYNOTE
same "$value" "set by the program" "the note after the text popup closed"
xdotool key Escape

# ---- the base unmapped under an open slider: the popup goes, letting go
# of the pointer and keys; the session goes on.
open_cell_popup ALPHA_CHANNEL NumberPopup
send "widget_control, b, map = 0"
popup_gone NumberPopup "after its base was unmapped"
send "widget_control, b, map = 1"
ask "'mapped'" || finish
xdotool key Escape

# ---- a component destroyed under an open slider: its moves and the
# program's refresh are errors at the most; the session goes on.
open_cell_popup ALPHA_CHANNEL NumberPopup
mark
send "obj_destroy, p"
ask "'destroyed'" || finish
xdotool key Left
send "widget_control, s, refresh_property = 'ALPHA_CHANNEL'"
xdotool key Escape
ask "'alive'" || finish
same "$answer" "alive" "the session after the component went"
expect_event "^% WIDGET_CONTROL: Invalid object reference: property sheet's component\.$"
send "widget_control, b, /destroy"
ask "'done'" || finish
finish
