#!/usr/bin/env bash
# Lines typed at the prompt: obj.method calls with the dot, DELVAR of
# several variables in one line, and the source positions that frames report
# after STOP and after statements typed at a stop.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >pl_pt__define.pro <<'PRO'
pro pl_pt::bump, n
  self.v += n
end
function pl_pt::value
  return, self.v
end
pro pl_pt::peek
  stop
end
pro pl_pt__define
  s = {pl_pt, inherits kwo_object, v:0L}
end
PRO
cat >pl_om__define.pro <<'PRO'
pro pl_om::_overloadmethod, name, a, b, k=k
  print, 'hook ', name, n_params(), n_elements(k)
end
pro pl_om::ok, a, k=k
  print, 'ok ', a, k
end
pro pl_om::peek
  stop
end
pro pl_om__define
  s = {pl_om, inherits kwo_object, x:0L}
end
PRO
cat >pl_inner.pro <<'PRO'
pro pl_inner
  x = 1
  help, calls=c
  print, 'entry ', c[0]
  stop
  print, 'resumed'
end
PRO
cat >pl_outer.pro <<'PRO'
pro pl_outer
  y = 2
  pl_inner
end
PRO
cat >pl_main.pro <<'PRO'
a = 1
stop
b = 2
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"
bad="Keyword .* not allowed|not visible outside class methods|Internal error|halted"

# ---- name.method at the start of a line calls the method when the class has it
out=$(session "l = list(1)" "l.ADD, 2" "l.add, 0, 0" "print, 'list', l.count(), l[0], l[2]" "l.reverse" "print, 'rev', l[0]" \
  "l->add, 9" "print, 'arrow', l.count()" \
  "c = obj_new('kwo_container')" "c.add, obj_new('kwo_container')" "print, 'container', c.count()" \
  "p = obj_new('pl_pt')" "p.bump, 4" "p.bump , 3" "print, 'class', p.value()" \
  "a = [7, 8]" "save, a, file='pl_a.sav'" "delvar, a" "f = obj_new('kwo_savefile', 'pl_a.sav')" "f.restore, 'a'" "print, 'savefile', a")
reject "method calls: no error" "$bad" "$out"
expect "LIST::ADD" "^list +3 +0 +2$" "$out"
expect "LIST::REVERSE" "^rev +2$" "$out"
expect "arrow call" "^arrow +4$" "$out"
expect "KWO_CONTAINER::ADD" "^container +1$" "$out"
expect "compiled class method" "^class +7$" "$out"
expect "KWO_SAVEFILE::RESTORE" "^savefile +7 +8$" "$out"
# ---- a.b.method, args through structure tags: the object the tags lead to has the method
out=$(session "s = {a:{b:list(1)}}" "s.a.b.add, 5" "s.a.b.add, 6 & print, 'nested', s.a.b.count()" \
  "t = {items:list(1)}" "t.items.add, 2" "print, 'tag', t.items.count()" \
  "u = {p:obj_new('pl_pt')}" "u.p.bump, 4" "u.p.bump, 1" "print, 'class tag', u.p.value()" \
  "v = {a:{n:7}}" "v.a.n" "v.a.n, 8" "print, 'after chain'")
reject "tag chain calls: no error" "$bad|Nested structure|Tag name" "$out"
expect "two tags to a LIST" "^nested +3$" "$out"
expect "one tag to a LIST" "^tag +2$" "$out"
expect "tag to a compiled class" "^class tag +5$" "$out"
expect "a chain to a plain tag prints" "^ +7$" "$out"
expect "and prints with more values" "^ +8$" "$out"
# without such a procedure method the line still prints
out=$(session "s = {tg: 5}" "s.tg" "h = hash('k', 1)" "h.count" "print, 'after'")
expect "structure tag prints" "^ +5$" "$out"
expect "no procedure method: printed property" "Keyword COUNT not allowed in call to: KWO_OBJECT::GETPROPERTY" "$out"
expect "session goes on" "^after$" "$out"
# obj.name as the first statement of a line: a method call, as in a routine,
# unless it only reads a property or a tag (printed). Each line runs after
# o = pl_om (with _OVERLOADMETHOD), p = pl_pt (without), s = {x:5} and t,
# whose tags lead to both.
while IFS='|' read -r line want name; do
  out=$(session "o = obj_new('pl_om')" "p = obj_new('pl_pt')" "s = {x:5}" "t = {a:{b:o}, c:p}" "$line" "print, 'after'")
  expect "$name" "$want" "$out"
  expect "$name: session goes on" "^after$" "$out"
done <<'EOT'
o.zork, 1, k=3|^hook ZORK +2 +1$|missing method with arguments: the hook
o.zork|^hook ZORK +1 +0$|missing method alone: the hook
t.a.b.zork, 1|^hook ZORK +2 +0$|through tags: the hook
p.zork, 1, k=3|^% Attempt to call undefined method: 'PL_PT::ZORK'\.$|missing method without a hook
t.c.zork, 1|^% Attempt to call undefined method: 'PL_PT::ZORK'\.$|through a tag without a hook
o.ok, 1, k=3|^ok +1 +3$|existing method
p.bump, 4 & print, p.value()|^ +4$|existing method without a hook
s.x|^ +5$|structure tag prints
s.x, 6|^ +6$|structure tag prints with more values
p.v|KWO_OBJECT::GETPROPERTY|property alone prints
EOT
# tags read at a stop inside a method print, whether or not the class has the hook
out=$(session "o = obj_new('pl_om')" "o.peek" "self.x = 7" "self.x" "self.x, 8" ".continue" \
  "p = obj_new('pl_pt')" "p.peek" "self.v = 3" "self.v" "self.v, 4" ".continue" "print, 'after'")
