#!/usr/bin/env bash
# Frames read through each consumer at every depth of a recursion (1 to 6):
# error tracebacks, HELP (/TRACEBACK, CALLS, LEVEL), SCOPE_TRACEBACK (strings and
# structures), SCOPE_LEVEL, SCOPE_VARFETCH (read, and /ENTER making a variable
# in a caller, positive and negative LEVEL), ROUTINE_NAMES (LEVEL, ARG_NAME,
# STORE, VARIABLES), SCOPE_VARNAME, ON_ERROR 1/2/3, CATCH in a caller,
# ON_IOERROR, EXECUTE, the profiler and the debugger's STOP, .step, .out,
# .return, .continue and RETURN typed at a stop. Every program runs in the three forms of the code and must
# print the same in each.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

cat >fr_tb.pro <<'EOF'
pro fr_tb, n, k
  if n lt k then fr_tb, n + 1, k else print, undefined_zz
end
EOF
cat >fr_calls.pro <<'EOF'
pro fr_calls, n
  forward_function fr_callf
  help, calls=c
  t = scope_traceback(/structure)
  s = scope_traceback()
  lv = [scope_level(), routine_names(/level), n_elements(c), n_elements(t), n_elements(s), t[-1].level + 1]
  print, 'depth ' + strtrim(n, 2) + ': ' + strjoin(strtrim(lv, 2), ' ') + ' / ' + strjoin(t.routine, ' ') + ' / ' + $
    strjoin(strtrim(t[1:*].line, 2), ' ') + ' / ' + strjoin(strtrim(t.level, 2), ' ')
  print, 'calls ' + strtrim(n, 2) + ': ' + strjoin(c[0:n-1], ' ')
  print, 'scope ' + strtrim(n, 2) + ': ' + strjoin(s[1:*], ' ')
  if n eq 3 then help, /traceback
  if n lt 6 then fr_calls, n + 1 else print, 'function ' + fr_callf(n)
end
function fr_callf, n
  t = scope_traceback(/structure)
  help, /traceback
  return, strjoin(strtrim([t[-1].is_function, t[-2].is_function, t[-1].line, t[-1].level], 2), ' ')
end
EOF
cat >fr_fetch.pro <<'EOF'
pro fr_fetch, n, arg
  mine = n * 100
  if n gt 1 then begin
    up = scope_varfetch('mine', level=-1)
    first = scope_varfetch('mine', level=2)
    top = scope_varfetch('m', level=1)
    print, 'fetch ' + strjoin(strtrim([n, up, first, top], 2), ' ') + ' ' + routine_names(arg, arg_name=-1) + $
      ' ' + scope_varname(arg, level=-1)
    (scope_varfetch('made', level=-1, /enter)) = n * 3
    dummy = routine_names('stored', n * 5, store=-1)
  endif
  if n eq 6 then (scope_varfetch('mainmade', level=1, /enter)) = 'from six'
  if n eq 4 then help, level=-1, names='mi*'
  if n eq 5 then help, level=2, names='mi*', output=listed
  if n eq 5 then print, 'listed ', listed
  if n lt 6 then fr_fetch, n + 1, mine
  if n lt 6 then print, 'made ' + strjoin(strtrim([n, scope_varfetch('made'), scope_varfetch('stored')], 2), ' ') + $
    ' ' + strjoin(routine_names(variables=0), ' ')
end
EOF
cat >fr_oe.pro <<'EOF'
pro fr_oe, n, set, mode
  if n eq set then on_error, mode
  if n lt 6 then fr_oe, n + 1, set, mode else x = undefined_zz + 1
  print, 'not reached', n
end
EOF
cat >fr_catch.pro <<'EOF'
pro fr_catch, n, at
  if n eq at then begin
    catch, err
    if err ne 0 then begin
      catch, /cancel
      print, 'caught', n, scope_level(), err, ' ', !error_state.name
      return
    endif
  endif
  if n lt 6 then fr_catch, n + 1, at else x = undefined_zz + 1
  print, 'after', n
