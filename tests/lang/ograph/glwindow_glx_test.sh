#!/usr/bin/env bash
# KWOgrWindow on an X server (Xvfb of the test's own, with GLX and Mesa's
# llvmpipe) draws through the GL plug-in over GLX: the picture equals the
# same scene in a buffer and on MESA, the window's pixels read from the
# server equal IMAGE_DATA (also after being covered and after a resize),
# and GETDEVICEINFO answers what glxinfo reads from the same display,
# VSYNC_CONTROL as its GLX extension list says.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool xwd glxinfo; do
  command -v $tool >/dev/null || { echo "note: $tool missing: GLX window tests skipped"; finish; }
done
start_xvfb || finish
x_tools || finish
glxinfo -B >"$work/glxinfo.txt" 2>&1 || { echo "note: the X server has no GLX: skipped"; finish; }

export KWO_PATH="$here/lib:<KWO_DEFAULT>"
kwo_session
dump() { og_dump w "$1"; }
send "v = glw_scene()" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[240, 160], LOCATION=[30, 30], TITLE='glscene') & w->Draw, v" \
  "w->GetProperty, IMAGE_DATA=iw, GET_VER_STR=s & print, 'device ', s" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[240, 160]) & b->Draw, v & b->GetProperty, IMAGE_DATA=ib" \
  "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[240, 160], RENDERER=1, LOCATION=[400, 30], TITLE='mesa') & m->Draw, v & m->GetProperty, IMAGE_DATA=im" \
  "print, 'same ', strtrim(fix(array_equal(iw, ib)), 2), ' ', strtrim(fix(array_equal(iw, im)), 2)"
await '^same '
expect "the GL plug-in draws" '^device \[Window OpenGL Device\]' "$(cat "$work/out")"
expect "same picture as a buffer and MESA" '^same 1 1$' "$(cat "$work/out")"
grep -q 'libGLX_mesa' "/proc/$kwo/maps" || fail "the plug-in draws through GLX (libGLX_mesa is not loaded)"
grep -q 'libEGL_mesa' "/proc/$kwo/maps" && fail "EGL is not used on an X display"

wid=$(xdotool search --sync --name '^glscene$' | head -n1)
[ -n "$wid" ] || { fail "no window titled glscene"; cat "$work/out"; finish; }
dump first.raw
x_same "window pixels equal IMAGE_DATA" "$wid" "$work/first.raw" 240 160
send "c = OBJ_NEW('KWOgrWindow', DIMENSIONS=[120, 90], LOCATION=[60, 60], TITLE='cover') & c->Draw, OBJ_NEW('KWOgrView', COLOR=[255, 255, 255])" \
  "obj_destroy, c" "print, 'uncovered'"
await '^uncovered$'
sleep 0.5
send "print, 'tick'"
await '^tick$'
x_same "repainted after being covered" "$wid" "$work/first.raw" 240 160
xdotool windowsize --sync "$wid" 200 150
asks "w->GetProperty, DIMENSIONS=d & print, 'size', fix(d)" '^size +200 +150$'
send "v = glw_scene(/NO_SURFACE) & w->Draw, v & b2 = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200, 150]) & b2->Draw, v" \
  "w->GetProperty, IMAGE_DATA=iw & b2->GetProperty, IMAGE_DATA=ib & print, 'resized ', strtrim(fix(array_equal(iw, ib)), 2)"
await '^resized '
expect "resized picture" '^resized 1$' "$(cat "$work/out")"
dump second.raw
x_same "window pixels after a resize" "$wid" "$work/second.raw" 200 150

send "w->GetDeviceInfo, NAME=n, VERSION=r, VENDOR=d, SHADING_LANGUAGE_VERSION=sl, MAX_VIEWPORT_DIMENSIONS=vp, VSYNC_CONTROL=vs" \
  "print, 'name=', n & print, 'version=', r & print, 'vendor=', d & print, 'glsl=', sl & print, 'viewport=', strjoin(strtrim(vp, 2), ',') & print, 'vsync=', strtrim(vs, 2)" \
  "w->SetProperty, VSYNC=1 & w->Draw, v & print, 'vsync set'" \
  "obj_destroy, [w, b, b2, m] & print, 'done'"
await '^done$'
out=$(cat "$work/out")
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
ref=$(cat "$work/glxinfo.txt")
pick() { sed -n "s/^$1: //p" <<<"$ref" | head -n1; }
same "$(sed -n 's/^name=//p' <<<"$out")" "$(pick 'OpenGL renderer string')" "NAME against glxinfo"
same "$(sed -n 's/^version=//p' <<<"$out")" "$(pick 'OpenGL version string')" "VERSION against glxinfo"
same "$(sed -n 's/^vendor=//p' <<<"$out")" "$(pick 'OpenGL vendor string')" "VENDOR against glxinfo"
same "$(sed -n 's/^glsl=//p' <<<"$out")" "$(pick 'OpenGL shading language version string')" "GLSL against glxinfo"
vp=$(glxinfo -l 2>/dev/null | sed -n 's/^ *GL_MAX_VIEWPORT_DIMS = //p' | head -n1 | tr -d ' ')
same "$(sed -n 's/^viewport=//p' <<<"$out")" "$vp" "MAX_VIEWPORT_DIMENSIONS against glxinfo"
# Swap control is what the display's usable GLX extensions name.
glx_ext=$(glxinfo 2>/dev/null | sed -n '/^GLX extensions:/,/^[^ ]/p' | grep -c -E 'GLX_(EXT|MESA)_swap_control')
same "$(sed -n 's/^vsync=//p' <<<"$out")" "$((glx_ext > 0 ? 1 : 0))" "VSYNC_CONTROL against the GLX extensions"
finish