reject "tags in a method: no hook, no error" "hook|Attempt to call|halted" "$out"
expect "hook class: tag alone" "^ +7$" "$out"
expect "hook class: tag with more values" "^ +8$" "$out"
expect "plain class: tag alone" "^ +3$" "$out"
expect "plain class: tag with more values" "^ +4$" "$out"
expect "tags in a method: session goes on" "^after$" "$out"
# a method call with the wrong arguments reports the method
out=$(session "l = list(1)" "l.add")
expect "method's own error" "LIST::ADD: Incorrect number of arguments" "$out"

# ---- FOREACH over temporaries in statements: each loop keeps its collection,
# whether left by BREAK, nested in an EXECUTE string or typed at a stop inside
# a routine's loop
cat >pl_fe.pro <<'PRO'
pro pl_fe
  foreach e, [100, 200, 300] + 0 do begin
    if e eq 200 then stop
    print, 'fe', e
  endforeach
end
PRO
out=$(session "foreach e, [100, 200, 300] + 0 do begin & print, 'outer', e & for k = 0, 9 do foreach q, [k] + 0 do break & endforeach" \
  "n = 0 & foreach e, [1, 2, 3] + 0 do r = execute('foreach q, [e, e] * 10 + 0 do n += q')" "print, 'nested', n, e" \
  "pl_fe" "for k = 0, 11 do foreach q, [1, 2] + 0 do break" "foreach q, [7, 8] + 0 do x = q" ".continue")
reject "FOREACH statements: no error" "Internal error|halted" "$out"
expect "outer loop after inner BREAK" "^outer +300$" "$out"
expect "loop of an EXECUTE string inside" "^nested +120 +3$" "$out"
expect "routine's loop after statements at its stop" "^fe +300$" "$out"

# ---- DELVAR of several variables in one line
out=$("$KWO" -quiet -e "x = 1 & delvar, x & y = 3 & delvar, y" 2>&1); rc=$?
[ $rc -eq 0 ] || fail "delvar line: status $rc"
reject "delvar line: no error" "Internal error|Deleting variable" "$out"
out=$(session "x = 1 & z = 5 & delvar, x & y = 3 & print, 'y', y & delvar, y & w = 2" "help" \
  "q = 1 & delvar, q & q = 4 & print, 'q', q" "help" "r = 1 & delvar, r, r & print, 'twice'")
reject "delvar: no error" "Internal error|Deleting variable|halted" "$out"
expect "value after delvar" "^y +3$" "$out"
expect "kept variable" "^Z +INT += +5$" "$out"
expect "later variable" "^W +INT += +2$" "$out"
reject "deleted variables gone" "^[XY] +" "$out"
expect "given a value again in the line" "^Q +INT += +4$" "$out"
expect "twice in one call" "^twice$" "$out"

# ---- frame positions through stops
file="$work/pl_inner.pro"
out=$(session "pl_outer" "help, calls=c & print, 'stop ', c[0] & print, 'caller ', c[1]" "t = scope_traceback(/structure)" \
  "print, 'lines', t.line" "help, calls=c & print, 'typed ', c[0]" ".skip" "help, calls=c & print, 'skip ', c[0]" ".continue")
expect "before the stop" "^entry PL_INNER <$file\(   3\)>$" "$out"
expect "after STOP" "^stop PL_INNER <$file\(   5\)>$" "$out"
expect "its caller" "^caller PL_OUTER <$work/pl_outer.pro\(   3\)>$" "$out"
expect "scope_traceback lines" "^lines +1 +3 +5$" "$out"
expect "after typed statements" "^typed PL_INNER <$file\(   5\)>$" "$out"
expect "after .skip" "^skip PL_INNER <$file\(   7\)>$" "$out"
expect "help traceback after the stop" "^% At PL_INNER +5 " "$(session "pl_outer" "print, 1" "help")"
out=$(session ".run pl_main" "x = 5" "help, calls=c & print, 'main ', c[0]" ".continue" "print, 'b', b")
expect "stopped main program" "^main \\\$MAIN\\\$ <$work/pl_main.pro\(   2\)>$" "$out"
expect "main program resumed" "^b +2$" "$out"
# At the prompt the main level has no source file; SCOPE_TRACEBACK still
# gives its position as HELP's CALLS does.
out=$(session "x = 1" "help, calls=c & s = scope_traceback() & print, 'same ', c[0] eq s[0], ' [', s[0], ']'")
expect "prompt position in SCOPE_TRACEBACK" "^same +1 \[\\\$MAIN\\\$ <\( +2\)>\]$" "$out"
finish
