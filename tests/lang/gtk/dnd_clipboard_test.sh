#!/usr/bin/env bash
# The desktop clipboard with a second client (fixtures/dnd_clip.py): text
# set with CLIPBOARD_SET is read by the other client and the other client's
# text by CLIPBOARD_GET, lines, UTF-8 and long texts both ways; Ctrl+C over a draw
# widget and over a WIN window puts its picture there, equal to TVRD; a
# picture holds no text; an owner that never answers leaves CLIPBOARD_GET
# empty and the session going on.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  echo "note: xdotool or python3-gi missing: clipboard tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings
clip="/usr/bin/python3 $(dirname "$0")/fixtures/dnd_clip.py"

# waitfor FILE PATTERN: bounded wait for a line of FILE matching PATTERN.
waitfor() {
  for _ in $(seq $((200 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -E -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "timed out waiting for /$2/ in $1"
  return 1
}
# owner set TEXT, owner long N: the other client owns the clipboard with
# TEXT or N letters ($owner its pid).
owner() {
  : >"$work/owner.out"
  $clip "$1" "$2" 120 >"$work/owner.out" 2>&1 &
  owner=$!
  waitfor "$work/owner.out" '^owned$'
}

kwo_session
send "b = widget_base(title = 'clip', xoffset = 100, yoffset = 100) & d = widget_draw(b, xsize = 60, ysize = 40)" \
  "widget_control, b, /realize & widget_control, d, get_value = wi & wset, wi" \
  "erase, color = '0000FF'x & plots, [5, 50], [5, 30], /device, color = '00FF00'x, thick = 3 & print, 'up'"
await '^up$' || finish

# Text from the session to the other client: one case a line (what the
# session sets, what the client reads; bytes that are no UTF-8 are taken
# as Latin-1).
n=0
while IFS='|' read -r set want; do
  n=$((n + 1))
  send "clipboard_set, $set & print, 'set $n'"
  await "^set $n\$"
  same "$($clip text)" "$want" "CLIPBOARD_SET, $set"
done <<'EOF'
'plain'|'plain'
['one', 'two', '']|'one\ntwo\n'
'Grüße'|'Grüße'
string(byte([72, 233]))|'Hé'
EOF

# And from the other client to the session: the text it owns, the lines
# CLIPBOARD_GET gives.
while IFS='|' read -r text want; do
  n=$((n + 1))
  owner set "$(printf "$text")"
  send "s = clipboard_get() & print, 'get $n: ' + strtrim(n_elements(s), 2) + ' ' + strjoin('[' + s + ']', ' ')"
  await "^get $n:"
  same "$(grep "^get $n:" "$work/out")" "get $n: $want" "CLIPBOARD_GET of '$text'"
  kill "$owner"; wait "$owner" 2>/dev/null
done <<'EOF'
from py|1 [from py]
a\nb c\n\nd|4 [a] [b c] [] [d]
crlf\r\nline|2 [crlf] [line]
Grüße|1 [Grüße]
EOF

# Long texts pass whole between the programs.
send "clipboard_set, string(replicate(97b, 300000)) & print, 'long set'"
await '^long set$'
same "$($clip length)" "300000" "a long CLIPBOARD_SET"
owner long 250000
send "s = clipboard_get() & print, 'long get ' + strtrim(strlen(s), 2) + ' ' + strtrim(long(array_equal(byte(s), replicate(97b, 250000))), 2)"
await '^long get'
same "$(grep '^long get' "$work/out")" "long get 250000 1" "a long CLIPBOARD_GET"
kill "$owner"; wait "$owner" 2>/dev/null

# The session reads back what it set itself.
send "clipboard_set, ['own', '', 'text'] & s = clipboard_get() & print, 'own: ' + strtrim(n_elements(s), 2) + ' ' + strjoin('[' + s + ']', ' ')"
await '^own: '
same "$(grep '^own: ' "$work/out")" "own: 3 [own] [] [text]" "CLIPBOARD_GET of the session's own text"

# The picture: Ctrl+C with the pointer over the draw widget.
send "openw, u, '$work/a.raw', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u & print, 'dumped a'"
await 'dumped a'
wid=$(xdotool search --sync --name '^clip$' | head -n1)
xdotool mousemove --window "$wid" 20 20
xdotool key ctrl+c
got=none
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  got=$($clip image "$work/b.raw")
  [ "$got" != none ] && break
  sleep 0.1
done
same "$got" "image 60 40" "picture of the draw widget on the clipboard"
cmp -s "$work/a.raw" "$work/b.raw" || fail "the draw widget's picture differs from TVRD"
send "help, clipboard_get() & print, 'text of a picture'"
await 'text of a picture'
expect "a picture holds no text" "STRING += ''" "$(cat "$work/out")"

# A WIN window's copy key: the model's copy of the window.
send "window, 3, xsize = 50, ysize = 30, title = 'clipwin' & erase, color = 'FF0000'x" \
  "polyfill, [5, 40, 20], [5, 5, 25], /device, color = '00FFFF'x" \
  "openw, u, '$work/c.raw', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u & print, 'dumped c'"
await 'dumped c'
owner set 'not a picture'
kill "$owner"; wait "$owner" 2>/dev/null
win=$(xdotool search --sync --name '^clipwin$' | head -n1)
xdotool mousemove --window "$win" 10 10
xdotool key ctrl+c
got=none
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  got=$($clip image "$work/d.raw")
  [ "$got" != none ] && break
  sleep 0.1
done
same "$got" "image 50 30" "picture of the WIN window on the clipboard"
cmp -s "$work/c.raw" "$work/d.raw" || fail "the WIN window's picture differs from TVRD"

# An owner that never answers: the read gives up and the session goes on.
owner set 'stopped'
kill -STOP "$owner"
send "s = clipboard_get() & print, 'stopped owner ' + strtrim(n_elements(s), 2) + ' [' + s + ']'" "print, 'still here'"
waitfor "$work/out" '^still here$'
expect "a silent owner gives no text" '^stopped owner 1 \[\]$' "$(cat "$work/out")"
kill -CONT "$owner"; kill "$owner"; wait "$owner" 2>/dev/null

send "widget_control, b, /destroy & wdelete, 3 & exit"
session_wait
same "$?" 0 "the session ends cleanly"
finish
