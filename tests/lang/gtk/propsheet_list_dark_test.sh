#!/usr/bin/env bash
# A property sheet's list popups in dark colours (KWO_THEME=1) on an X
# server of the test's own: the item list on the colour file's list colour
# with its items in the window-text colour, the selected one in the
# highlight; the drawn symbol list's samples on the editable-text colour in
# the window-text colour. The editor's arrow button: pressed while its
# list is open, filled with the inactive border inside the active border;
# up again, the button face inside the inactive border; its arrow in the
# button-border colour; the colour editor's text likewise on the
# editable-text colour beside its button. A colour file of the test's own
# makes these colours none of the light ones.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
own_colors 's/^COLOR_WIDGETLIST=.*/COLOR_WIDGETLIST=0x2A3B4C/' \
  's/^COLOR_WIDGETTEXT_EDITABLE=.*/COLOR_WIDGETTEXT_EDITABLE=0x40302A/' \
  's/^COLOR_WINDOWTEXT=.*/COLOR_WINDOWTEXT=0xE0D0A0/' 's/^COLOR_HIGHLIGHT=.*/COLOR_HIGHLIGHT=0x7A2A5A/' \
  's/^COLOR_BTNFACE=.*/COLOR_BTNFACE=0x506070/' 's/^COLOR_INACTIVEBORDER=.*/COLOR_INACTIVEBORDER=0x605040/' \
  's/^COLOR_ACTIVEBORDER=.*/COLOR_ACTIVEBORDER=0x70A050/' 's/^COLOR_BTNBORDER=.*/COLOR_BTNBORDER=0xC06080/'
export KWO_THEME=1
grid_setup propsheet_edit.pro

pixels() { /usr/bin/python3 "$grid_fixtures/grid_colors.py" "$pw" "$@"; }

# HIDE (0) lists two items, the first selected.
list_cell HIDE EnumPopup
read -r _ _ w h <<<"$(geometry "$pw")"
ih=$(((h - 2) / 2))
settled pixels "the item list in the file's list, text and highlight colours" \
  "1,1,$((w - 2)),$ih,7A2A5A,any" "1,$((1 + ih)),$((w - 2)),$ih,2A3B4C,E0D0A0"
arrow_button_colors "the arrow button pressed while the list is open" 605040 70A050 C06080
xdotool key Escape
popup_gone EnumPopup "after Escape on HIDE"
arrow_button_colors "the arrow button up once the list closed" 506070 605040 C06080
xdotool key Escape

# The symbol list shows its selected item (Circle) at the bottom; the item
# at its top is a sample of another symbol.
list_cell MYSYM DrawPopup
read -r _ _ w h <<<"$(geometry "$pw")"
ih=$((((h - 2) * 2 + 10) / 11))
settled pixels "the symbol samples on the file's editable-text colour" \
  "1,$((h - 1 - ih - ih)),$((w - 30)),$ih,40302A,E0D0A0"
xdotool key Escape
popup_gone DrawPopup "after Escape on MYSYM"
xdotool key Escape

# The colour editor: its text in the window-text colour on the
# editable-text colour beside the arrow button up.
row_of COLOR
rect s 0 "$row" || finish
mark
click_in 5
expect_event '^EV WIDGET_PROPSHEET_SELECT$'
settled colors "the colour editor's text on the file's editable-text colour" \
  "$((rx + rh + 2)),$ry,$((rw - 2 * rh - 2)),$((rh - 1)),40302A,E0D0A0"
arrow_button_colors "the colour editor's arrow button up" 506070 605040 C06080
xdotool key Escape

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish
