#!/usr/bin/env bash
# Change notices on a painted table: a cell set by the program repaints that
# cell (and the edges it shares), not the table's three windows; new column
# labels repaint the column header and leave the cells alone; the pixels
# show each change.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/grid_lib.sh"
grid_setup grid_notice.pro
stats() { grid_stats t; }
send "n_lists = 0L"
painted_after 0 "showing the table" || finish
[ "$cells" -ge 30 ] || fail "the first frame paints every cell in view, not $cells"

# One cell set: at most that cell and its eight neighbours meet the repaint.
rect t 2 3
cell="$rx,$ry,$rw,$rh,FFFFFF"
settled colors "the cell before" "$cell,1"
stats
before=$lists
send "widget_control, t, set_value = [[0.0]], use_table_select = [2, 3, 2, 3]"
painted_after "$before" "setting one cell" || finish
[ "$cells" -ge 1 ] && [ "$cells" -le 9 ] || fail "one cell set repainted $cells cells (the cell and its edges: at most 9)"
ask "strjoin(strtrim(widget_info(t, /table_view), 2), ' ')"
same "$answer" "0 0" "the view did not move"

# New column labels: the header shows them, the cells are not painted again.
stats
before=$lists
rect t 1 -1
header="$rx,$ry,$rw,$rh,F0F0F0"
settled colors "a header label before" "$header,1"
send "widget_control, t, column_labels = replicate('', 10)"
settled colors "blank column labels shown" "$header,0"
sleep 0.5
stats
same "$lists" "$before" "the cells were not painted again for new labels"
finish
