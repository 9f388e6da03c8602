#!/usr/bin/env bash
# Colours and frames of labels and texts on an X server of the test's own:
# BACKGROUND_COLOR fills the control, FOREGROUND_COLOR inks its text, a
# colour set after realize shows at once, FRAME draws a black border.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings

cd "$(dirname "$0")/fixtures"
kwo_session
send controls_colours
await '^ready$' || { kill $kwo; finish; }
wid=$(xdotool search --sync --name '^colours$' | head -n1)
[ -n "$wid" ] || { fail "no window titled colours"; kill $kwo; finish; }
grep -E '^at ' "$work/out" | awk '{print $2, $3, $4, $5, $6}' >"$work/at"

cat >"$work/count.py" <<'PY'
import struct, subprocess, sys
wid, at = sys.argv[1], sys.argv[2]
x = subprocess.run(['xwd', '-silent', '-id', wid], capture_output=True, check=True).stdout
hs = struct.unpack('>25I', x[:100])
off, bpl = hs[0] + 12 * hs[19], hs[12]
px = lambda xx, y: struct.unpack('<I', x[off + y * bpl + xx * 4:off + y * bpl + xx * 4 + 4])[0] & 0xffffff
rect = {f[0]: [int(v) for v in f[1:5]] for f in (l.split() for l in open(at))}
def count(name, colour, inset=0):
    X, Y, W, H = rect[name]
    return sum(px(X + i, Y + j) == colour for i in range(inset, W - inset) for j in range(inset, H - inset))
X, Y, W, H = rect['label']
print('label background', count('label', 0xff0000) > W * H // 2)
print('label ink', count('label', 0x0000ff) > 20)
print('text background', count('text', 0x00ff00, 3) > 0)
print('text ink', count('text', 0xff00ff, 3) > 20)
X, Y, W, H = rect['framed']
edge = [(X + i, Y) for i in range(W)] + [(X + i, Y + H - 1) for i in range(W)] + \
       [(X, Y + j) for j in range(H)] + [(X + W - 1, Y + j) for j in range(H)]
print('frame', sum(px(a, b) != 0 for a, b in edge))
X, Y, W, H = rect['later']
print('later background', count('later', 0x0000ff) > W * H // 2)
PY
want=$'label background True\nlabel ink True\ntext background True\ntext ink True\nframe 0\nlater background True'
# Polled: the first frame may still be on its way.
for _ in $(seq $((50 * KWO_TEST_TIME_SCALE))); do
  got=$(/usr/bin/python3 "$work/count.py" "$wid" "$work/at")
  [ "$got" == "$want" ] && break
  sleep 0.1
done
same "$got" "$want" "colours and frames on the screen"

send exit
wait $kwo
same "$?" 0 "the session's status"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
