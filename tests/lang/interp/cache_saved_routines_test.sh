#!/usr/bin/env bash
# Compiled routines saved with /ROUTINES before their first run and after it
# hold the same: byte-equal files, and in a fresh session without the sources
# the routines restored from either file print what the source-compiled
# ones printed, in the pre-decoded and in the stored form of the code. A
# FOREACH over an expression keeps the collection in a hidden variable that
# its first run adds to the routine, so a file with such a routine differs;
# it still restores to the same behaviour.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
mkdir -p "$work/src" "$work/run"
cd "$work/src"
cat >sv_demo.pro <<'EOF'
function sv_sq, x
  return, x * x
end
function sv_pt::init, x
  self.x = x
  return, 1
end
function sv_pt::norm2
  return, self.x ^ 2 + self.y ^ 2
end
pro sv_pt__define
  s = {sv_pt, x: 0L, y: 0L}
end
pro sv_demo, n, scale=scale
  common sv_blk, calls
  if n_elements(calls) eq 0 then calls = 0
  calls++
  t = 0L
  for i = 1, n do t += sv_sq(i)
  for i = 10, 0, -5 do t += i
  k = 0
  while k lt n do k++
  case n of
    1: w = 'one'
    else: w = 'many'
  endcase
  o = obj_new('sv_pt', n)
  s = {sv_pt}
  s.y = 2
  if keyword_set(scale) then t *= scale
  print, 'demo', n, t, k, ' ', w, o->norm2(), s.y, calls
  obj_destroy, o
  if n gt 1 then sv_demo, n - 1, scale=scale
end
pro sv_each
  t = 0
  foreach v, [1, 2, 3], j do t += v * j
  a = list(4, 5)
  foreach v, a do t += v
  print, 'each', t
end
EOF
plain="'sv_sq', 'sv_pt::init', 'sv_pt::norm2', 'sv_pt__define', 'sv_demo'"
first_run="sv_demo, 3, scale=2 & sv_demo, 1 & sv_each"
# Both saves share one statement line, so that they normally carry the same
# time stamp (the routine bodies are keyed from it); a pair written across a
# second boundary is written again.
for try in 1 2 3 4 5; do
  src_out=$(session ".compile $work/src/sv_demo.pro" \
    "save, $plain, /routines, filename='b.sav' & save, /routines, filename='ball.sav' & $first_run & save, $plain, /routines, filename='a.sav' & save, /routines, filename='aall.sav'")
  [ "$(strings b.sav | head -n 1)" == "$(strings a.sav | head -n 1)" ] && break
done
expect "the routines ran" "^demo +3 +58 +3 many +9 +2 +1$" "$src_out"
expect "FOREACH ran" "^each +17$" "$src_out"
cmp -s b.sav a.sav || fail "routines saved before and after their first run differ: $(cmp -l b.sav a.sav | wc -l) bytes"

want=$(grep -E '^(demo|each)' <<<"$src_out")
[ -n "$want" ] || fail "no output of the source-compiled run"
cd "$work/run"
for f in b.sav a.sav ball.sav aall.sav; do
  case $f in *all.sav) extra=" & sv_each" ;; *) extra="" ;; esac
  for stored in "" 1; do
    got=$(KWO_INTERP_STORED_FORM=$stored KWO_PATH="$work/run" session "restore, '$work/src/$f'" "sv_demo, 3, scale=2 & sv_demo, 1$extra")
    reject "$f restored${stored:+ (stored form)}: no error" "^% " "$got"
    same "$(grep -E '^(demo|each)' <<<"$got")" "$(grep -E "^(demo${extra:+|each})" <<<"$want")" "$f restored${stored:+ (stored form)}"
  done
done
finish
