#!/usr/bin/env bash
# The GL plug-in's immediate polygon draw on both back ends (EGL with no
# display, GLX under an Xvfb of the test's own): a per-vertex attribute
# colours a square through its program; a program combines two samplers
# through the coordinates of texture units 1 and 2 (units past the card's
# left out); an unlit polygon under a program gets its material and normals
# (the same from buffer objects and in immediate mode); generic polygons of
# 255, 256 and 300 vertices (the larger ones sent as fans), and graphics
# sharing one data object (one position buffer), equal MESA in both paths;
# hidden lines without polygon offset use the stencil and look the same. KWO_GL_TEST_REPORT shows which draws took buffer objects.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
export KWO_PATH="$here/lib:<KWO_DEFAULT>"
px() { echo "strjoin(strtrim(fix($1), 2), ' ')"; }
# Scenes the immediate path, the buffered path and MESA draw alike.
alike="fan255 fan256 fan300 shared"
lines=()
for c in attrib multitex material; do
  lines+=("print, 'case $c' & v_$c = glw_extras('$c') & a_$c = glw_extras_picture(v_$c, 0)")
done
for c in $alike; do
  lines+=("print, 'case $c' & v_$c = glw_extras('$c') & a_$c = glw_extras_picture(v_$c, 0)")
done
lines+=("print, 'attrib ', $(px "[a_attrib[0,2,20] lt 20, a_attrib[1,2,20] gt 235, a_attrib[0,37,20] gt 235, a_attrib[1,37,20] lt 20]")"
  "print, 'multitex ', $(px "[a_multitex[0:1,10,10], a_multitex[0:1,30,10], a_multitex[0:1,10,30], a_multitex[0:1,30,30]]")"
  "print, 'material ', $(px "a_material[*,20,20]")"
  "print, 'marker' & setenv, 'KWO_GL_TEST_NO_VBO=1'"
  "i = glw_extras_picture(v_material, 0) & print, 'material immediate ', $(px "array_equal(i, a_material)")")
for c in $alike; do
  lines+=("i = glw_extras_picture(v_$c, 0) & m = glw_extras_picture(v_$c, 1) & print, '$c ', $(px "[array_equal(i, a_$c), array_equal(m, a_$c), total(a_$c gt 0) gt 200]")")
done

# Hidden lines and points without polygon offset (a switch, as a GL 1.0
# context has none) take the stencil technique: the same picture as with
# the offset and as MESA.
for c in hidden hiddenpts; do
  lines+=("setenv, 'KWO_GL_TEST_NO_POLYGON_OFFSET=0' & v = glw_extras('$c') & a = glw_extras_picture(v, 0)"
    "m = glw_extras_picture(v, 1) & setenv, 'KWO_GL_TEST_NO_POLYGON_OFFSET=1' & print, 'case stencil $c'"
    "s = glw_extras_picture(v, 0) & print, 'stencil $c ', $(px "[array_equal(s, a), array_equal(s, m), total(s gt 0) gt 200]")")
done

check() {  # back-end label, session output
  local be=$1 out=$2 before
  reject "$be: no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
  expect "$be: the attribute shades the square from left to right" "^attrib 1 1 1 1$" "$out"
  expect "$be: units 1 and 2 sample ta and tb" "^multitex 0 0 255 0 0 255 255 255$" "$out"
  expect "$be: the unlit program reads the material and the normals" "^material 255 255 12[78]$" "$out"
  expect "$be: the same material in immediate mode" "^material immediate 1$" "$out"
  for c in $alike; do expect "$be: $c: immediate = buffers = MESA" "^$c 1 1 1$" "$out"; done
  before=$(sed '/^marker$/q' <<<"$out")
  # Which draws took buffer objects: the line follows the draw's case line.
  same "$(awk '/^case /{c=$2} /^GL buffered polygons$/{print c}' <<<"$before" | tr '\n' ' ')" \
    "material fan255 fan256 fan300 shared shared shared shared " "$be: attributes and extra units keep the immediate draw"
  reject "$be: the switch keeps buffer objects off" "^GL buffered" "$(sed '1,/^marker$/d' <<<"$out")"
  for c in hidden hiddenpts; do
    expect "$be: $c without polygon offset: stencil = offset = MESA" "^stencil $c 1 1 1$" "$out"
  done
  # Two polygons each, and never with the offset there.
  same "$(awk '/^case /{c=$0} /^GL stencil hidden lines$/{print c}' <<<"$out" | tr '\n' ' ')" \
    "case stencil hidden case stencil hidden case stencil hiddenpts case stencil hiddenpts " \
    "$be: the stencil technique only without polygon offset"
}

run() {  # env arguments
  printf '%s\n' "${lines[@]}" | env -u KWO_GL_TEST_NO_VBO "$@" KWO_GL_TEST_REPORT=1 timeout 120 "$KWO" -quiet 2>&1
}
check EGL "$(run -u DISPLAY -u WAYLAND_DISPLAY)"
start_xvfb && check GLX "$(run)"
finish
