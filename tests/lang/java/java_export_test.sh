#!/usr/bin/env bash
# The Java export bridge from a Java program: an object of the language in
# this process and in a worker process, driven through com.kwo.javakwo. A
# call that fails or is aborted inside a method leaves the session at its
# main level, so the object and the variables stay usable. The driver is
# built here.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$(dirname "$(readlink -f "$KWO")")/.." && pwd)
lib="$build/lib"
jar="$lib/javakwob.jar"
[ -f "$lib/libjavakwob.so" ] || { echo "no libjavakwob.so in $lib"; exit 1; }
[ -f "$jar" ] || { echo "no $jar"; exit 1; }
mkdir -p "$work/classes"
javac -nowarn -cp "$jar" -d "$work/classes" "$here"/fixtures/export/kwotest/*.java || { echo "javac failed"; exit 1; }
asan=$(ldd "$lib/libjavakwob.so" 2>/dev/null | awk '/libasan/ {print $3; exit}')
if [ -n "$asan" ]; then
  # The sanitizer runtime and the C++ runtime come first (the java launcher
  # is no C++ program); HotSpot handles SIGSEGV itself.
  cxx=$(ldd "$lib/libjavakwob.so" | awk '/libstdc\+\+/ {print $3; exit}')
  export LD_PRELOAD="$asan${cxx:+:$cxx}"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
fi
unset KWO_BRIDGE_DEBUG
cd "$work"
for mode in inproc outproc; do
  out=$(KWO_PATH="$here/fixtures/export:<KWO_DEFAULT>" timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) \
    java -Djava.awt.headless=true -Djava.library.path="$lib" -cp "$jar:$work/classes" kwotest.ExportAfterFailure $mode 2>&1)
  rc=$?
  [ $rc -eq 0 ] || { fail "$mode: exit status $rc"; echo "$out"; }
  reject "$mode: failed checks" '^FAIL' "$out"
  same "$(grep -c '^ok ' <<<"$out")" 12 "$mode: checks run"
done
finish
