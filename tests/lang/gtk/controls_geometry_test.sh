#!/usr/bin/env bash
# Geometry on an X server of the test's own: a gallery of buttons, labels,
# sliders and texts in row, column and grid bases, with and without XSIZE
# and YSIZE, in five fonts. The plug-in's geometry log (one block per drawn
# frame) must show every shown window allocated at its model rectangle, the
# buttons' and labels' rectangles equal to WIDGET_INFO(/GEOMETRY), the
# top-level size equal to the server's, and Pango's width of each control's
# text within 1 pixel of the model's FreeType width.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null; then
  echo "note: xdotool missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-criticals KWO_GTK_GEOMETRY_LOG=$work/geometry.log

cd "$(dirname "$0")/fixtures"
kwo_session
send controls_gallery
await '^ready$' || { kill $kwo; finish; }
wid=$(xdotool search --sync --name '^gallery$' | head -n1)
[ -n "$wid" ] || { fail "no window titled gallery"; kill $kwo; finish; }
read -r tw th <<<"$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')"

cat >"$work/check.py" <<'PY'
import sys
log, out, tw, th = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# Texts that some shown control must hold.
wanted = set(sys.argv[5:])
blocks, cur = [], None
for line in open(log):
    f = line.split()
    if f[0] == 'frame':
        cur = []
    elif f[0] == 'end' and cur is not None:
        blocks.append(cur)
        cur = None
    elif f[0] == 'win' and cur is not None:
        cur.append(f)
if not blocks:
    print('no frame logged'); sys.exit(1)
wins = blocks[-1]
top = [0, 0]
geo = {}
for line in open(out):
    f = line.split()
    if f[:1] == ['top']:
        top = [int(f[1]), int(f[2])]
    if f[:1] == ['geo']:
        geo[int(f[1])] = [int(v) for v in f[2:6]]
bad, texts, mains = 0, 0, set()
for f in wins:
    handle, widget, kind, role, wtype, visible = (int(f[i]) for i in (1, 3, 5, 7, 9, 11))
    model = [int(v) for v in f[13:17]]
    alloc = [int(v) for v in f[18:22]]
    pango, ft = float(f[23]), int(f[24])
    if not visible:
        continue
    wanted.discard(' '.join(f[25:]))
    want = model[:2] + [max(model[2], 1), max(model[3], 1)]
    if alloc != want:
        print('window', handle, 'of widget', widget, 'allocated', alloc, 'model', model); bad += 1
    if kind == 1 and model[2:] != [tw, th]:
        print('top-level model size', model[2:], 'server', [tw, th]); bad += 1
    if kind == 1 and model[2:] != top:
        print('top-level model size', model[2:], 'geometry', top); bad += 1
    if role == 1 and widget in geo:
        mains.add(widget)
        if model != geo[widget]:
            print('widget', widget, 'window', model, 'geometry', geo[widget]); bad += 1
    if ft >= 0:
        texts += 1
        if abs(pango - ft) > 1:
            print('window', handle, 'text width: pango', pango, 'model', ft); bad += 1
missing = set(geo) - mains
if missing:
    print('no shown main window for', sorted(missing)); bad += 1
if wanted:
    print('no control shows', sorted(wanted)); bad += 1
if texts < 30:
    print('only', texts, 'texts measured'); bad += 1
print('bad', bad, 'windows', len(wins), 'texts', texts)
sys.exit(1 if bad else 0)
PY

# The first frames may come before every control is shown: polled, bounded.
check() {
  local ok=0
  for _ in $(seq $((50 * KWO_TEST_TIME_SCALE))); do
    if /usr/bin/python3 "$work/check.py" "$work/geometry.log" "$work/out" "$tw" "$th" "$@" >"$work/check.out" 2>&1; then
      ok=1
      break
    fi
    sleep 0.1
  done
  [ $ok = 1 ] || fail "geometry disagrees:"$'\n'"$(head -40 "$work/check.out")"
  expect "the checker saw the gallery" '^bad 0 windows [0-9]+ texts [0-9]+$' "$(tail -1 "$work/check.out")"
}
check "Button row" "Label of row" "Text row" "20"

# Values the program sets show, and the re-laid-out gallery still agrees.
send "controls_gallery_change, $(awk '/^topid/ {print $2}' "$work/out")"
await '^changed$'
check "Renamed" "Relabelled" "Retyped" "41"

send exit
wait $kwo
same "$?" 0 "the session's status"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
