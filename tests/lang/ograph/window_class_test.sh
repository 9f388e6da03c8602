#!/usr/bin/env bash
# Runs lib/window_class.pro (KWOgrWindow), lib/toolwin_class.pro and
# lib/toolwin_manager.pro (KWOitWindow, with stand-ins of the tool library)
# with no display: their assertions must pass, and the only messages are the
# start-up notices of the devices not built in; then the tool window's
# printed refusals.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
for pro in window_class toolwin_class toolwin_manager; do
  out=$(cd "$here" && printf '!quiet = 1\n.run lib/%s.pro\nkwo_test_summary\nexit\n' "$pro" |
    env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
  rc=$?
  same "$rc" 0 "$pro: exit status"
  expect "$pro: summary" "^KWO-TEST-SUMMARY +[1-9][0-9]* +0$" "$out"
  reject "$pro: failed assertions" "KWO-TEST-FAIL" "$out"
  reject "$pro: MESA starts" "Error initializing graphics device MESA" "$out"
  others=$(grep -a '^% ' <<<"$out" | grep -v -e '^% [A-Z:_]*: Error initializing graphics device [A-Z]*\.$' \
    -e '^% Compiled module: ')
  same "$others" "" "$pro: no other messages"
done

# An object with none of the observer methods is refused, the others taken.
out=$(cd "$here" && printf '%s\n' "w = OBJ_NEW('KWOitWindow', DIMENSIONS=[10, 10]) & t = OBJ_NEW('timer_only')" \
  "w->AddWindowEventObserver, [OBJ_NEW('KWOgrModel'), t] & w->OnTimer & print, 'ticks', t->count()" "exit" |
  env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
expect "refused observer" "does not support the proper interface to be a Mouse/Keyboard or Timer" "$(tr -s ' \n' ' ' <<<"$out")"
expect "the next element still taken" "^ticks +1$" "$out"
# A manipulator manager of another class is refused.
out=$(cd "$here" && printf '%s\n' "w = OBJ_NEW('KWOitWindow', DIMENSIONS=[10, 10]) & w->SetManipulatorManager, OBJ_NEW('KWOgrModel')" \
  "print, 'after'" "exit" |
  env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$here/../lib:$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
expect "manager refused" "should be of class type KWOitManipulatorManager" "$(tr -s ' \n' ' ' <<<"$out")"
expect "session goes on" "^after$" "$out"
finish
