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
finish
