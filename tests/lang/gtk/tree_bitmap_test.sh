#!/usr/bin/env bash
# A tree node's own BITMAP on an X server of the test's own: drawn as it is,
# without MASK or with MASK=0; with MASK its first pixel's colour is
# transparent. The image: a 32 x 32 red frame (768 pixels) around a green
# square (256 pixels), or all blue (1024 pixels); the colours are counted in
# the tree's pixels read back from the screen (SCREENSHOT).
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 || finish
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT

send "framed = bytarr(32, 32, 3) & framed[*, *, 0] = 255 & framed[8:23, 8:23, 0] = 0 & framed[8:23, 8:23, 1] = 255" \
  "blue = bytarr(32, 32, 3) & blue[*, *, 2] = 255"
# how the node is made | red green blue pixels shown
k=0
while IFS='|' read -r make want; do
  k=$((k + 1))
  send "b = widget_base(title = 'tree$k', xoffset = 0, yoffset = 0) & tr = widget_tree(b, xsize = 200, ysize = 120) & n = $make" \
    "widget_control, b, /realize"
  # Bounded: the window shows some time after the realize.
  for i in $(seq $((20 * ${KWO_TEST_TIME_SCALE:-1}))); do
    send "wait, 0.1 & s = widget_info(tr, /screenshot) & print, 'counts${k}_$i', long([total(s[0, *, *] eq 255 and s[1, *, *] eq 0 and s[2, *, *] eq 0), total(s[0, *, *] eq 0 and s[1, *, *] eq 255 and s[2, *, *] eq 0), total(s[0, *, *] eq 0 and s[1, *, *] eq 0 and s[2, *, *] eq 255)])"
    await "^counts${k}_$i " || break 2
    got=$(grep "^counts${k}_$i " "$work/out" | tr -s ' ' | cut -d' ' -f2-)
    [ "$got" = "$want" ] && break
  done
  same "$got" "$want" "$make"
  send "widget_control, b, /destroy"
done <<'CASES'
widget_tree(tr, value = 'framed', bitmap = framed)|768 256 0
widget_tree(tr, value = 'framed', bitmap = framed, mask = 0)|768 256 0
widget_tree(tr, value = 'framed', bitmap = framed, /mask)|0 256 0
widget_tree(tr, value = 'blue', bitmap = blue)|0 0 1024
widget_tree(tr, value = 'blue', bitmap = blue, /mask)|0 0 0
widget_tree(tr, value = 'later') & widget_control, n, set_tree_bitmap = framed|768 256 0
CASES

send "print, 'alive'"
await '^alive$'
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
