#!/usr/bin/env bash
# Lists, droplists, comboboxes and tabs on a real X server (Xvfb of the
# test's own): their GTK allocations are the model's rectangles; clicks,
# double clicks, Ctrl+clicks, a droplist choice, typing into an editable
# combobox, and a click on a tab give the events the language sees; a
# selection and a top line set by the program show on the screen, and a
# tab on the left has its labels turned.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/choice_log.sh"
# A double click must not depend on how fast a busy machine delivers it.
mkdir -p "$HOME/.config/gtk-3.0"
printf '[Settings]\ngtk-double-click-time=3000\n' >"$HOME/.config/gtk-3.0/settings.ini"
choice_screen

send "choice_widgets, base, ids" "print, 'made'"
await '^made$' || finish
wid=$(xdotool search --sync --name '^choices$' | head -n1)
[ -n "$wid" ] || { fail "no window titled choices"; finish; }
# The window of a widget, and where its pieces lie in the top-level window.
for t in single multi drop combo tab; do
  send "g = widget_info(ids.$t, /geometry) & print, 'geo $t', fix(g.xoffset), fix(g.yoffset), fix(g.scr_xsize), fix(g.scr_ysize)"
done
await '^geo tab' || finish
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(grep '^tab ' "$work/log" 2>/dev/null | cut -d' ' -f2 | sort -u | wc -l)" -ge 2 ] && [ "$(grep -c '^row ' "$work/log")" -ge 2 ] && break; sleep 0.1; done

# Allocations: the last one of each window equals the model's rectangle,
# and the model's rectangles of the widgets are their geometry.
alloc=$(last_allocs)
[ "$(wc -l <<<"$alloc")" -ge 14 ] || fail "allocations of fewer than 14 windows:"$'\n'"$alloc"
allocations_match "$alloc" ""
for t in single multi drop combo tab; do
  type=$(case $t in single | multi) echo 6 ;; drop) echo 8 ;; combo) echo 12 ;; tab) echo 10 ;; esac)
  read -r _ _ x y w h < <(grep "^geo $t " "$work/out")
  expect "$t is shown at its geometry" "^alloc [0-9]+ 1 $type gtk $x $y $w $h model" "$alloc"
done

# A droplist with a frame: its title and box lie inside the border.
fd=$(handles 1 8 | tail -n1)
read -r _ _ fx fy fw fh < <(grep "^at $fd " "$work/log" | tail -n1)
same "$(grep "^view $fd " "$work/log" | tail -n1 | cut -d' ' -f3-)" "$((fx + 1)) $((fy + 1)) $((fw - 2)) $((fh - 2))" "the framed droplist's client"

# Tabs on the left have their labels turned: the label's text is taller
# than wide on the screen.
side=$(handles 12 10 | tail -n1)
read -r _ _ _ lx ly lw lh < <(grep "^tab $side 0 " "$work/log" | tail -n1)
read -r tw th < <(pixels dark "$wid" "${lx:-0}" "${ly:-0}" "${lw:-1}" "${lh:-1}")
[ "${th:-0}" -gt "${tw:-0}" ] && [ "${tw:-0}" -gt 0 ] || fail "the left tab's label is not turned: its text is ${tw:-?} x ${th:-?}"

# Where to click: row I of a list, tab I's label.
row_at() {  # list-name row where -> x y of the row's middle (where 3) or right end (where -10)
  local x y w rh
  read -r _ _ x y w rh < <(grep "^row $(list_handle "$1") " "$work/log" | tail -n1)
  if [ "$3" -gt 0 ]; then echo $((x + w / $3)) $((y + rh * $2 + rh / 2)); else echo $((x + w + $3)) $((y + rh * $2 + rh / 2)); fi
}
row_of() { row_at "$1" "$2" 3; }
tab_at() { read -r _ _ _ x y w h < <(awk -v i="$1" -v s="$side" '$1 == "tab" && $2 != s && $3 == i' "$work/log" | tail -n1); echo $((x + w / 2)) $((y + h / 2)); }
# The box of the first droplist (type 8) or combobox (type 12) in the window.
box() { grep "^at $(handles 7 "$1" | head -n1) " "$work/log" | tail -n1; }
box_at() { read -r _ _ x y w h < <(box 8); echo $((x + w - 15)) $((y + 10)); }
entry_at() { read -r _ _ x y w h < <(box 12); echo $((x + 15)) $((y + 10)); }

