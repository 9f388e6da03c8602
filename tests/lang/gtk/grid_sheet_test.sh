#!/usr/bin/env bash
# A property sheet on an X server of the test's own: the header names the
# component, each row shows the property's name and the component's value
# as text inside its cell, the selected row in the highlight colours; a
# click chooses a row (WIDGET_PROPSHEET_SELECT) and opens the cell's editor;
# a value read again after the component changed is shown.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_sheet.pro

sys_colour highlight && hl=$colour
sys_colour window_bk && win=$colour
sys_colour face_3d && face=$colour
ask "(where(p->QueryProperty() eq 'NAME'))[0]"
name_row=$(tr -d ' ' <<<"$answer")
ask "(where(p->QueryProperty() eq 'COLOR'))[0]"
color_row=$(tr -d ' ' <<<"$answer")

specs=()
while read -r col row colour ink; do
  rect s "$col" "$row" || finish
  [ "$rx" -ge 0 ] || { fail "cell $col $row not shown"; continue; }
  specs+=("$rx,$ry,$rw,$rh,$colour,$ink")
done <<EOF2
0 -1 $face 1
-1 $name_row $hl 1
0 $name_row $hl 1
-1 $color_row $win 1
0 $color_row $win 1
EOF2
settled colors "the sheet's header, names and values" "${specs[@]}"

# A click on the COLOR row chooses it: the handler gets its select event
# and the row is shown selected, the NAME row no longer.
rect s 0 "$color_row"
mark
click_in
expect_event '^EV WIDGET_PROPSHEET_SELECT +TYPE=1 COMPONENT=OBJ IDENTIFIER=COLOR NSELECTED=1$'
# The value cell now holds the colour's editor: the row's name shows it selected.
rect s -1 "$color_row"
settled colors "the clicked row selected" "$rx,$ry,$rw,$rh,$hl,1"
rect s 0 "$name_row"
settled colors "the other row no longer" "$rx,$ry,$rw,$rh,$win,1"
send "widget_control, s, propertysheet_setselected = 'NAME'"

# A property set to an empty name and read again: its cell is empty.
rect s 0 "$name_row"
send "p->SetProperty, name = '' & widget_control, s, refresh_property = 'NAME'"
settled colors "the value read again is shown" "$rx,$ry,$rw,$rh,$hl,0"
finish
