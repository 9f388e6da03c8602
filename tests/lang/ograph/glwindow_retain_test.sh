#!/usr/bin/env bash
# KWOgrWindow's RETAIN on an X server of the test's own (Xvfb with GLX and
# Mesa's llvmpipe), drawn by the GL plug-in: a window of retain 0 draws into
# its native GL child and keeps no picture, so being covered, unmapped or
# resized asks the program for a new frame (the tool window's ONEXPOSE);
# retain 1 keeps the frame it read back and retain 2 draws off the screen,
# and both repaint the same pixels from memory without asking. After every
# step the server's pixels equal IMAGE_DATA.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool xwd xwininfo glxinfo; do
  command -v $tool >/dev/null || { echo "note: $tool missing: GLX retain tests skipped"; finish; }
done
start_xvfb || finish
x_tools || finish
glxinfo -B >/dev/null 2>&1 || { echo "note: the X server has no GLX: skipped"; finish; }

. "$here/lib/retain_screen.sh"
retain_class
export KWO_PATH="$work:$here/lib:<KWO_DEFAULT>"
kwo_session

send "v = glw_scene(/NO_SURFACE)"
make_windows
expect "RETAIN 0, 1 and 2 are kept by the GL device" '^kept +0 +1 +2$' "$(cat "$work/out")"
# Read() answers the picture IMAGE_DATA gives (and so the server's pixels).
send "rd = [0, 1, 2] & ws = [w0, w1, w2] & for i = 0, 2 do begin & im = ws[i]->Read() & im->GetProperty, DATA=a & ws[i]->GetProperty, IMAGE_DATA=b & rd[i] = array_equal(a, b) & obj_destroy, im & end" \
  "print, 'read ', strjoin(strtrim(rd, 2), ' ')"
await '^read '
expect "Read equals IMAGE_DATA" '^read 1 1 1$' "$(cat "$work/out")"
# Retain 0 and 1 draw into a native child of the window; retain 2 shows its picture.
kids() { xwininfo -children -id "$1" | grep -c '^ *0x.*160x120+0+0'; }
same "$(kids "${wids[0]}") $(kids "${wids[1]}") $(kids "${wids[2]}")" "1 1 0" "a GL child on the screen for retain 0 and 1"
# The child's visual has the most samples the display offers, up to 8 (8,
# else 4, else none), among 8-bit RGB, double-buffered, depth 24 visuals
# with a stencil.
child=$(xwininfo -children -id "${wids[0]}" | sed -n 's/^ *\(0x[0-9a-f]*\).*160x120+0+0.*/\1/p' | head -n1)
visual=$(xwininfo -id "$child" | sed -n 's/^ *Visual: *//p')
table=$(glxinfo -t 2>/dev/null)
ms=$(awk -v v="$visual" '$1 == v { print $23 }' <<<"$table" | head -n1)
want=$(awk '$2 == 24 && $8 == 1 && $10 == 8 && $11 == 8 && $12 == 8 && $17 >= 24 && $18 >= 1 { print $23 }' <<<"$table" |
  sort -n | awk '$1 <= 8 && ($1 == 8 || $1 == 4) { best = $1 > best ? $1 : best } END { print best + 0 }')
same "$ms" "$want" "samples of the on-screen configuration ($visual)"

cover_all
check_step "being covered" "yes no no"
remap_all
check_step "being unmapped" "yes no no"

# A new size: every window draws again (ONRESIZE), then shows its new frame.
resize_all 140 100
settle
send "w0->Draw & w1->Draw & w2->Draw"
settle
for r in 0 1 2; do same_pixels $r "a resize"; done

# VSYNC reaches the window's GL drawable when it is next made current;
# VSYNC_CONTROL is what the display's GLX extensions offer.
send "w0->SetProperty, VSYNC=1 & w0->Draw & w0->GetProperty, VSYNC=vs & w0->GetDeviceInfo, VSYNC_CONTROL=vc" \
  "print, 'vsync ', strtrim(vs, 2), ' ', strtrim(vc, 2)"
await '^vsync '
glx_ext=$(glxinfo 2>/dev/null | sed -n '/^GLX extensions:/,/^[^ ]/p' | grep -c -E 'GLX_(EXT|MESA)_swap_control')
expect "VSYNC set, VSYNC_CONTROL as glxinfo says" "^vsync 1 $((glx_ext > 0 ? 1 : 0))\$" "$(cat "$work/out")"
send "obj_destroy, [w0, w1, w2] & print, 'done'"
await '^done$'
out=$(cat "$work/out")
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
finish
