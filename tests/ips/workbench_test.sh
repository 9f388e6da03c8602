#!/bin/sh
# The workbench test in a JVM, with a scratch home and working directory.
# Usage: workbench_test.sh <java> <class directory> <library directory>
# In the sanitizer build the JVM must load the sanitizer runtime first, and
# HotSpot uses SIGSEGV itself; leaks are not checked inside the JVM.
H=$(mktemp -d)
trap 'rm -rf "$H"' EXIT
asan=$(ldd "$3/libkwo_ips.so" 2>/dev/null | awk '/libasan/ {print $3; exit}')
if [ -n "$asan" ]; then
  export LD_PRELOAD="$asan"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
fi
cd "$H" && HOME="$H" timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) "$1" -cp "$2" kwotest.WorkbenchTest "$3"