end
EOF
cat >fr_io.pro <<'EOF'
pro fr_io, n, dir
  on_ioerror, bad
  if n eq 6 then begin
    fr_ionone, dir
    return
  endif
  openr, u, dir + '/missing.dat', /get_lun
  print, 'opened', n
  return
bad: print, 'ioerror', n, scope_level(), ' ', !error_state.name
  fr_io, n + 1, dir
end
pro fr_ionone, dir
  openr, u, dir + '/missing.dat', /get_lun
  print, 'not reached'
end
EOF
cat >fr_ex.pro <<'EOF'
pro fr_ex, n
  ok = execute('v = n * 10')
  ok2 = execute('print, "exec", n, v, scope_level()')
  bad = execute('x = undefined_zz + 1', 1)
  print, 'results', n, ok, ok2, bad, v
  if n lt 6 then ok3 = execute('fr_ex, n + 1') else ok3 = execute('fr_exbad, n')
  print, 'back', n, ok3, scope_level()
end
pro fr_exbad, n
  on_error, 1
  y = undefined_zz + n
end
EOF
cat >fr_prof.pro <<'EOF'
pro fr_prof, n
  forward_function fr_fib
  if n lt 6 then fr_prof, n + 1 else print, 'fib', fr_fib(10)
end
function fr_fib, n
  if n lt 2 then return, n
  return, fr_fib(n - 1) + fr_fib(n - 2)
end
pro fr_perr, n
  if n lt 6 then fr_perr, n + 1 else x = undefined_zz
end
EOF
cat >fr_dbg.pro <<'EOF'
pro fr_dbg, n
  if n eq 4 then stop
  v = n * 2
  if n lt 6 then fr_dbg, n + 1
  print, 'leaving', n, v
end
EOF
cat >fr_rf.pro <<'EOF'
function fr_rf, n
  if n eq 3 then stop
  r = n lt 5 ? fr_rf(n + 1) + 1 : 100
  return, r
end
EOF

# name|file|first line|statements...
programs=(
  "fr_tb|fr_tb.pro|2|fr_tb, 1, 1|retall|fr_tb, 1, 2|retall|fr_tb, 1, 3|retall|fr_tb, 1, 6|print, 'level', scope_level()|retall"
  "fr_calls|fr_calls.pro|3|fr_calls, 1"
  "fr_fetch|fr_fetch.pro|2|m = 7|fr_fetch, 1, m|print, 'main ', mainmade"
  "fr_oe|fr_oe.pro|2|fr_oe, 1, 1, 0|print, 'level', scope_level()|retall|fr_oe, 1, 3, 1|print, 'level', scope_level()|fr_oe, 1, 3, 2|print, 'level', scope_level()|retall|fr_oe, 1, 3, 3|print, 'level', scope_level()|retall|fr_oe, 1, 6, 3|print, 'level', scope_level()|retall|fr_oe, 1, 2, 2|print, 'level', scope_level()|retall|fr_oe, 1, 1, 3|print, 'level', scope_level()|retall"
  "fr_catch|fr_catch.pro|2|fr_catch, 1, 1|fr_catch, 1, 4|fr_catch, 1, 6|print, 'level', scope_level()"
  "fr_io|fr_io.pro|2|fr_io, 1, '$work/nodir'|print, 'level', scope_level()|retall"
  "fr_ex|fr_ex.pro|2|fr_ex, 1|print, 'level', scope_level()"
  "fr_prof|fr_prof.pro|3|profiler, ['FR_PROF', 'FR_FIB', 'FR_PERR']|fr_prof, 1|fr_prof, 4|fr_perr, 1|retall|profiler, /report, data=d|print, 'counts ', strjoin(d.name + '=' + strtrim(d.count, 2), ' ')"
  "fr_dbg|fr_dbg.pro|2|fr_dbg, 1|print, 'at', n, scope_level()|help, /traceback|.step|.step|.step|print, 'in', n, scope_level()|.out|print, 'out', n, scope_level(), v|breakpoint, '$work/fr_dbg.pro', 5|.continue|print, 'bp', n, scope_level()|.continue|print, 'bp', n, scope_level()|breakpoint, /clear, 0|.continue|print, 'level', scope_level()"
  "fr_ret|fr_rf.pro|2|print, 'result', fr_rf(1)|print, 'at', n, scope_level()|.return|print, 'ret', n, r, scope_level()|.continue|.compile $work/fr_dbg.pro|fr_dbg, 1|return|print, 'level', scope_level()"
)
three_forms_table "$work" "${programs[@]}"

