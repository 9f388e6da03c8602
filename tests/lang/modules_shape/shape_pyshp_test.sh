#!/usr/bin/env bash
# KWOFFSHAPE against pyshp: files of every shape type (parts, Z, M,
# multipatch) and a 10 001-entity file, read with GETENTITY(/ALL,
# /ATTRIBUTES) and GETPROPERTY's boxes and counts, give what pyshp reads, on
# one thread, on reader threads (every file registered with a threshold of
# 0) and with the defaults; files copied through ADDATTRIBUTE and PUTENTITY
# read the same in pyshp as their originals (shapelib writes no measures
# for multipatches: those of the copied multipatch are not compared).
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py=$here/fixtures/shapes.py
/usr/bin/python3 "$py" make "$work/sf" || { echo "FAIL: fixtures not made"; exit 1; }
mapfile -t files <"$work/sf/files"
run() {  # run ENV... -- STATEMENTS: a session with the fixtures' routines
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  printf '%s\n' "!quiet = 1" "$@" | env "${envs[@]}" KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1
}
for f in "${files[@]}"; do /usr/bin/python3 "$py" dump "$work/sf/$f" >"$work/sf/$f.want"; done

settings=("KWO_SHAPE_NUM_THREADS=1" "KWO_SHAPE_NUM_THREADS=8 KWO_SHAPE_ENTITY_THRESHOLD=0" "KWO_SHAPE_NUM_THREADS=4")
for s in "${settings[@]}"; do
  stmts=()
  for f in "${files[@]}"; do stmts+=("shape_dump, '$work/sf/$f', '$work/sf/$f.got'"); done
  # shellcheck disable=SC2086
  same "$(run $s -- "${stmts[@]}")" "" "session ($s)"
  for f in "${files[@]}"; do
    cmp -s "$work/sf/$f.want" "$work/sf/$f.got" || fail "$f read differs from pyshp ($s): $(diff "$work/sf/$f.want" "$work/sf/$f.got" | head -c 400)"
  done
done

stmts=()
for f in "${files[@]}"; do stmts+=("shape_copy, '$work/sf/$f', '$work/sf/copy_$f'"); done
same "$(run KWO_SHAPE_NUM_THREADS=2 -- "${stmts[@]}")" "" "copy session"
for f in "${files[@]}"; do
  /usr/bin/python3 "$py" dump "$work/sf/copy_$f" >"$work/sf/copy_$f.got" 2>&1
  if [ "$f" = t31 ]; then
    for x in "$work/sf/$f.want" "$work/sf/copy_$f.got"; do sed -i 's/ M .* B / M - B /' "$x"; done
  fi
  cmp -s "$work/sf/$f.want" "$work/sf/copy_$f.got" || fail "copy of $f differs in pyshp: $(diff "$work/sf/$f.want" "$work/sf/copy_$f.got" | head -c 400)"
done
finish
