#!/usr/bin/env bash
# Texts without an alignment in a column base, on an X server of the
# test's own: GTK allocates each text the column's width at the column's
# left pad, as it does the button below it (the plug-in's geometry log:
# "win HANDLE widget ID ... gtk X Y W H ...").
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 || finish
export KWO_GTK_GEOMETRY_LOG=$work/geometry.log
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT

# The GTK rectangle of a widget in the last frame logged of its window.
gtk_rect() {
  awk -v id="$1" '$1 == "frame" { n = 0; delete r } $1 == "win" && $4 == id { r[id] = $19 " " $20 " " $21 " " $22 }
    $1 == "end" && (id in r) { last = r[id] } END { print last }' "$work/geometry.log"
}

# the text's keywords
k=0
while read -r kw; do
  k=$((k + 1))
  send "b = widget_base(/column, title = 'col$k', xoffset = 0, yoffset = 0) & l = widget_label(b, value = 'a label wider than the text below it') & t = widget_text(b, $kw) & bt = widget_button(b, value = 'ok') & widget_control, b, /realize" \
    "print, 'ids$k', t, bt"
  await "^ids$k " || break
  read -r _ tid bid < <(grep "^ids$k " "$work/out")
  ok=0
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
    read -r tx _ tw _ <<<"$(gtk_rect "$tid")"
    read -r bx _ bw _ <<<"$(gtk_rect "$bid")"
    [ -n "$tx" ] && [ "$tx $tw" = "$bx $bw" ] && [ "$tx" = 3 ] && { ok=1; break; }
    sleep 0.1
  done
  [ $ok = 1 ] || fail "[$kw] text at x ${tx:-?} width ${tw:-?}, button at x ${bx:-?} width ${bw:-?}"
  send "widget_control, b, /destroy"
done <<'CASES'
value = 'single', xsize = 10
value = 'single', xsize = 10, /editable
value = ['two', 'lines'], xsize = 10, ysize = 2
value = 'no size'
CASES

send "print, 'alive'"
await '^alive$'
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
