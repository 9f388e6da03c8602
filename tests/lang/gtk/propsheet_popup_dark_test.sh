#!/usr/bin/env bash
# A property sheet's slider and text popups in dark colours, on an X server
# of the test's own, with a colour file of the test's own whose colours are
# none of the light ones. The text of the text popup fills it up to its
# single border line. The slider editor's arrow button has the dark
# palette's button colours, pressed while the slider is open. The slider popup is filled with the editable-text
# colour; the text popup, which is no widget of the program's, shows its
# text in the button-text colour on the window colour; the text's own
# context menu (EditPopupMenu) has the menu colour behind the menu text,
# its insensitive items in the gray text and the item under the pointer in
# the menu highlight.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
own_colors 's/^COLOR_WIDGETTEXT_EDITABLE=.*/COLOR_WIDGETTEXT_EDITABLE=0x2A4A3A/' \
  's/^COLOR_WINDOW=.*/COLOR_WINDOW=0x203848/' 's/^COLOR_BTNTEXT=.*/COLOR_BTNTEXT=0xE8C8A8/' \
  's/^COLOR_MENU=.*/COLOR_MENU=0x402030/' 's/^COLOR_MENUTEXT=.*/COLOR_MENUTEXT=0xF0E0C0/' \
  's/^COLOR_MENUHILIGHT=.*/COLOR_MENUHILIGHT=0x705020/' 's/^COLOR_GRAYTEXT=.*/COLOR_GRAYTEXT=0x8C9C7C/' \
  's/^COLOR_BTNFACE=.*/COLOR_BTNFACE=0x506070/' 's/^COLOR_INACTIVEBORDER=.*/COLOR_INACTIVEBORDER=0x605040/' \
  's/^COLOR_ACTIVEBORDER=.*/COLOR_ACTIVEBORDER=0x70A050/' 's/^COLOR_BTNBORDER=.*/COLOR_BTNBORDER=0xC06080/'
export KWO_THEME=1
grid_setup propsheet_edit.pro

popup_colors() { /usr/bin/python3 "$grid_fixtures/grid_colors.py" "$pw" "$@"; }

open_cell_popup ALPHA_CHANNEL NumberPopup
read -r _ _ pwidth pheight <<<"$(geometry "$pw")"
settled popup_colors "the slider popup on the editable-text colour" "0,0,$pwidth,$pheight,2A4A3A,any"
arrow_button_colors "the slider's arrow button pressed while the slider is open" 605040 70A050 C06080
xdotool key Escape
popup_gone NumberPopup "after Escape"
arrow_button_colors "the slider's arrow button up once the slider closed" 506070 605040 C06080
xdotool key Escape

open_cell_popup MYNOTE EditPopup
read -r px py pwidth pheight <<<"$(geometry "$pw")"
settled popup_colors "the text popup's text in the button text on the window colour" \
  "0,0,$pwidth,$pheight,203848,E8C8A8"
# The text reaches the popup's one border line (black): the lines and
# columns just inside it are the text's window colour, no frame line of
# the theme's.
settled popup_colors "the text up to the popup's border" "-1,-1,$((pwidth + 2)),3,000000,any" \
  "-1,-1,3,$((pheight + 2)),000000,any" "0,0,$pwidth,3,203848,any" \
  "0,$((pheight - 3)),$pwidth,3,203848,any" "0,0,3,$pheight,203848,any" "$((pwidth - 3)),0,3,$pheight,203848,any"
# Its own context menu: the menu colour behind the menu text (Select All)
# and the gray text (Cut, with nothing selected).
text_popup=$pw
xdotool mousemove $((px + pwidth / 2)) $((py + pheight / 2)) click 3
popup EditPopupMenu "after a right click in the text popup" || finish
read -r mx my mwidth mheight <<<"$(geometry "$pw")"
settled popup_colors "the context menu in the menu colours" "0,0,$mwidth,$mheight,402030,F0E0C0" \
  "0,0,$mwidth,$mheight,402030,8C9C7C"
# The pointer on the last item (Insert Emoji or Select All) lights it.
xdotool mousemove $((mx + mwidth / 2)) $((my + mheight - 12))
settled popup_colors "the item under the pointer in the menu highlight" "0,0,$mwidth,$mheight,402030,705020"
xdotool key Escape
popup_gone EditPopupMenu "after Escape on the menu"
pw=$text_popup
xdotool key Escape
popup_gone EditPopup "after Escape"
send "widget_control, b, /destroy"
ask "'done'" || finish
finish
