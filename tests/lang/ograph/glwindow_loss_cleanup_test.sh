#!/usr/bin/env bash
# A KWOgrWindow destroyed after its display went away: the device data of
# the scene it drew (three axes with titles and their tick labels, a text)
# is let go quietly, at most one line is printed, and the session goes on.
# Both devices, and the scene destroyed before the window as well.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
command -v glxinfo >/dev/null || { echo "note: glxinfo missing: display loss test skipped"; finish; }

scene="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-0.5, -0.5, 2, 2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & for i = 0, 2 do m->Add, OBJ_NEW('KWOgrAxis', i, RANGE=[0, 1], TITLE=OBJ_NEW('KWOgrText', 'T')) & m->Add, OBJ_NEW('KWOgrText', 'Hello', LOCATIONS=[0.2, 0.8])"
# renderer|what goes first
cases=(
  "0|window"
  "0|scene"
  "1|window"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r ren first <<<"$entry"
  c="renderer $ren, $first first"
  rm -f "$work/in" "$work/out"
  start_xvfb || finish
  kwo_session
  send "$scene" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120], GRAPHICS_TREE=v, RENDERER=$ren) & w->Draw & print, 'drawn'"
  await '^drawn$' || finish
  kill -KILL "$xvfb"
  wait "$xvfb" 2>/dev/null
  if [ "$first" == scene ]; then
    send "obj_destroy, v & print, 'scene gone'"
    await '^scene gone$'
  fi
  send "print, 'before'" "obj_destroy, w & print, 'after ', obj_valid(w), obj_valid(v), 6 * 7" "exit"
  session_wait
  out=$(cat "$work/out")
  expect "$c: the session goes on" '^after +0 +0 +42$' "$out"
  n=$(sed -n '/^before$/,$p' <<<"$out" | grep -c 'Unable to acquire device context')
  [ "$n" -le 1 ] || fail "$c: $n lines while the window was destroyed"
  reject "$c: no crash" 'Segmentation|Aborted|core dumped|runtime error|AddressSanitizer' "$out"
  stop_xvfb
  trap 'rm -rf "$work"' EXIT
done
finish
