#!/usr/bin/env bash
# An interrupt (SIGINT) stops a long CONTOUR: the call ends with the paths
# traced so far, the session takes the next statement, and the next CONTOUR
# runs whole. A LEVELS keyword without a finite value is reported and the
# call goes on without contours.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
mkfifo in
"$KWO" -quiet <in >out 2>&1 &
pid=$!
( sleep $((100 * KWO_TEST_TIME_SCALE)); kill -KILL "$pid" 2>/dev/null ) &
watchdog=$!
exec 3>in
printf '%s\n' "set_plot, 'z'" "z = randomu(1, 1500, 1500)" "print, 'ready'" >&3
for _ in $(seq $((50 * KWO_TEST_TIME_SCALE))); do grep -q '^ready' out && break; sleep 0.2; done
printf '%s\n' "print, 'running' & t = systime(1) & contour, z, nlevels = 40, path_info = info, closed = 0" >&3
# The signal once the call has begun, again until the stop shows (one that
# lands while the line is still being read is dropped).
for _ in $(seq $((100 * KWO_TEST_TIME_SCALE))); do grep -q '^running' out && break; sleep 0.1; done
sleep 0.5
for n in $(seq $((200 * KWO_TEST_TIME_SCALE))); do
  grep -q '^% Interrupted at:' out && break
  [ $((n % 10)) -eq 1 ] && kill -INT "$pid"
  sleep 0.05
done
printf '%s\n' "print, 'first', systime(1) - t lt 4 * $KWO_TEST_TIME_SCALE, n_elements(info) gt 0" \
  "contour, [[0., 0], [0, 1]], levels = [0.5], closed = 0, /path_data_coords, path_info = i2, path_xy = xy" \
  "print, 'after', i2.n, xy, format = '(A,I3,4F5.1)'" \
  "contour, [[0., 0], [0, 1]], levels = [!values.f_nan], path_info = i3" \
  "print, 'undefined', n_elements(i3)" \
  "contour, [[0., 0], [0, 1]], levels = [0.5], path_info = i3, /spline" \
  "exit" >&3
exec 3>&-
wait "$pid"
kill "$watchdog" 2>/dev/null
out=$(cat out)
expect "the call is interrupted" "^% Interrupted at:" "$out"
expect "it ends early with the paths traced so far" "^first +1 +1$" "$out"
expect "the next CONTOUR runs whole" "^after  2  1.0  0.5  0.5  1.0$" "$out"
expect "LEVELS without a finite value" "^% CONTOUR: Invalid value specified for keyword LEVELS: No finite elements\.$" "$out"
expect "and no paths" "^undefined +0$" "$out"
expect "SPLINE is only reported" "^% CONTOUR: Spline feature superseeded by MIN_CURVE_SURF library function\.$" "$out"
finish
