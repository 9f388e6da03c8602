#!/usr/bin/env bash
# Objects through save files: a user class with a superclass, restored in a
# session that has its class files and in one that has not; HASH,
# ORDEREDHASH, DICTIONARY and LIST (nested, self-containing, order and case
# rules kept) through their save hooks; RESTORED_OBJECTS; heap counts before
# and after; conflicting and cyclic class definitions.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
mkdir -p cls fresh
cat > cls/rtc__define.pro <<'PRO'
pro rtc::setv, v, nm
  self.v = v & self.nm = nm
end
function rtc::getv
  return, strtrim(self.v, 2) + ' ' + self.nm
end
pro rtc__define
  s = {rtc, inherits kwo_object, v: 0L, nm: ''}
end
PRO
cat > cls/rtsub__define.pro <<'PRO'
pro rtsub__define
  s = {rtsub, inherits rtc, extra: [1.0, 2.0]}
end
PRO
export KWO_PATH="$work/cls:<KWO_DEFAULT>"
define=(
  "o = obj_new('rtsub') & o->setv, 7, 'seven'"
  "h = hash('a', 1, 'b', [2, 3]) & oh = orderedhash('z', 1, 'y', 2, 'x', 3) & d = dictionary('Key', 'v')"
  "l = list(o, h, 'x', list(1, 2)) & l.add, l & oh['self'] = oh"
)
dump=(
  "print, obj_class(o), obj_isa(o, 'rtc')"
  "print, (l[1])['b'], (l[3])[1], l.count(), obj_class(l[4])"
  "print, oh.keys(), oh.count() & print, d['KEY'], d.haskey('key')"
  "x = l[0] & print, x eq o & y = l[4] & print, obj_class(y), y.count() & z = oh['self'] & print, z.count()"
  "dummy = obj_valid(count=n) & dummy = ptr_valid(count=m) & print, n, m"
)
before=$(session "${define[@]}" "${dump[@]}" "save, o, h, oh, d, l, filename='$work/fresh/obj.sav'" "${dump[@]}" |
  grep -v '^% Compiled module')
reject "no messages on save" '^%' "$before"
half=$(( $(wc -l <<<"$before") / 2 ))
same "$(tail -n "$half" <<<"$before")" "$(head -n "$half" <<<"$before")" "the session is as before SAVE"
# A session without the class files restores the classes from the file.
after=$(cd fresh && KWO_PATH="<KWO_DEFAULT>" session "restore, 'obj.sav', restored_objects=ro" "${dump[@]}" "print, n_elements(ro)")
same "$after" "$(head -n "$half" <<<"$before")
           6" "restored without class files"
# With the class files on the path the methods work on the restored object.
same "$(session "restore, 'fresh/obj.sav'" "print, o->getv()" | grep -v '^% Compiled module')" "7 seven" "methods of a restored object"
# A class defined otherwise in this session conflicts.
got=$(cd fresh && KWO_PATH="<KWO_DEFAULT>" session "s = {rtc, inherits kwo_object, other: 1}" "restore, 'obj.sav'")
expect "conflicting class" 'Structure not restored due to conflict with existing definition: RTC\.|Wrong number of tags' "$got"

# A class definition compiled during RESTORE leaves RESTORE's name on every
# message that follows it in that call.
verbose=$(session "restore, 'fresh/obj.sav', /verbose" | grep -v '^% Compiled module')
reject "every verbose line names RESTORE" '^% [^R]|^% R[^E]' "$verbose"
same "$(grep -c '^% RESTORE: ' <<<"$verbose")" "$(grep -c '^% ' <<<"$verbose")" "RESTORE names every message"
expect "verbose lines after the class compiled" '^% RESTORE: Restored variable: L\.' "$verbose"
finish