# tb_depth TEXT: the number of routine lines of each traceback in TEXT, one per line
tb_depth() {
  awk '/Execution halted at:/ { if (n) print n; n = 0 }
       /^% .*(FR_[A-Z]+ +[0-9]+ |\$MAIN\$)/ { n++ }
       /last line repeated/ { n += $(NF - 2) }
       END { if (n) print n }' <<<"$1"
}
o=${forms_outs[fr_tb]}
same "$(tb_depth "$o" | tr '\n' ' ')" "2 3 4 7 " "tracebacks list every frame"
expect "traceback names the erring line" "^% Execution halted at: FR_TB +2 $work/fr_tb.pro$" "$o"
expect "long traceback folds repeats" "^% +\.\.\. last line repeated 3 more times$" "$o"
expect "halted in the deepest frame" "^level +7$" "$o"

o=${forms_outs[fr_calls]}
f="$work/fr_calls.pro"
# rep N TEXT: TEXT N times
rep() { local i; for ((i = 0; i < $1; i++)); do printf '%s' "$2"; done; }
for n in 1 2 3 4 5 6; do
  lv=$((n + 1))
  expect "frame counts at depth $n" \
    "^depth $n: $(rep 6 "$lv ")/ \\\$MAIN\\\$$(rep $n ' FR_CALLS') / $(rep $((n - 1)) '12 ')4 / $(seq -s ' ' 0 $n)$" "$o"
  expect "HELP CALLS at depth $n" "^calls $n: FR_CALLS <$f\(   3\)>( FR_CALLS <$f\(  12\)>){$((n - 1))}$" "$o"
  expect "SCOPE_TRACEBACK at depth $n" "^scope $n: (FR_CALLS <$f\(  12\)> ){$((n - 1))}FR_CALLS <$f\(   5\)>$" "$o"
done
expect "HELP /TRACEBACK at depth 3" "^% At FR_CALLS +11 $f"$'\n'"% +FR_CALLS +12 $f"$'\n'"% +FR_CALLS +12 $f"$'\n'"% +\\\$MAIN\\\$" "$o"
expect "HELP /TRACEBACK inside a function" "^% At FR_CALLF +16 $f$" "$o"
expect "a function's frame in SCOPE_TRACEBACK" "^function 1 0 15 7$" "$o"

o=${forms_outs[fr_fetch]}
for n in 2 3 4 5 6; do
  expect "SCOPE_VARFETCH and ROUTINE_NAMES at depth $n" "^fetch $n $(((n - 1) * 100)) 100 7 MINE MINE$" "$o"
done
for n in 1 2 3 4 5; do
  expect "variables made in the caller at depth $n" "^made $n $(((n + 1) * 3)) $(((n + 1) * 5)) .*\bMADE\b.*\bSTORED\b" "$o"
done
expect "a main-level variable made from depth 6" "^main from six$" "$o"
expect "HELP of the caller's scope at depth 4" "^MINE +INT += +300$" "$o"
expect "HELP of level 2 at depth 5" "^listed +MINE +INT += +100$" "$o"

o=${forms_outs[fr_oe]}
same "$(grep -E -o '^level +[0-9]+$' <<<"$o" | tr -s ' ' | tr '\n' ',')" \
  "level 7,level 1,level 3,level 4,level 7,level 2,level 2," "ON_ERROR 0, 1, 2 and 3 return to their levels"
