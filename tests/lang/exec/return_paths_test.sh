#!/usr/bin/env bash
# RETURN off the usual path: typed at a stop with a variable the routine
# never had, and run by EXECUTE (in a routine and at a stop) while the
# statement that called EXECUTE still has operands pending. The routine
# returns as from its own code and the session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat >rp_stopper.pro <<'PRO'
function rp_stopper, m
  return, m + 1
end
PRO
cat >rp_fstop.pro <<'PRO'
function rp_fstop, n
  b = n * 2
  stop
  return, b + 1
end
PRO
cat >rp_gex.pro <<'PRO'
function rp_gex, n
  x = 5 + execute('return, 10 + n')
  return, 0
end
PRO
cat >rp_pex.pro <<'PRO'
pro rp_pex
  print, 1, 2, execute('return'), 3
  print, 'not here'
end
PRO
cat >rp_nest.pro <<'PRO'
function rp_nest
  print, 1, execute('y = 2 + execute(''return, 40'')'), 3
  return, 0
end
PRO
export KWO_PATH="$work:<KWO_DEFAULT>"
fault="Internal error|not aligned|underflow|AddressSanitizer|runtime error"

# RETURN at a stop (an error inside the function) with a name that is none
# of the function's locals: the caller gets an undefined value, as from a
# local never set; a new variable that was given a value is returned.
out=$(session "r = rp_stopper(q)" "return, newvar" "help, r" "r = rp_stopper(q)" "newv2 = 7" "return, newv2" \
  "print, 'r', r" "print, 'alive'")
expect "undefined name returned" "^R +UNDEFINED = <Undefined>$" "$out"
expect "value of a variable made at the stop" "^r +7$" "$out"
expect "session goes on" "^alive$" "$out"
reject "return at a stop: no fault" "$fault" "$out"

# EXECUTE('return, ...') with operands of the calling statement pending.
out=$(session "print, rp_gex(1)" "print, 100 + rp_gex(2)" "rp_pex" "print, rp_nest()" "print, 'alive'")
same "$(grep -v '^%' <<<"$out")" $'      11\n     112\n      40\nalive' "RETURN inside EXECUTE"
reject "RETURN inside EXECUTE: no fault" "$fault|not here" "$out"

# The same at a stop: the stopped function returns the value, the typed
# statement is abandoned.
out=$(session "y = rp_fstop(3)" "x = 5 + execute('return, 11')" "print, 'y', y" "help, x" \
  "z = rp_fstop(1)" "print, 1, execute('return, 12'), 3" "print, 'z', z")
expect "stopped function returns the value" "^y +11$" "$out"
expect "typed statement abandoned" "^X +UNDEFINED = <Undefined>$" "$out"
expect "print with pending operands abandoned" "^z +12$" "$out"
reject "RETURN inside EXECUTE at a stop: no fault" "$fault" "$out"
finish