# One event of a widget, its fields printed on one line.
n=0
event() {  # widget fields want
  n=$((n + 1))
  send "ev = widget_event(ids.$1) & print, 'ev$n ' + strjoin(strtrim(string($2), 2), ' ')"
  await "^ev$n " || return
  same "$(grep "^ev$n " "$work/out" | cut -d' ' -f2-)" "$3" "event $n of $1"
}
click() { xdotool mousemove --window "$wid" $1 $2 "${@:3}"; }

# action | widget | fields | want
click $(row_of single 1) click 1
event single "[ev.index, ev.clicks]" "1 1"
click $(row_of single 2) click --repeat 2 --delay 100 1
event single "[ev.index, ev.clicks]" "2 1"
event single "[ev.index, ev.clicks]" "2 2"
click $(row_of multi 0) click 1
event multi "[ev.index, ev.clicks]" "0 1"
click $(row_of multi 2) keydown ctrl click 1 keyup ctrl
event multi "[ev.index, ev.clicks]" "2 1"
send "print, 'msel ' + strjoin(strtrim(widget_info(ids.multi, /list_select), 2), ' ')"
await '^msel' && same "$(grep '^msel' "$work/out")" "msel 0 2" "Ctrl+click adds to a multiple list"
click $(box_at) click 1
sleep 0.5  # the popup opens; the keys below go to it either way
xdotool key Down Return
event drop "ev.index" "1"
send "print, 'dsel', widget_info(ids.drop, /droplist_select)"
await '^dsel' && expect "droplist selection" '^dsel +1$' "$(cat "$work/out")"
click $(entry_at) click 1
xdotool key ctrl+a BackSpace
xdotool type kiwi
xdotool key Return
event combo "[strtrim(ev.index, 2), ev.str]" "-1 kiwi"
send "print, 'ctext ', widget_info(ids.combo, /combobox_gettext)"
await '^ctext' && expect "combobox text" '^ctext kiwi$' "$(cat "$work/out")"
# The combobox's list: a choice in it is reported once, as it closes.
read -r _ _ cx cy cw _ < <(box 12)
click $((cx + cw - 12)) $((cy + 10)) click 1
sleep 0.5  # the popup opens; the keys below go to it either way
xdotool key Down Return
event combo "[strtrim(ev.index, 2), ev.str]" "1 pear"
send "ev = widget_event(ids.combo, /nowait) & print, 'more', tag_names(ev, /structure_name)"
await '^more' && expect "one event for the choice" '^more *WIDGET_NOEVENT$' "$(cat "$work/out")"
click $(tab_at 1) click 1
event tab "ev.tab" "1"
send "print, 'cur', widget_info(ids.tab, /tab_current), widget_info(ids.p2, /map)"
await '^cur' && expect "tab current" '^cur +1 +1$' "$(cat "$work/out")"

# A selection set by the program shows: the right end of a selected row is
# the selection colour, of another the list's background.
right_of_row() { row_at "$1" "$2" -10; }
shows() {  # list want-row0 want-row2 name
  local got
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    got="$(pixels row "$wid" $(right_of_row "$1" 0)) $(pixels row "$wid" $(right_of_row "$1" 2))"
    [ "$got" == "$2 $3" ] && break
    sleep 0.1
  done
  same "$got" "$2 $3" "$4"
}
send "widget_control, ids.single, set_list_select = 0 & print, 'set0'"
await '^set0' && shows single sel bg "SET_LIST_SELECT = 0 on the screen"
send "widget_control, ids.single, set_list_select = 2 & print, 'set2'"
await '^set2' && shows single bg sel "SET_LIST_SELECT = 2 on the screen"

# SET_LIST_TOP scrolls the list so that the line is the first shown.
h=$(list_handle single)
rh=$(grep "^row $h " "$work/log" | tail -n1 | cut -d' ' -f6)
send "widget_control, ids.single, set_list_top = 3 & print, 'top', widget_info(ids.single, /list_top)"
await '^top' && expect "LIST_TOP" '^top +3$' "$(cat "$work/out")"
got=
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  got=$(grep "^scroll $h " "$work/log" | tail -n1 | cut -d' ' -f3)
  [ "$got" == "$((3 * rh))" ] && break
  sleep 0.1
done
same "$got" "$((3 * rh))" "the list scrolled to line 3 (rows of $rh pixels)"

x_close "$wid"
send "print, 'alive', widget_info(base, /valid_id)"
await '^alive' && expect "closed" '^alive +0$' "$(cat "$work/out")"
finish