expect "ON_ERROR 1 reports where the error occurred" "^% Error occurred at: FR_OE +3 " "$o"
reject "no statement after the error runs" "not reached" "$o"

o=${forms_outs[fr_catch]}
same "$(grep -E '^(caught|after|level)' <<<"$o" | tr -s ' ' | tr '\n' ',')" \
  "caught 1 2 -181 KWO_M_UNDEFVAR,caught 4 5 -181 KWO_M_UNDEFVAR,after 3,after 2,after 1,caught 6 7 -181 KWO_M_UNDEFVAR,after 5,after 4,after 3,after 2,after 1,level 1," \
  "CATCH in a caller at depth 1, 4 and 6"

o=${forms_outs[fr_io]}
same "$(grep -E '^ioerror' <<<"$o" | tr -s ' ' | tr '\n' ',')" \
  "ioerror 1 2 KWO_M_CNTOPNFIL,ioerror 2 3 KWO_M_CNTOPNFIL,ioerror 3 4 KWO_M_CNTOPNFIL,ioerror 4 5 KWO_M_CNTOPNFIL,ioerror 5 6 KWO_M_CNTOPNFIL," \
  "ON_IOERROR at each depth"
expect "a callee without ON_IOERROR halts in itself" "^% Execution halted at: FR_IONONE +14 " "$o"
expect "the caller's target is not taken" "^level +8$" "$o"

o=${forms_outs[fr_ex]}
for n in 1 2 3 4 5 6; do
  expect "EXECUTE at depth $n" "^exec +$n +$((n * 10)) +$((n + 1))$" "$o"
  expect "EXECUTE results at depth $n" "^results +$n +1 +1 +0 +$((n * 10))$" "$o"
done
same "$(grep -E '^(back|level)' <<<"$o" | tr -s ' ' | tr '\n' ',')" \
  "back 6 0 7,back 5 1 6,back 4 1 5,back 3 1 4,back 2 1 3,back 1 1 2,level 1," \
  "a failing EXECUTE returns 0 to its own level despite ON_ERROR 1 below it"

o=${forms_outs[fr_prof]}
expect "profiler counts recursive calls" "^counts .*FR_FIB=354 .*FR_PROF=9( |$)" "$o"

o=${forms_outs[fr_dbg]}
f="$work/fr_dbg.pro"
expect "STOP at depth 4" "^% Stop encountered: FR_DBG +2 $f$" "$o"
expect "variables at the stop" "^at +4 +5$" "$o"
expect "traceback at the stop" "^% At FR_DBG +2 $f"$'\n'"% +FR_DBG +4 $f"$'\n'"% +FR_DBG +4 $f"$'\n'"% +FR_DBG +4 $f"$'\n'"% +\\\$MAIN\\\$" "$o"
expect ".step enters the callee" "^in +5 +6$" "$o"
expect ".out runs the deeper levels" "leaving +6 +12"$'\n'"leaving +5 +10"$'\n'"% Stepped to: FR_DBG +5 $f"$'\n'"out +4 +5 +8$" "$o"
same "$(grep -E '^(bp|leaving|level)' <<<"$o" | tr -s ' ' | tr '\n' ',')" \
  "leaving 6 12,leaving 5 10,leaving 4 8,bp 3 4,leaving 3 6,bp 2 3,leaving 2 4,leaving 1 2,level 1," \
  "a breakpoint stops each outer level as it resumes"

o=${forms_outs[fr_ret]}
same "$(grep -E '^(at|ret|result|leaving|level)' <<<"$o" | tr -s ' ' | tr '\n' ',')" \
  "at 3 4,ret 3 102 4,result 104,leaving 3 6,leaving 2 4,leaving 1 2,level 1," \
  ".return stops at the RETURN of the stopped level; RETURN at a stop hands back to its caller"
expect ".return names the RETURN" "^% Return encountered: FR_RF +4 $work/fr_rf.pro$" "$o"

finish
