#!/usr/bin/env bash
# The X server goes away under a KWOgrWindow that the GL plug-in draws over
# GLX (the plug-in has a connection of its own): killed outright, or asked
# to stop. The session goes on without a display: the window's draws fail
# with a message instead of ending the process, the objects stay valid, a
# buffer still draws, and EXIT ends it with its usual status.
# SIGTERM closes the connections in order; the client sees the same end.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
command -v glxinfo >/dev/null || { echo "note: glxinfo missing: GLX window test skipped"; finish; }
export KWO_PATH="$here/lib:<KWO_DEFAULT>"

# signal  when: between draws, or while a loop of draws runs
cases=(
  "KILL between"
  "KILL during"
  "TERM between"
)
for entry in "${cases[@]}"; do
  read -r sig when <<<"$entry"
  c="$sig-$when"
  rm -f "$work/in" "$work/out"
  start_xvfb || finish
  glxinfo -B >/dev/null 2>&1 || { echo "note: the X server has no GLX: skipped"; finish; }
  kwo_session
  send "v = glw_scene()" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[160, 120], TITLE='glloss') & w->Draw, v" \
    "w->GetProperty, GET_VER_STR=s & print, 'device ', s"
  await '^device ' || finish
  expect "$c: the GL plug-in draws" '^device \[Window OpenGL Device\]' "$(cat "$work/out")"
  grep -q 'libGLX_mesa' "/proc/$kwo/maps" || fail "$c: the plug-in draws through GLX"
  if [ "$when" == during ]; then
    # The loop ends at the first draw that fails.
    send "print, 'drawing' & t0 = systime(1) & while systime(1) - t0 lt 20 do w->Draw, v"
    await '^drawing$' || finish
  fi
  kill -"$sig" "$xvfb"
  wait "$xvfb" 2>/dev/null
  # Draws for a few seconds, each a statement of its own: the first ones
  # may still meet the connection breaking.
  send "t0 = systime(1) & n = 0L" \
    "while systime(1) - t0 lt 3 do begin & w->Draw, v & n = n + 1 & endwhile" \
    "w->Draw, v" "w->Draw, v" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[160, 120]) & b->Draw, v & b->GetProperty, IMAGE_DATA=ib" \
    "print, '$c after ', strtrim(fix(obj_valid(w)), 2), ' ', strtrim(fix(obj_valid(v)), 2), ' ', strtrim(fix(max(ib) gt 0), 2), ' ', strtrim(6 * 7, 2)"
  await "^$c after 1 1 1 42\$"
  send "obj_destroy, [w, b] & print, '$c destroyed'"
  await "^$c destroyed\$"
  send "exit"
  session_wait
  # Statements failed (the draws), so EXIT answers 1 as after any error;
  # a crash or a hang answers otherwise.
  st=$?
  same "$st" "1" "$c: the session ends with its usual status"
  [ "$st" == 1 ] || cat "$work/out"
  out=$(cat "$work/out")
  reject "$c: no crash" 'Segmentation|Aborted|core dumped|Fatal IO|X connection to' "$out"
  expect "$c: a draw without the display says so" '^% KWOGRSRCDEST::DRAW: Unable to acquire device context\.$' "$out"
  same "$(grep -c 'display connection was lost' <<<"$out")" "1" "$c: the loss is told once"
  stop_xvfb
  trap 'rm -rf "$work"' EXIT
done
finish
