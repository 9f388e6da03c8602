#!/usr/bin/env bash
# Bitmap buttons on an X server of the test's own: the picture sits 3 pixels
# in from the button's edges with the model's colours (row 0 at the bottom),
# an insensitive one shows the model's greyed copy, a masked file bitmap
# shows the button through its lower left colour, a FLAT one draws no
# relief around its picture, and a text button given a bitmap shows it.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1920x1080x24 || finish

# The picture as the server should show it, rows top-down (x_cmp's raw
# form), and the same as a 24-bit BMP file (rows bottom-up, B G R).
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
w, h = 20, 16
def colour(x, y_up):
    return (255 if x < 10 else 0, 255 if y_up < 4 else 0, 255 if x >= 10 else 0)
def grey(c):
    r, g, b = c
    l = int(0.11 * b + 0.59 * g + 0.3 * r)
    return ((l + 255) >> 1,) * 3
for name, f in (('plain', colour), ('grey', lambda x, y: grey(colour(x, y)))):
    with open('%s/%s.raw' % (work, name), 'wb') as o:
        for y in range(h):
            for x in range(w):
                o.write(bytes(f(x, h - 1 - y)))
rows = b''
for y_up in range(h):
    rows += b''.join(bytes(colour(x, y_up)[::-1]) for x in range(w))
size = 54 + len(rows)
hdr = b'BM' + struct.pack('<IHHI', size, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
open('%s/pic.bmp' % work, 'wb').write(hdr + rows)
PY

cd "$(dirname "$0")/fixtures"
kwo_session
send "controls_bitmap, '$work/pic.bmp'"
await '^ready$' || { kill $kwo; finish; }
wid=$(xdotool search --sync --name '^bitmaps$' | head -n1)
[ -n "$wid" ] || { fail "no window titled bitmaps"; kill $kwo; finish; }
at() { grep -E "^at +$1 " "$work/out" | awk '{print $3, $4, $5, $6}'; }

# Polled: the first frame may still be on its way.
poll_cmp() {
  local got
  for _ in $(seq $((50 * KWO_TEST_TIME_SCALE))); do
    got=$(x_cmp "$wid" "$@")
    [ "$got" == "$want" ] && break
    sleep 0.1
  done
  echo "$got"
}
# name | expected raw | what x_cmp must answer over the picture
cases=(
  "plain|plain.raw|diff 0"
  "grey|grey.raw|diff 0"
  "masked|plain.raw|diff 40"
  "swap|plain.raw|diff 0"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name raw want <<<"$c"
  read -r x y w h <<<"$(at "$name")"
  same "$(poll_cmp "$work/$raw" 20 16 $((x + 3)) $((y + 3)))" "$want" "$name bitmap button pixels"
done
# The masked picture's transparent part shows the button, not its colour.
read -r x y w h <<<"$(at masked)"
xwd -silent -id "$wid" >"$work/win.xwd"
read -r fx fy fw fh <<<"$(at flat)"
/usr/bin/python3 - "$work/win.xwd" "$x" "$y" "$fx" "$fy" "$fw" "$fh" >"$work/px.out" <<'PY'
import struct, sys
x = open(sys.argv[1], 'rb').read()
hs = struct.unpack('>25I', x[:100])
off, bpl = hs[0] + 12 * hs[19], hs[12]
px = lambda xx, y: struct.unpack('<I', x[off + y * bpl + xx * 4:off + y * bpl + xx * 4 + 4])[0] & 0xffffff
mx, my, fx, fy, fw, fh = (int(v) for v in sys.argv[2:8])
# The bottom 4 rows of the masked picture: none of them yellow.
yellow = sum(px(mx + 3 + i, my + 3 + 12 + j) == 0xffff00 for i in range(10) for j in range(4))
print('masked yellow', yellow)
# The flat button: every pixel outside its picture is the base's colour.
bg = px(fx - 2, fy + fh // 2)
odd = sum(px(fx + i, fy + j) != bg for i in range(fw) for j in range(fh)
          if not (3 <= i < 23 and 3 <= j < 19))
print('flat relief', odd)
PY
expect "masked colour left out" '^masked yellow 0$' "$(cat "$work/px.out")"
expect "FLAT draws no relief" '^flat relief 0$' "$(cat "$work/px.out")"
x_same "flat bitmap button pixels" "$wid" "$work/plain.raw" 20 16 $((fx + 3)) $((fy + 3))

send exit
wait $kwo
same "$?" 0 "the session's status"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
