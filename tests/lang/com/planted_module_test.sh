#!/usr/bin/env bash
# Bridge modules come from the installation only: a kwo_objbridge_mscom.so
# or kwo_objbridge_java.so planted in the working directory is never loaded
# (each would leave a mark file if it ran).
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/run"
cat >"$work/plant.c" <<'C'
#include <stdio.h>
int KWO_Load(void) {
  FILE *f = fopen(MARK, "w");
  if (f) fclose(f);
  return 0;
}
C
fails=0
for m in kwo_objbridge_mscom kwo_objbridge_java; do
  cc -shared -fPIC -DMARK="\"$work/$m.ran\"" -o "$work/run/$m.so" "$work/plant.c" || { echo "FAIL: cc"; exit 1; }
done
out=$(cd "$work/run" && printf "%s\n" \
  "o = obj_new('KWOCOMIDISPATCH\$PROGID\$X')" \
  "o = obj_new('KWOJAVAOBJECT\$JAVA.LANG.STRING', 'java.lang.String')" \
  "print, 'done'" "exit" | "$KWO" -quiet 2>&1)
for m in kwo_objbridge_mscom kwo_objbridge_java; do
  [ -e "$work/$m.ran" ] && { echo "FAIL: the planted $m.so ran"; fails=1; }
done
echo "$out" | grep -q 'COM is not available on this platform' || { echo "FAIL: the installed module did not answer:"; echo "$out"; fails=1; }
echo "$out" | grep -q '^done' || { echo "FAIL: the session did not go on:"; echo "$out"; fails=1; }
[ $fails -eq 0 ] && echo "PASS"
exit $fails
