#!/usr/bin/env bash
# Buttons of /EXCLUSIVE and /NONEXCLUSIVE rows given a longer value on a
# real X server (Xvfb of the test's own): GTK complains of nothing (its
# warnings end the session), and each label is cut at its own button's
# rectangle instead of running into the next button, whose text starts
# after its own box.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 || finish
pixels() { /usr/bin/python3 "$(dirname "$0")/fixtures/choice_pixels.py" "$@"; }
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT
send "b = widget_base(title = 'labels', /column, xoffset = 0, yoffset = 0)" \
  "ex = widget_base(b, /row, /exclusive) & r1 = widget_button(ex, value = 'R1') & r2 = widget_button(ex, value = 'R2')" \
  "nx = widget_base(b, /row, /nonexclusive) & c1 = widget_button(nx, value = 'C1') & c2 = widget_button(nx, value = 'C2')" \
  "widget_control, b, /realize" \
  "widget_control, r1, set_value = 'Radio one' & widget_control, c1, set_value = 'Check one'" \
  "foreach w, [r1, r2, c1, c2] do begin & g = widget_info(w, /geometry) & p = widget_info(widget_info(w, /parent), /geometry) & print, 'at', long([p.xoffset + g.xoffset, p.yoffset + g.yoffset, g.scr_xsize, g.scr_ysize]) & endforeach" \
  "print, 'done'"
await '^done$' || finish
wid=$(timeout $((30 * ${KWO_TEST_TIME_SCALE:-1})) xdotool search --sync --name '^labels$' | head -n1)
[ -n "$wid" ] || { fail "no window titled labels"; finish; }
mapfile -t at < <(grep '^at ' "$work/out" | sed 's/^at *//')
[ "${#at[@]}" -eq 4 ] || { fail "geometry lines: ${#at[@]}"; finish; }
for pair in "0 1 radio" "2 3 check"; do
  read -r a b what <<<"$pair"
  read -r ax ay aw ah <<<"${at[$a]}"
  read -r bx by bw bh <<<"${at[$b]}"
  # The longer text shows, cut at its button's right edge.
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    read -r ix iy iw ih < <(pixels box "$wid" "$ax" "$ay" "$((bx + bw - ax))" "$ah")
    [ "${iw:-0}" -gt 0 ] && break
    sleep 0.1
  done
  [ "${iw:-0}" -gt 0 ] || { fail "$what: no text shown"; continue; }
  # Between the first button's edge and the second's text: no ink.
  same "$(pixels dark "$wid" "$((ax + aw))" "$ay" 14 "$ah")" "0 0" "$what: the first label stays in its rectangle"
  read -r sx _ sw _ < <(pixels box "$wid" "$bx" "$by" "$bw" "$bh")
  [ "${sw:-0}" -gt 0 ] && [ "$sx" -ge $((bx + 14)) ] || fail "$what: the second label's text at $sx, not after its box at $bx"
done
send "print, 'alive', widget_info(b, /valid_id)"
await '^alive' && expect "the session goes on" '^alive +1$' "$(cat "$work/out")"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
