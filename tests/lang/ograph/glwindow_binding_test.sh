#!/usr/bin/env bash
# Binding the WINDOW device: an installation without gl_render.so beside the
# core library, and a plug-in that finds no GL library (a test switch), have
# no WINDOW device and say nothing; a plug-in file that will not load, or
# whose GL is there but starts no display, says the device did not start. In every case windows draw through
# MESA, the same picture as a buffer. The preference KWO_GR_WIN_RENDERER=1
# makes windows MESA with the plug-in present.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
lib=$(dirname "$(readlink -f "$(dirname "$KWO")/../lib/libkwo.so")")
[ -f "$lib/libkwo.so" ] || { fail "no libkwo.so beside $KWO"; finish; }
# The plug-in exports its two entry points only, and links no GL library
# (GL, GLX and EGL are opened at run time).
if command -v nm >/dev/null && command -v readelf >/dev/null && [ -f "$lib/gl_render.so" ]; then
  same "$(nm -D --defined-only "$lib/gl_render.so" | awk '$2 != "A" {print $3}' | sort | tr '\n' ' ')" \
    "KWO_WGLCreateGLContext KWO_WGL_Init " "plug-in exports"
  needed=$(readelf -d "$lib/gl_render.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  expect "plug-in links libkwo" "^libkwo\.so$" "$needed"
  reject "plug-in links no GL library" "^lib(GL|EGL|GLX|OpenGL|OSMesa)" "$needed"
fi
# The core library alone in a directory of its own: dladdr then finds no
# plug-in beside it.
mkdir -p inst/lib
cp "$lib/libkwo.so" inst/lib/

probe=(
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[80, 60]) & v = OBJ_NEW('KWOgrView', COLOR=[0, 0, 90]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
  "m->Add, OBJ_NEW('KWOgrPolygon', [-0.5, 0.5, 0], [-0.5, -0.5, 0.5], COLOR=[255, 200, 0])"
  "w->Draw, v & w->GetProperty, IMAGE_DATA=iw, RENDERER=r, GET_VER_STR=s"
  "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[80, 60]) & b->Draw, v & b->GetProperty, IMAGE_DATA=ib"
  "print, 'probe ', strtrim(r, 2), ' ', s, ' ', strtrim(fix(array_equal(iw, ib)), 2)")
run() { printf '%s\n' "${probe[@]}" | env -u DISPLAY -u WAYLAND_DISPLAY "$@" timeout 60 "$KWO" -quiet 2>&1; }
mesa='^probe 1 \[Window Mesa Device\]\[1\.0\]\[Orvane, Inc\.\]\[\] 1$'

out=$(run LD_LIBRARY_PATH="$work/inst/lib")
expect "no plug-in installed: MESA" "$mesa" "$out"
reject "no plug-in installed: silent" "^% " "$out"

# A plug-in file that is not a library: reported, and MESA.
mkdir -p broken/lib
cp "$lib/libkwo.so" broken/lib/
echo "not a library" >broken/lib/gl_render.so
out=$(run LD_LIBRARY_PATH="$work/broken/lib")
expect "unloadable plug-in: MESA" "$mesa" "$out"
expect "unloadable plug-in: reported" "^% KWOGRWINDOW::INIT: Error initializing graphics device WINDOW\.$" "$out"

out=$(run KWO_GL_TEST_FAULT=nolib)
expect "no GL library: MESA" "$mesa" "$out"
reject "no GL library: silent" "^% " "$out"

out=$(run KWO_GL_TEST_FAULT=nostart)
expect "GL does not start: MESA" "$mesa" "$out"
expect "GL does not start: reported" "^% KWOGRWINDOW::INIT: Error initializing graphics device WINDOW\.$" "$out"
same "$(grep -c '^% ' <<<"$out")" 1 "GL does not start: one message"

# No configuration for the window: the pixel-format step says so and the
# draw stops with the device-context message (no context is made).
out=$(printf '%s\n' "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[80, 60]) & w->GetProperty, RENDERER=r & print, 'renderer ', r" \
  "w->Draw, OBJ_NEW('KWOgrView')" "print, 'after'" |
  env -u DISPLAY -u WAYLAND_DISPLAY KWO_GL_TEST_FAULT=noconfig timeout 60 "$KWO" -quiet 2>&1)
expect "no configuration: still WINDOW" "^renderer +0$" "$out"
expect "no configuration: pixel format" "^% .*Internal error: Unable to choose pixel format\.$" "$out"
expect "no configuration: device context" "^% KWOGRSRCDEST::DRAW: Unable to acquire device context\.$" "$out"
expect "no configuration: session goes on" "^after$" "$out"

out=$(run)
expect "with the plug-in: WINDOW" '^probe 0 \[Window OpenGL Device\]\[1\.0\]\[Orvane, Inc\.\]\[\] 1$' "$out"
reject "with the plug-in: silent" "^% " "$out"

out=$(printf '%s\n' "pref_set, 'KWO_GR_WIN_RENDERER', 1, /COMMIT" "${probe[@]}" |
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$KWO" -quiet 2>&1)
expect "preference: MESA" "$mesa" "$out"
finish
