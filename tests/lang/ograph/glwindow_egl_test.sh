#!/usr/bin/env bash
# KWOgrWindow with no display draws through the WINDOW device: the GL
# plug-in over EGL, one off-screen surface per window. Its pictures equal
# the same scene in a buffer and on the MESA device (no multisampling off
# the screen); GETDEVICEINFO answers the GL strings and limits that glxinfo
# reads from the same driver; a window and a buffer drawn in turn keep
# their pictures right; a resized window draws at its new size with a new
# context (nothing of the frames before it stays).
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1
}

out=$(headless "v = glw_scene()" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[300, 200]) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw, RENDERER=r, GET_VER_STR=s" \
  "print, 'device ', s, r" \
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[300, 200]) & b->Draw, v & b->GetProperty, IMAGE_DATA=ib" \
  "m = OBJ_NEW('KWOgrWindow', DIMENSIONS=[300, 200], RENDERER=1) & m->Draw, v & m->GetProperty, IMAGE_DATA=im, GET_VER_STR=s" \
  "print, 'mesa ', s" \
  "print, 'buffer ', array_equal(iw, ib), ' mesa ', array_equal(iw, im)" \
  "print, 'painted ', total(iw[1, *, *] eq 255 and iw[0, *, *] eq 0) gt 100, total(iw[0, *, *] gt 20 and iw[2, *, *] lt 5) gt 1000" \
  "v = glw_scene(/NO_SURFACE) & w->SetProperty, DIMENSIONS=[150, 120] & w->Draw, v & w->GetProperty, IMAGE_DATA=iw" \
  "b2 = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[150, 120]) & b2->Draw, v & b2->GetProperty, IMAGE_DATA=ib" \
  "print, 'resized ' + strjoin(strtrim([size(iw, /DIMENSIONS), array_equal(iw, ib)], 2), ' ')" \
  "obj_destroy, [w, b, b2, m]")
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
expect "the GL plug-in draws" "^device \[Window OpenGL Device\]\[1\.0\]\[Orvane, Inc\.\]\[\] +0$" "$out"
expect "RENDERER=1 keeps MESA" "^mesa \[Window Mesa Device\]" "$out"
expect "same picture as a buffer and MESA" "^buffer +1 mesa +1$" "$out"
expect "the scene was drawn" "^painted +1 +1$" "$out"
expect "resized window" "^resized 3 150 120 1$" "$out"

# Drawing is refused inside a draw, so contexts alternate between frames:
# window, buffer, window again, each picture right.
out=$(headless "v = glw_scene(/NO_SURFACE)" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[120, 90]) & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[120, 90])" \
  "w->Draw, v & w->GetProperty, IMAGE_DATA=i1 & b->Draw, v & b->GetProperty, IMAGE_DATA=ib" \
  "w->Draw, v & w->GetProperty, IMAGE_DATA=i2 & b->Erase, COLOR=[7, 8, 9] & w->Draw, v & w->GetProperty, IMAGE_DATA=i3" \
  "b->GetProperty, IMAGE_DATA=ie" \
  "print, 'alternating ', array_equal(i1, ib), array_equal(i2, ib), array_equal(i3, ib), min(ie[0, *, *]) eq 7 and max(ie[0, *, *]) eq 7")
reject "alternating: no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
expect "alternating window and buffer" "^alternating +1 +1 +1 +1$" "$out"

# The device's answers, against glxinfo on the same driver (an X server of
# our own only for the reference), else against the installed Mesa.
out=$(headless "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[64, 48])" \
  "w->GetDeviceInfo, NAME=n, VERSION=r, VENDOR=d, SHADING_LANGUAGE_VERSION=sl, MAX_VIEWPORT_DIMENSIONS=vp, MAX_NUM_CLIP_PLANES=cp, MAX_VERTEX_ATTRIBUTES=va, MAX_TEXTURE_DIMENSIONS=tx, FRAMEBUFFER_OBJECT_EXTENSION=fbo, VSYNC_CONTROL=vs" \
  "print, 'name=', n & print, 'version=', r & print, 'vendor=', d & print, 'glsl=', sl" \
  "print, 'limits=', strjoin(strtrim([vp, cp, va, tx], 2), ',') & print, 'flags=', strtrim(fbo, 2), ',', strtrim(vs, 2)")
reject "device info: no error" "^% " "$out"
expect "framebuffer objects and swap control" "^flags=1,1$" "$out"
. "$here/../lib/xvfb.sh"
if command -v glxinfo >/dev/null && command -v Xvfb >/dev/null && start_xvfb; then
  ref=$(glxinfo -B 2>/dev/null) lim=$(glxinfo -l 2>/dev/null)
  pick() { sed -n "s/^$1: //p" <<<"$ref" | head -n1; }
  lim1() { sed -n "s/^ *$1 = //p" <<<"$lim" | head -n1; }
  same "$(sed -n 's/^name=//p' <<<"$out")" "$(pick 'OpenGL renderer string')" "NAME against glxinfo"
  same "$(sed -n 's/^version=//p' <<<"$out")" "$(pick 'OpenGL version string')" "VERSION against glxinfo"
  same "$(sed -n 's/^vendor=//p' <<<"$out")" "$(pick 'OpenGL vendor string')" "VENDOR against glxinfo"
  same "$(sed -n 's/^glsl=//p' <<<"$out")" "$(pick 'OpenGL shading language version string')" "GLSL against glxinfo"
  vp=$(lim1 GL_MAX_VIEWPORT_DIMS | tr -d ' ')
  want="$vp,$(lim1 GL_MAX_CLIP_PLANES),$(($(lim1 GL_MAX_VERTEX_ATTRIBS) - 1)),$(lim1 GL_MAX_TEXTURE_SIZE),$(lim1 GL_MAX_TEXTURE_SIZE)"
  same "$(sed -n 's/^limits=//p' <<<"$out")" "$want" "limits against glxinfo"
else
  mesa=$(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null | sed 's/[-+~].*//')
  expect "NAME" "^name=llvmpipe" "$out"
  expect "VERSION names the installed Mesa" "^version=.*Compatibility Profile.* Mesa ${mesa:-[0-9.]+}$" "$out"
fi
finish
