#!/bin/sh
# The Java export bridge test program in a JVM, with a scratch home and
# working directory and the probe class on the session's path.
# Usage: jexport_test.sh <java> <test classes> <library directory> inproc|outproc|initfail|gui
# gui starts its own Xvfb on a free display (and needs xwininfo). In the
# sanitizer build the JVM must load the sanitizer runtime first, and HotSpot
# uses SIGSEGV itself; leaks are not checked inside the JVM.
java=$1 classes=$2 lib=$3 mode=$4
here=$(cd "$(dirname "$0")" && pwd)
H=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$H"
}
trap cleanup EXIT
asan=$(ldd "$lib/libjavakwob.so" 2>/dev/null | awk '/libasan/ {print $3; exit}')
if [ -n "$asan" ]; then
  # The C++ runtime with it, or the sanitizer cannot intercept the C++
  # exceptions that the bridge and the interpreter throw.
  cxx=$(ldd "$lib/libjavakwob.so" | awk '/libstdc\+\+/ {print $3; exit}')
  export LD_PRELOAD="$asan $cxx"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
fi
export HOME="$H" KWO_PATH="$here:<KWO_DEFAULT>"
# The locator falls back on KWO_BIN_DIR (which would also move the server program).
[ "$mode" = inproc ] && export KWO_BIN_DIR="$H/bin_dir"
unset KWO_BRIDGE_DEBUG
if [ "$mode" = gui ]; then
  if ! command -v Xvfb >/dev/null; then
    echo "note: Xvfb missing: the canvas test is skipped"
    exit 0
  fi
  unset WAYLAND_DISPLAY
  exec 8>"$H/displayfd"
  Xvfb -displayfd 8 -screen 0 640x480x24 -nolisten tcp -noreset >"$H/xvfb.log" 2>&1 &
  xvfb=$!
  exec 8>&-
  for _ in $(seq 600); do [ -s "$H/displayfd" ] && break; sleep 0.1; done  # only against a server that never starts
  [ -s "$H/displayfd" ] || { echo "Xvfb did not start"; cat "$H/xvfb.log"; exit 1; }
  export DISPLAY=:$(head -n1 "$H/displayfd")
fi
cd "$H" || exit 1
cp="$lib/javakwob.jar:$classes"
# Only the canvas test uses a display.
headless=-Djava.awt.headless=true
[ "$mode" = gui ] && headless=
if [ "$mode" = initfail ]; then
  # The jar's classes without the reflection helpers.
  mkdir "$H/classes" && (cd "$H/classes" && "$(dirname "$java")/jar" xf "$lib/javakwob.jar") && rm -r "$H/classes/com/orv" ||
    exit 1
  cp="$H/classes:$classes"
fi
timeout $((180 * ${KWO_TEST_TIME_SCALE:-1})) "$java" $headless -Djava.library.path="$lib" -cp "$cp" kwotest.JexportTest "$mode" "$lib/"
