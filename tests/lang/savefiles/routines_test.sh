#!/usr/bin/env bash
# Compiled routines saved with /ROUTINES and restored in a fresh process
# (plain and compressed): procedures, functions and class methods with
# loops (elements incremented, tags taken by number, system variables
# subscripted and EXECUTE run in them), FOREACH, SWITCH, CASE, keywords and
# _EXTRA, COMMON, structure literals, system variables, string and complex
# constants and a call to a routine compiled only later print what the
# source-compiled run printed.
# Then: a save file on the path restored on first call, and the runtime
# start running a saved program.
. "$(dirname "$0")/../lib/testlib.sh"
mkdir -p "$work/src" "$work/run" "$work/path"
cd "$work/src"
cat > rtdemo.pro <<'EOF'
function rtsq, x
  return, x * x
end
pro rtshape__define
  void = {rtshape, side: 0.0, label: ''}
end
function rtshape::init, side
  self.side = side
  self.label = 'square'
  return, 1
end
function rtshape::area
  return, self.side ^ 2
end
function rtshape::name, upper=upper
  return, keyword_set(upper) ? strupcase(self.label) : self.label
end
pro rtdemo, n, scale=scale, _extra=ex
  common rtblk, counter
  if n_elements(counter) eq 0 then counter = 0
  counter++
  total = 0L
  for i = 0, n - 1 do total += i
  for i = 10, 0, -5 do total += i
  foreach v, [3, 4, 5], k do total += v * k
  k = 0
  while k lt 3 do k++
  repeat k-- until k le 1
  case n of
    1: s = 'one'
    else: s = 'many'
  endcase
  switch n of
    2: s += '!'
    3: begin
      s += '#'
      break
    end
    else: s += '?'
  endswitch
  st = {x: 1, y: 'two', z: [1.5, 2.5]}
  st.x = 7
  named = {rtpair, a: 1L, b: 'b'}
  z = complex(1, 2) * 3i + dcomplex(0, 1)
  if keyword_set(scale) then total *= scale
  a = indgen(5)
  a[1:2] = -1
  for i = 0, 3 do a[i]++
  for i = 0, 1 do a[i, 0]--
  pr = {p: 1L, q: 2L}
  for i = 0, 1 do total += pr.(i)
  for i = 0, 1 do ok = execute('total += 100', 1)
  for i = 0, 1 do total += n_elements(!values[[0, 0, 0]])
  print, total, s, st, named.b, z, a, k
  print, !pi, !rtsys, rtsq(4), counter, n_elements(ex) gt 0 ? tag_names(ex) : 'none'
  rtlater, 'called later'
  o = obj_new('rtshape', 3.0)
  print, o->area(), o.name(upper=1)
  obj_destroy, o
end
EOF
cat > "$work/path/rtlater.pro" <<'EOF'
pro rtlater, text
  print, 'later: ', text
end
EOF
run=(
  "defsysv, '!rtsys', 'sysval'"
  "rtdemo, 3, scale=2, extra_kw=1"
  "rtdemo, 1"
)
path="!path = '$work/path:' + !path"
for mode in "" ", /compress"; do
  rm -f rt.sav
  before=$(session "$path" ".compile rtdemo" "${run[@]}" \
    "save, /routines, filename='$work/run/rt.sav'$mode")
  cd "$work/run"
  after=$(session "$path" "restore, 'rt.sav'" "${run[@]}")
  cd "$work/src"
  reject "no errors$mode" '^% (Attempt|Variable|Damaged|Unexpected|Internal)' "$before$after"
  expect "ran$mode" 'later: called later' "$after"
  same "$(grep -v '^% Compiled' <<<"$after")" "$(grep -v '^% Compiled' <<<"$before")" "routines round trip$mode"
done

# SAVE, /ROUTINES with a name that is no compiled routine: reported, file written.
got=$(session ".compile rtdemo" "save, 'rtsq', 'nosuch', /routines, filename='two.sav', /verbose" \
  "o = obj_new('kwo_savefile', 'two.sav') & print, o->names(/function), o->names(/procedure, count=c), c")
expect "undefined name" '^% SAVE: Undefined item not saved: NOSUCH\.' "$got"
expect "saved one" '^% SAVE: Saved function: RTSQ\.' "$got"
expect "indexed" '^RTSQ$' "$got"
expect "conflicting keywords" '^% SAVE: Conflicting keywords\.$' "$(session "save, /routines, /variables")"

