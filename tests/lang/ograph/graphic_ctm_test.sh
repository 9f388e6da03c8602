#!/usr/bin/env bash
# GETCTM of nested models and a graphic after ROTATE, SCALE, TRANSLATE (with
# and without PREMULTIPLY) and TRANSFORM, with and without TOP, and the
# model's GETXYZRANGE, against matrices composed in NumPy from SciPy
# rotations.
. "$(dirname "$0")/../lib/testlib.sh"
check="$(cd "$(dirname "$0")" && pwd)/graphic_ctm_check.py"
cd "$work"

/usr/bin/python3 "$check" make ctm.pro "$work/ctm.txt" || fail "script not made"
out=$(printf '.run %s\nexit\n' "$work/ctm.pro" | timeout 60 "$KWO" -quiet 2>&1)
# SCALE by 0 is refused with a printed message; nothing else may fail.
reject "session: no error" "^% (Execution|Attempt|Variable)" "$out"
[ -s ctm.txt ] || fail "no matrices written: $out"
if ! res=$(/usr/bin/python3 "$check" check ctm.txt); then fail "transforms differ:"$'\n'"$res"; fi
echo "$res"
finish
