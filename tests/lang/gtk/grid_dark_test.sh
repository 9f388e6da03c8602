#!/usr/bin/env bash
# A table in dark colours on an X server of the test's own: with
# KWO_THEME=1 its cells and headers are filled with the colour file's
# window colour and their text is in its window-text colour (the colours
# the model answers for the cells), the selected cell in the highlight, a
# header cell's lit edge in the button highlight; the tree's labels on the
# same window colour. A colour file of the test's own
# makes these colours none of the light ones.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
own_colors 's/^COLOR_WINDOW=.*/COLOR_WINDOW=0x203848/' 's/^COLOR_WINDOWTEXT=.*/COLOR_WINDOWTEXT=0xE0D0A0/' \
  's/^COLOR_HIGHLIGHT=.*/COLOR_HIGHLIGHT=0x7A2A5A/' 's/^COLOR_BTNHILIGHT=.*/COLOR_BTNHILIGHT=0x5C6D7E/'
export KWO_THEME=1
grid_setup grid_show.pro

# The model's colours of a plain cell and of a header cell.
ask "strjoin(string(widget_info(t, /table_background_color, use_table_select = [2, 0, 2, 0]), format = '(Z02)'), '')"
same "$(tr -d ' ' <<<"$answer")" "203848" "the model's background of a plain cell is the file's window colour"

specs=()
# id col row colour ink
while read -r id col row colour ink; do
  rect "$id" "$col" "$row" || finish
  [ "$rx" -ge 0 ] || { fail "$id ($col, $row) not in view"; continue; }
  specs+=("$rx,$ry,$rw,$rh,$colour,$ink")
done <<'EOF2'
t 2 0 203848 E0D0A0
t 3 2 203848 E0D0A0
t 0 0 7A2A5A 1
t 1 1 FFFF00 1
t 2 -1 203848 E0D0A0
t -1 1 203848 E0D0A0
top 0 0 203848 E0D0A0
EOF2
# The top row of a column header cell (the rectangle one pixel above and
# below it, as the check looks inside).
rect t 2 -1
specs+=("$rx,$((ry - 1)),$rw,3,5C6D7E,any")
settled colors "dark cells, headers and labels in the file's colours" "${specs[@]}"

send "widget_control, b, /destroy" "exit"
session_wait
same "$?" 0 "session ends cleanly"
finish
