#!/usr/bin/env bash
# The Java bridge inside a Java program that runs a session through
# libkwo_ips.so: the bridge uses the program's virtual machine and class
# path. The host and the session server's Java classes are built here.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=$(cd "$(dirname "$(readlink -f "$KWO")")/.." && pwd)
lib="$build/lib"
jar="$build/resource/bridges/import/java/kwojavab.jar"
[ -f "$lib/libkwo_ips.so" ] || { echo "no libkwo_ips.so in $lib"; exit 1; }
[ -f "$jar" ] || { echo "no $jar"; exit 1; }
mkdir -p "$work/classes"
javac -nowarn -d "$work/classes" $(find "$top/tests/ips/java" "$here/host" -name '*.java') || { echo "javac failed"; exit 1; }
asan=$(ldd "$lib/libkwo_ips.so" 2>/dev/null | awk '/libasan/ {print $3; exit}')
if [ -n "$asan" ]; then
  export LD_PRELOAD="$asan"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
fi
cd "$work"
# A hosting program names the installation (its own executable lies elsewhere).
export KWO_DIR="$build"
out=$(timeout 120 java -cp "$work/classes:$jar" kwotest.JavaAttachHost "$lib" 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || fail "host exit status $rc"
reject "failures" '^FAIL' "$out"
finish
