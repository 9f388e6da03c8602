#!/usr/bin/env bash
# RESTORE defines the file's structures that the session lacks from their
# NAME__DEFINE files on the path before it restores anything (not with
# NO_COMPILE); a __define that fails costs only the records that need it.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
session "a = {plpt, x: 1, y: 'two'} & b = {plbad, q: 1.5} & c = 7 & save, a, b, c, filename='pl.sav'" >/dev/null
cat > plpt__define.pro <<'EOF'
pro plpt__define
  message, 'defining PLPT', /informational
  void = {plpt, x: 0, y: ''}
end
EOF
cat > plbad__define.pro <<'EOF'
pro plbad__define
  message, 'no PLBAD here'
end
EOF
# The notices go to one stream, in the order they are made.
got=$(printf '%s\n' "restore, 'pl.sav', /verbose" | timeout 60 "$KWO" -quiet 2>&1 >/dev/null)
got+=$'\n'$(session "restore, 'pl.sav'" "help, a, c")
first=$(grep -n -m1 'defining PLPT' <<<"$got" | cut -d: -f1)
portable=$(grep -n -m1 'Portable (XDR) SAVE/RESTORE file' <<<"$got" | cut -d: -f1)
[ -n "$first" ] && [ -n "$portable" ] && [ "$first" -lt "$portable" ] || fail "defined before the records: $got"
same "$(grep -c 'defining PLPT' <<<"$got")" "2" "defined once a session"
expect "the others restored" '^C +INT += +7$' "$got"
expect "A restored" '^A +STRUCT += -> PLPT Array\[1\]$' "$got"
expect "the failing definition reported" 'no PLBAD here' "$got"
got=$(session "restore, 'pl.sav', /no_compile" "help, a" 2>&1)
reject "no compilation with NO_COMPILE" 'defining PLPT' "$got"

# A structure named only by a heap record after plain ones (the scan for
# names passes those after one look) is defined first too; with an earlier
# plain heap record damaged, the scan stops there and the structure is left
# to the reader.
session "p1 = ptr_new(5) & p2 = ptr_new(findgen(3)) & p3 = ptr_new({plhp, v: 2}) & save, p1, p2, p3, filename='hp.sav'" >/dev/null
cat > plhp__define.pro <<'EOF'
pro plhp__define
  message, 'defining PLHP', /informational
  void = {plhp, v: 0}
end
EOF
got=$(printf '%s\n' "restore, 'hp.sav', /verbose" "print, *p1, (*p3).v" "print, *p2" | timeout 60 "$KWO" -quiet 2>&1)
first=$(grep -n -m1 'defining PLHP' <<<"$got" | cut -d: -f1)
portable=$(grep -n -m1 'Portable (XDR) SAVE/RESTORE file' <<<"$got" | cut -d: -f1)
[ -n "$first" ] && [ -n "$portable" ] && [ "$first" -lt "$portable" ] || fail "heap structure defined before the records: $got"
expect "heap values restored" '^ +5 +2$' "$got"
expect "heap array restored" '^ +0\.0+ +1\.0+ +2\.0+$' "$got"
python3 - hp.sav hpbad.sav <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
at = 4
while True:
    t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
    if t == 6:
        sys.exit('no array heap record')
    body = at + 16
    if t == 16 and (struct.unpack('>I', b[body + 12:body + 16])[0] & 0x24) == 0x04:
        b[body + 16:body + 20] = struct.pack('>I', 9)  # the array descriptor's marker
        break
    at = lo | (hi << 32)
open(sys.argv[2], 'wb').write(b)
PY
got=$(printf '%s\n' "restore, 'hpbad.sav', /verbose" | timeout 60 "$KWO" -quiet 2>&1)
first=$(grep -n -m1 'defining PLHP' <<<"$got" | cut -d: -f1)
portable=$(grep -n -m1 'Portable (XDR) SAVE/RESTORE file' <<<"$got" | cut -d: -f1)
[ -n "$portable" ] && { [ -z "$first" ] || [ "$first" -gt "$portable" ]; } || fail "not defined ahead past the damage: $got"
expect "the damage reported" 'Unexpected item code found in save file' "$got"
# Structures named only past the first stretches of a file read (a large
# array before them), and a class met after objects that only name a class
# described before, are defined first too.
session "big = findgen(3000000) & h = hash('a', 1) & h2 = hash('b', 2) & q = ptr_new({pllate, w: 3}) & s = {pllast, z: 4} & save, big, h, h2, q, s, filename='late.sav'" >/dev/null
for name in pllate pllast; do
  printf 'pro %s__define\n  message, %s, /informational\n  void = {%s, %s: 0}\nend\n' "$name" "'defining ${name^^}'" "$name" \
    "$([ $name = pllate ] && echo w || echo z)" > "${name}__define.pro"
done
got=$(printf '%s\n' "restore, 'late.sav', /verbose" "print, (*q).w, s.z, h['a'], h2['b'], n_elements(big)" | timeout 60 "$KWO" -quiet 2>&1)
portable=$(grep -n -m1 'Portable (XDR) SAVE/RESTORE file' <<<"$got" | cut -d: -f1)
for name in PLLATE PLLAST; do
  first=$(grep -n -m1 "defining $name" <<<"$got" | cut -d: -f1)
  [ -n "$first" ] && [ -n "$portable" ] && [ "$first" -lt "$portable" ] || fail "$name defined before the records: $got"
done
expect "late values restored" '^ +3 +4 +1 +2 +3000000$' "$got"
finish