# A save file on the path is restored on the first call, with the notice.
cd "$work/src"
cat > sqpath.pro <<'EOF'
function sqpath, x
  return, x * x
end
EOF
session ".compile sqpath" "save, 'sqpath', /routines, filename='$work/path/sqpath.sav'" >/dev/null
cd "$work/run"
got=$(session "$path" "print, sqpath(4)" "print, (routine_info('sqpath', /source, /functions)).path")
expect "path notice" "^% Restored file: .*/path/sqpath\.sav\." "$got"
[ "$(grep -c "Restored file" <<<"$got")" = 1 ] || fail "path notice given more than once: $got"
expect "path result" '^ +16$' "$got"
expect "source of a restored routine" "^$work/path/sqpath\.sav$" "$got"

# The call stack shows a restored routine with its save file, line 0 and RESTORED set.
cd "$work/src"
cat > rtwhere.pro <<'EOF'
pro rtwhere
  s = scope_traceback(/structure)
  print, s[-1].routine, ' ', s[-1].filename, s[-1].line, s[-1].restored, format='(a,a,a,i2,i2)'
end
EOF
session ".compile rtwhere" "save, 'rtwhere', /routines, filename='$work/run/where.sav'" >/dev/null
cd "$work/run"
same "$(session "restore, 'where.sav'" "rtwhere")" "RTWHERE $work/run/where.sav 0 1" "traceback of a restored routine"

# KWO_SAVEFILE lists the routines of a file and restores them one by one.
cd "$work/run"
got=$(session "f = obj_new('kwo_savefile', 'rt.sav')" "print, f->names(/function)" \
  "f->restore, 'rtsq', /function" "f->restore, 'rtshape::area', /function" "print, rtsq(7)" \
  "help, /routines" "f->restore, 'rtsq', /procedure")
expect "functions listed" '^RTSHAPE::AREA RTSHAPE::INIT RTSHAPE::NAME RTSQ$' "$got"
expect "restored one" '^ +49$' "$got"
expect "only the ones asked for" '^RTSHAPE::AREA +self $' "$got"
reject "no others" '^RTDEMO' "$got"
expect "wrong kind" 'Procedure not found in save file: RTSQ' "$got"

# The project's own library and test routines all pass the reader's checks.
root=$(cd "$(dirname "$0")/../../.." && pwd)
compile=()
for f in "$root"/lib/*.pro "$root"/tests/lang/lib/*.pro "$root"/tests/lang/keywords/kwtest.pro \
  "$root"/tests/lang/operators/incdec.pro "$root"/tests/lang/calls/byref.pro; do
  compile+=(".compile $f")
done
cd "$work/src"
session "${compile[@]}" "save, /routines, filename='$work/run/lib.sav'" >/dev/null
cd "$work/run"
got=$(session "restore, 'lib.sav', /verbose")
expect "library routines restored" '^% RESTORE: Restored function: KWODEHYDRATE\.$' "$got"
reject "none refused" 'Damaged|Unexpected|Internal' "$got"

# The runtime start restores the file and runs the procedure of its name.
cd "$work/src"
cat > rtapp.pro <<'EOF'
pro rtapp
  print, 'app says', rtsq(6)
end
EOF
session ".compile rtdemo" ".compile rtapp" "save, 'rtapp', 'rtsq', /routines, filename='$work/run/rtapp.sav'" >/dev/null
cd "$work/run"
same "$(timeout 60 "$KWO" -quiet -rt=rtapp.sav 2>&1)" "app says      36" "runtime start"
cp rtapp.sav noapp.sav
expect "runtime start without its procedure" "undefined procedure: 'NOAPP'" "$(timeout 60 "$KWO" -quiet -rt=noapp.sav 2>&1)"
# A quote in the file name stays part of the name (it cannot end the string
# of the statement the runtime start builds and run the rest).
got=$(timeout 60 "$KWO" -quiet "-rt=x',print,'INJECTED" 2>&1)
expect "quote in the runtime file name" "File: .*/x',print,'INJECTED$" "$got"
reject "nothing run from the file name" "^INJECTED" "$got"
finish
