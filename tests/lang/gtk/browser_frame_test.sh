#!/usr/bin/env bash
# A browser widget on an X server of the test's own shows its page: a page
# whose body is a solid colour paints that colour over the widget, and a new
# page set as the value paints its own.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null || ! command -v chromium >/dev/null; then
  echo "note: xdotool, xwd or chromium missing: on-screen browser test skipped"
  finish
fi
start_xvfb 1280x1024x24 || finish
export G_DEBUG=fatal-warnings HOME="$work"
printf '<html><body style="margin:0;background:#ff0000"></body></html>\n' >"$work/red.html"
printf '<html><body style="margin:0;background:#0000ff"></body></html>\n' >"$work/blue.html"
cat >"$work/bw_wait.pro" <<'PRO'
; Takes the events of w until a load ends, at most 60 s.
pro bw_wait, w
  t0 = systime(1)
  while systime(1) - t0 lt 60 do begin
    ev = widget_event(w, /nowait)
    if tag_names(ev, /structure_name) eq 'WIDGET_NOEVENT' then wait, 0.02 $
    else if ev.type eq 2 then return
  endwhile
end
PRO
cat >"$work/centre.py" <<'PY'
import struct, subprocess, sys
x = subprocess.run(['xwd', '-silent', '-id', sys.argv[1]], capture_output=True, check=True).stdout
hs = struct.unpack('>25I', x[:100])
off, bpl, w, h = hs[0] + 12 * hs[19], hs[12], hs[4], hs[5]
v = struct.unpack('<I', x[off + (h // 2) * bpl + (w // 2) * 4:off + (h // 2) * bpl + (w // 2) * 4 + 4])[0] & 0xffffff
print('%06x' % v)
PY
# Chromium takes a while to start: a longer wait than await's.
await_long() {
  for _ in $(seq $((600 * KWO_TEST_TIME_SCALE))); do grep -E -q -- "$1" "$work/out" && return 0; sleep 0.1; done
  fail "timed out waiting for /$1/"; cat "$work/out"; return 1
}
cd "$work"
export KWO_PATH="$work"
kwo_session
send "b = widget_base(title='pages') & w = widget_browser(b, value='file://$work/red.html', xsize=200, ysize=150)" \
  "widget_control, b, /realize & bw_wait, w & print, 'red ready'"
await_long '^red ready$' || { kill $kwo; finish; }
wid=$(xdotool search --sync --name '^pages$' | head -n1)
[ -n "$wid" ] || { fail "no window titled pages"; kill $kwo; finish; }
# Polled: the page reaches the screen at the next paint.
poll() {
  for _ in $(seq $((100 * KWO_TEST_TIME_SCALE))); do
    got=$(/usr/bin/python3 "$work/centre.py" "$wid")
    [ "$got" == "$1" ] && break
    send "wait, 0.05"
    sleep 0.1
  done
  same "$got" "$1" "$2"
}
poll ff0000 "the red page on the screen"
send "widget_control, w, set_value='file://$work/blue.html' & bw_wait, w & print, 'blue ready'"
await_long '^blue ready$' || { kill $kwo; finish; }
poll 0000ff "the new page on the screen"
send "widget_control, b, /destroy" "exit"
wait $kwo
same "$?" 0 "the session's status"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
