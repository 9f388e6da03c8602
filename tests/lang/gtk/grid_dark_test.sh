#!/usr/bin/env bash
# A table in dark colours on an X server of the test's own: with
# KWO_THEME=1 its cells and headers are filled with the colour file's
# window colour and their text is in its window-text colour (the colours
# the model answers for the cells), the selected cell in the highlight, a
# header cell's lit edge in the button highlight; the tree's labels on the
# same window colour. A colour file of the test's own
# makes these colours none of the light ones.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
real=$(dirname "$(dirname "$(readlink -f "$KWO")")")
dist=$work/dist
mkdir -p "$dist/resource/colors"
for f in "$real"/*; do [ "$(basename "$f")" = resource ] || ln -s "$f" "$dist/"; done
for f in "$real"/resource/*; do [ "$(basename "$f")" = colors ] || ln -s "$f" "$dist/resource/"; done
sed -e 's/^COLOR_WINDOW=.*/COLOR_WINDOW=0x203848/' -e 's/^COLOR_WINDOWTEXT=.*/COLOR_WINDOWTEXT=0xE0D0A0/' \
  -e 's/^COLOR_HIGHLIGHT=.*/COLOR_HIGHLIGHT=0x7A2A5A/' -e 's/^COLOR_BTNHILIGHT=.*/COLOR_BTNHILIGHT=0x5C6D7E/' \
  "$real/resource/colors/darkmodecolors.txt" >"$dist/resource/colors/darkmodecolors.txt"
export KWO_DIR=$dist KWO_THEME=1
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
for _ in $(seq 50); do colors "${specs[@]}" >/dev/null && break; sleep 0.1; done
out=$(colors "${specs[@]}")
same "$?" 0 "dark cells, headers and labels in the file's colours: $out"

send "widget_control, b, /destroy" "exit"
wait "$kwo"
same "$?" 0 "session ends cleanly"
finish
