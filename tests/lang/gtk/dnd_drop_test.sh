#!/usr/bin/env bash
# Drops from another program: a small XDND source (fixtures/dnd_src.c)
# drags file names and a text onto a draw widget and a tree with
# DROP_EVENTS 1, 2 and 3: the status it gets, DRAG_TYPES and DRAG_DATA
# before, during and after the drag, the drop event; file: URIs become
# names (a name holding a line feed stays one name, other URIs and other
# hosts are left out); a leave discards the offer; keys held are the
# drop's modifiers; the status waits for a DRAG_NOTIFY routine's answer,
# which may refuse.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v cc >/dev/null; then
  echo "note: xdotool or cc missing: drop tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
cc -o "$work/dnd_src" "$fixtures/dnd_src.c" -lX11 || { fail "the drag source was not built"; finish; }
KWO=$(readlink -f "$KWO")
cd "$fixtures" || exit 1

# waitfor FILE PATTERN [COUNT]: bounded wait for COUNT lines (default 1)
# of FILE matching PATTERN.
waitfor() {
  for _ in $(seq $((200 * ${KWO_TEST_TIME_SCALE:-1}))); do
    [ "$(grep -E -c -- "$2" "$1" 2>/dev/null)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  fail "timed out waiting for /$2/ in $1"
  return 1
}
# q EXPR: the session's one-line answer for EXPR (a string). The count
# of questions is kept in a file: q runs in a subshell.
echo 0 >"$work/asked"
q() {
  local n=$(($(cat "$work/asked") + 1))
  echo "$n" >"$work/asked"
  send "print, 'q$n: ' + $1"
  waitfor "$work/out" "^q$n: " >/dev/null
  sed -n "s/^q$n: //p" "$work/out"
}
# The drag source: drag FLAGS... starts it on the window, to CMD gives it
# a command, src_wait PATTERN [COUNT] waits for its answer, src_end ends it.
drag() {
  rm -f "$work/cmd"
  mkfifo "$work/cmd"
  : >"$work/src.out"
  "$work/dnd_src" "$wid" "$@" <"$work/cmd" >"$work/src.out" 2>&1 &
  src=$!
  exec 4>"$work/cmd"
}
to() { echo "$*" >&4; }
src_wait() { waitfor "$work/src.out" "$@"; }
src_end() {
  exec 4>&-
  wait "$src"
  same "$?" 0 "the drag source ends well"
}

d_names="3 [$work/a b][$work/line<LF>feed][$work/c]"
printf 'file://%s/a%%20b\r\nhttp://example.invalid/x\r\n# a comment\r\nfile://%s/line%%0Afeed\r\nfile://otherhost.invalid/tmp/x\r\nfile://localhost%s/c\r\n' \
  "$work" "$work" "$work" >"$work/uris"
printf 'dropped text \303\274' >"$work/text"
printf 'https://example.invalid/only\r\n' >"$work/web"

kwo_session
send "b = widget_base(title = 'dnd', xoffset = 100, yoffset = 100)" \
  "d = widget_draw(b, xsize = 60, ysize = 40)" \
  "d2 = widget_draw(b, yoffset = 50, xsize = 60, ysize = 40, drop_events = 2, drag_notify = 'dnd_notify')" \
  "d3 = widget_draw(b, yoffset = 100, xsize = 60, ysize = 40, drop_events = 2, drag_notify = 'dnd_refuse')" \
  "t = widget_tree(b, xoffset = 80, xsize = 150, ysize = 140)" \
  "f = widget_tree(t, value = 'folder', /folder, /expanded) & l = widget_tree(f, value = 'leaf')" \
  "widget_control, b, /realize & print, 'up'"
await '^up$' || finish
wid=$(xdotool search --sync --name '^dnd$' | head -n1)
f=$(q "strtrim(f, 2)")
d=$(q "strtrim(d, 2)")
d2=$(q "strtrim(d2, 2)")

same "$(q "dnd_show(widget_info(d, /drag_types))")" "1 []" "DRAG_TYPES before any drag"
same "$(q "dnd_show(widget_info(d, drag_data = 'CF_HDROP'))")" "type 3 -1" "DRAG_DATA before any drag"

# One case a line: widget, DROP_EVENTS, x y in the window, the status, the
# drop event (@d the draw widget, @f the tree's first node).
while read -r w mode x y status event; do
  name="$w with DROP_EVENTS $mode"
  send "widget_control, $w, set_drop_events = $mode"
  drag -u "$work/uris" -t "$work/text"
  to move "$x" "$y"
  src_wait '^status'
  same "$(cat "$work/src.out")" "status $status" "$name: status"
  if [ "$status" = 1 ]; then
    same "$(q "dnd_show(widget_info($w, /drag_types))")" "2 [CF_HDROP][CF_TEXT]" "$name: DRAG_TYPES during"
    same "$(q "dnd_show(widget_info($w, drag_data = 'CF_HDROP'))")" "type 3 -1" "$name: no data before the drop"
    to drop
    src_wait '^finished'
    same "$(tail -n1 "$work/src.out")" "finished 1" "$name: the drop is taken"
    same "$(q "dnd_show(widget_info($w, /drag_types))")" "2 [CF_HDROP][CF_TEXT]" "$name: DRAG_TYPES after"
    same "$(q "dnd_show(widget_info($w, drag_data = 'CF_HDROP'))")" "$d_names" "$name: CF_HDROP after"
    same "$(q "dnd_show(widget_info($w, drag_data = 'CF_TEXT'))")" "1 [dropped text ü]" "$name: CF_TEXT after"
    same "$(q "dnd_show(widget_info($w, drag_data = 'cf_text'))")" "type 3 -1" "$name: formats are named exactly"
    for gis in 'ESRI Names' 'ESRI Layers' 'ESRI MapFrames'; do
      same "$(q "dnd_show(widget_info($w, drag_data = '$gis'))")" "type 3 -1" "$name: $gis is never offered"
    done
  else
    same "$(q "dnd_show(widget_info($w, /drag_types))")" "1 []" "$name: nothing offered to a refusing target"
    to leave
    src_wait '^left'
  fi
  src_end
  event=${event//,/ }
  event=${event//@d/$d}
  same "$(q "dnd_event($w)")" "${event//@f/$f}" "$name: event"
done <<'EOF'
d 1 10 10 0 WIDGET_NOEVENT
d 2 10 10 1 WIDGET_DROP,@d,0,1,10,29,0
d 3 10 10 1 WIDGET_DROP,@d,0,1,10,29,0
t 1 100 3 0 WIDGET_NOEVENT
t 2 100 3 1 WIDGET_DROP,@f,0,1,20,3,0
t 3 100 3 1 WIDGET_DROP,@f,0,1,20,3,0
EOF

# A leave: the offer goes.
drag -t "$work/text"
to move 20 20
src_wait '^status'
same "$(q "dnd_show(widget_info(d, /drag_types))")" "1 [CF_TEXT]" "a text alone: DRAG_TYPES"
to leave
src_wait '^left'
src_end
left=
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  left=$(q "dnd_show(widget_info(d, /drag_types))")
  [ "$left" = "1 []" ] && break
  sleep 0.1
done
same "$left" "1 []" "DRAG_TYPES after a leave"
same "$(q "dnd_event(d)")" "WIDGET_NOEVENT" "no event after a leave"

# Only URIs that are no files: the names are left out, the text is
# dropped alone.
drag -u "$work/web" -t "$work/text"
to move 30 5
src_wait '^status'
to drop
src_wait '^finished'
src_end
same "$(q "dnd_show(widget_info(d, drag_data = 'CF_HDROP'))")" "type 3 -1" "no file names among the URIs"
same "$(q "dnd_show(widget_info(d, drag_data = 'CF_TEXT'))")" "1 [dropped text ü]" "the text beside them"
same "$(q "dnd_event(d)")" "WIDGET_DROP $d 0 1 30 34 0" "the drop of a text"

# Keys held during the drag are the drop's modifiers.
xdotool keydown ctrl
drag -t "$work/text"
to move 12 8
src_wait '^status'
to drop
src_wait '^finished'
src_end
xdotool keyup ctrl
same "$(q "dnd_event(d)")" "WIDGET_DROP $d 0 1 12 31 2" "Ctrl held during the drop"

# DRAG_NOTIFY answers at the next wait point: the status waits for it.
drag -u "$work/uris"
to move 10 60
src_wait '^status'
same "$(cat "$work/src.out")" "status 1" "the status after DRAG_NOTIFY's answer"
expect "DRAG_NOTIFY asked for the move" "^notify +$d2 +0 +10 +29 +1$" "$(cat "$work/out")"
to drop
src_wait '^finished'
src_end
waitfor "$work/out" '^notify' 2
same "$(q "dnd_event(d2)")" "WIDGET_DROP $d2 0 1 10 29 0" "the drop after DRAG_NOTIFY's answer"
same "$(q "dnd_show(widget_info(d2, drag_data = 'CF_HDROP'))")" "$d_names" "CF_HDROP after DRAG_NOTIFY's answer"

drag -u "$work/uris"
to move 10 110
src_wait '^status'
same "$(cat "$work/src.out")" "status 0" "a DRAG_NOTIFY that refuses"
expect "DRAG_NOTIFY asked" "^refuse +[0-9]+ +0 +10 +29 +1$" "$(cat "$work/out")"
to leave
src_wait '^left'
src_end

send "widget_control, b, /destroy & exit"
session_wait
same "$?" 0 "the session ends cleanly"
finish
