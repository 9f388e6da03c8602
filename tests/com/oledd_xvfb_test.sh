#!/usr/bin/env bash
# The drop-target library on an X server of its own (Xvfb on a free display
# chosen with -displayfd, never the user's). Usage: HARNESS SOURCE LIBDIR
set -u
harness=$1 source=$2 libdir=$3
command -v Xvfb >/dev/null || { echo "note: Xvfb missing: drop test skipped"; exit 0; }
unset WAYLAND_DISPLAY
work=$(mktemp -d)
: >"$work/xauthority"
exec 8>"$work/displayfd"
Xvfb -displayfd 8 -screen 0 800x600x24 -nolisten tcp -noreset -auth "$work/xauthority" >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 8>&-
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 600); do [ -s "$work/displayfd" ] && break; sleep 0.1; done  # only against a server that never starts
[ -s "$work/displayfd" ] || { echo "FAIL: Xvfb did not start: $(head -c 300 "$work/xvfb.log")"; exit 1; }
export DISPLAY=:$(head -n1 "$work/displayfd") XAUTHORITY="$work/xauthority"
"$harness" "$libdir" "$source"
