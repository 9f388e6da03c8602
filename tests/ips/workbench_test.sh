#!/bin/sh
# The workbench tests in a JVM, with a scratch home and working directory.
# Usage: workbench_test.sh <java> <class directory> <library directory>
# In the sanitizer build the JVM must load the sanitizer runtime first, and
# HotSpot uses SIGSEGV itself; leaks are not checked inside the JVM.
H=$(mktemp -d)
trap 'rm -rf "$H"' EXIT
asan=$(ldd "$3/libkwo_ips.so" 2>/dev/null | awk '/libasan/ {print $3; exit}')
if [ -n "$asan" ]; then
  # The C++ runtime with it, so that the sanitizer finds what it wraps for
  # exceptions (the session's errors are thrown).
  cxx=$(ldd "$3/libkwo_ips.so" 2>/dev/null | awk '/libstdc\+\+/ {print $3; exit}')
  export LD_PRELOAD="$asan${cxx:+ $cxx}"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
fi
cd "$H" || exit 1
# Time limits guard against hangs only: they stretch with the build.
limit=$((120 * ${KWO_TEST_TIME_SCALE:-1}))
status=0
HOME="$H" timeout -k 10 $limit "$1" -cp "$2" kwotest.WorkbenchTest "$3" || status=1
for mode in local proxy; do
  mkdir -p "$H/$mode" && cd "$H/$mode" || exit 1
  HOME="$H/$mode" timeout -k 10 $limit "$1" -cp "$2" kwotest.WorkbenchReadTest "$3" $mode || status=1
done
exit $status
