#!/usr/bin/env bash
# Draw widgets given new sizes after realize, on an X server of the test's
# own: with DRAW_XSIZE, SCR_XSIZE or XSIZE (and the Y partners) the base's
# window takes the new size, and the server shows the picture drawn at the
# new size afterwards, direct graphics (TVRD) and object graphics
# (IMAGE_DATA) alike, also after WAIT and after another window covered it.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 || finish
kwo_session
trap 'stop_job $kwo ${other:-}; stop_xvfb; rm -rf "$work"' EXIT

# Covers the window with another client's window, then takes that away.
covered() {
  local oid
  "$work/x_other" >"$work/other.id" &
  other=$!
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do [ -s "$work/other.id" ] && break; sleep 0.1; done
  oid=$(head -n1 "$work/other.id")
  xdotool windowmove --sync "$oid" 10 10 && xdotool windowsize --sync "$oid" 400 400
  stop_job $other
  wait $other 2>/dev/null
  : >"$work/other.id"
}

# graphics level | keywords of the new size | window size after
k=0
while IFS='|' read -r level kw want; do
  k=$((k + 1))
  read -r w h <<<"$want"
  if [ "$level" = 1 ]; then
    draw="wset, win & erase, 'ff0000'x & plots, [5, $((w - 5))], [5, $((h - 5))], color = 'ffff'x, /device"
    draw="$draw & openw, u, '$work/p$k.raw', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u"
  else
    draw="v = obj_new('KWOgrView', color = [0, 0, 255]) & m = obj_new('KWOgrModel') & v->Add, m"
    draw="$draw & m->Add, obj_new('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], color = [255, 200, 0]) & win->Draw, v"
    draw="$draw & win->GetProperty, image_data = img & openw, u, '$work/p$k.raw', /get_lun & writeu, u, reverse(img, 3) & free_lun, u"
  fi
  send "b = widget_base(title = 'case$k', xoffset = 0, yoffset = 0) & d = widget_draw(b, xsize = 100, ysize = 80, graphics_level = $level)" \
    "widget_control, b, /realize & widget_control, d, get_value = win" \
    "widget_control, d, $kw" "$draw" "wait, 0.2" "print, 'drawn$k'"
  await "^drawn$k\$" || break
  wid=$(xdotool search --sync --name "^case$k\$" | head -n1)
  [ -n "$wid" ] || { fail "case $k not shown"; break; }
  x_same "[$level] $kw: the window shows the new picture" "$wid" "$work/p$k.raw" "$w" "$h"
  covered
  x_same "[$level] $kw: and again once uncovered" "$wid" "$work/p$k.raw" "$w" "$h"
  send "widget_control, b, /destroy"
done <<'CASES'
1|draw_xsize = 200, draw_ysize = 160|200 160
1|scr_xsize = 220, scr_ysize = 170|220 170
1|xsize = 150, ysize = 120|150 120
2|draw_xsize = 200, draw_ysize = 160|200 160
2|scr_xsize = 220, scr_ysize = 170|220 170
2|xsize = 150, ysize = 120|150 120
CASES

send "print, 'alive'"
await '^alive$'
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
