# An X server of the test's own for tests of windows on the screen; source it
# after testlib.sh. start_xvfb starts Xvfb on a free display (never the
# user's), exports DISPLAY and stops the server at exit. Without Xvfb it
# answers 1 with a note; a server that does not start is a failure.
start_xvfb() {
  command -v Xvfb >/dev/null || { echo "note: Xvfb missing"; return 1; }
  unset WAYLAND_DISPLAY
  exec 8>"$work/displayfd"
  Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  exec 8>&-
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  # Bounded only against a server that never comes up.
  for _ in $(seq 600); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
  [ -s "$work/displayfd" ] || { fail "Xvfb did not start: $(head -c 300 "$work/xvfb.log")"; return 1; }
  export DISPLAY=:$(head -n1 "$work/displayfd")
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
}
