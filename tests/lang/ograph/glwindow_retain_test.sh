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

# A tool window that counts the frames it was asked for and draws each.
cat >"$work/glw_retain__define.pro" <<'PRO'
pro glw_retain::onexpose, x, y, w, h
  self.asked++
  self->KWOitWindow::OnExpose, x, y, w, h
end
function glw_retain::asked
  return, self.asked
end
pro glw_retain__define
  s = {glw_retain, inherits KWOitWindow, asked: 0L}
end
PRO
export KWO_PATH="$work:$here/lib:<KWO_DEFAULT>"
kwo_session

# Every answer the test waits for carries a number of its own (counted in
# a file, since events runs in command substitutions): a line printed for an
# earlier step must never stand for the next one.
next_tag() {
  local n
  n=$(($(cat "$work/tag" 2>/dev/null || echo 0) + 1))
  echo "$n" >"$work/tag"
  echo "$n"
}
# events: lets the session take what the screen sent, then prints how
# often each window was asked for a frame.
events() {
  local q
  q=$(next_tag)
  send "for i = 0, 30 do widget_process_events" \
    "print, 'asked$q ', strjoin(strtrim([w0->asked(), w1->asked(), w2->asked()], 2), ' ')"
  await "^asked$q " >&2
  sed -n "s/^asked$q //p" "$work/out"
}
settle() { sleep 0.5; events >/dev/null; sleep 0.3; }
# same_pixels R STEP: the server's pixels of window R equal its IMAGE_DATA.
same_pixels() {
  local wid=${wids[$1]} size q
  q=$(next_tag)
  send "w$1->GetProperty, DIMENSIONS=d & print, 'dims$q ', strjoin(strtrim(fix(d), 2), ' ')"
  await "^dims$q "
  size=$(sed -n "s/^dims$q //p" "$work/out")
  og_dump "w$1" "w$1.$q.raw"
  x_same "retain $1 $2: window pixels equal IMAGE_DATA" "$wid" "$work/w$1.$q.raw" ${size% *} ${size#* }
}

send "v = glw_scene(/NO_SURFACE)"
for r in 0 1 2; do
  send "w$r = OBJ_NEW('glw_retain', DIMENSIONS=[160, 120], LOCATION=[$((20 + r * 200)), 40], TITLE='retain$r', RETAIN=$r)" \
    "w$r->SetProperty, GRAPHICS_TREE=v & w$r->SetEventMask, 256 & w$r->Draw"
done
send "w0->GetProperty, RETAIN=a & w1->GetProperty, RETAIN=b & w2->GetProperty, RETAIN=c & print, 'kept ', a, b, c"
await '^kept '
expect "RETAIN 0, 1 and 2 are kept by the GL device" '^kept +0 +1 +2$' "$(cat "$work/out")"
declare -A wids
for r in 0 1 2; do
  wids[$r]=$(xdotool search --sync --name "^retain$r\$" | head -n1)
  [ -n "${wids[$r]}" ] || { fail "no window titled retain$r"; cat "$work/out"; finish; }
done
settle
base=$(events)
for r in 0 1 2; do same_pixels $r "first frame"; done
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

# asked_more R BEFORE AFTER: whether window R was asked again.
grew() { local a=($2) b=($3); [ "${b[$1]}" -gt "${a[$1]}" ] && echo yes || echo no; }
check_step() {
  local step=$1 now
  settle
  now=$(events)
  same "$(grew 0 "$base" "$now")" yes "retain 0 asks for a frame after $step"
  same "$(grew 1 "$base" "$now")" no "retain 1 repaints from memory after $step"
  same "$(grew 2 "$base" "$now")" no "retain 2 repaints from memory after $step"
  for r in 0 1 2; do same_pixels $r "after $step"; done
  base=$(events)
}

# Covered by another window across all three, then uncovered.
send "c = OBJ_NEW('KWOgrWindow', DIMENSIONS=[620, 80], LOCATION=[0, 60], TITLE='cover') & c->Draw, OBJ_NEW('KWOgrView', COLOR=[255, 255, 255])" \
  "print, 'covered'"
await '^covered$'
xdotool search --sync --name '^cover$' >/dev/null
sleep 0.3
send "obj_destroy, c & print, 'uncovered'"
await '^uncovered$'
check_step "being covered"

for r in 0 1 2; do xdotool windowunmap --sync "${wids[$r]}"; xdotool windowmap --sync "${wids[$r]}"; done
check_step "being unmapped"

# A new size: every window draws again (ONRESIZE), then shows its new frame.
for r in 0 1 2; do xdotool windowsize --sync "${wids[$r]}" 140 100; done
# The session learns the sizes from the server some time later.
for r in 0 1 2; do
  asks "widget_process_events & w$r->GetProperty, DIMENSIONS=d & print, 'size$r ', strjoin(strtrim(fix(d), 2), ' ')" \
    "^size$r 140 100\$"
done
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
