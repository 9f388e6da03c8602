#!/usr/bin/env bash
# Exit status of sessions run without a user at a terminal (-e, batch files on
# the command line, statements piped on standard input), batch files read line
# by line (a bad line in the middle, "$" continuation), and lines longer than
# the line buffer refused on every input path.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT
cd "$work"
export KWO_PATH="$work:<KWO_DEFAULT>"

# Routines for errors that are handled, and for one that is not.
cat >es_caught.pro <<'EOF'
pro es_caught
  catch, err
  if err ne 0 then begin
    catch, /cancel
    print, 'caught'
    return
  endif
  message, 'inner failure'
end
EOF
cat >es_ioerr.pro <<'EOF'
pro es_ioerr
  on_ioerror, bad
  openr, 1, '/no/such/dir/es_file'
  return
  bad: print, 'io handled'
end
EOF
cat >es_onerr.pro <<'EOF'
pro es_onerr_inner
  on_error, 2
  message, 'returned to the caller'
end
pro es_onerr
  es_onerr_inner
end
EOF

# run KIND TEXT: -e runs TEXT as the statement; pipe feeds TEXT (printf %b)
# on standard input; file writes TEXT to a batch file named on the command
# line; at runs that batch file with "@" from piped input.
run() {
  local kind=$1 text=$2
  case $kind in
    -e) timeout 60 "$KWO" -quiet -e "$text" </dev/null ;;
    pipe) printf '%b' "$text" | timeout 60 "$KWO" -quiet ;;
    file) printf '%b' "$text" >"$work/es_batch.pro"
          timeout 60 "$KWO" -quiet "$work/es_batch.pro" </dev/null ;;
    at) printf '%b' "$text" >"$work/es_batch.pro"
        printf '@es_batch\n' | timeout 60 "$KWO" -quiet ;;
  esac
}

# STATUS|KIND|TEXT|REGEX the output must match (empty: no check)
while IFS='|' read -r want kind text regex; do
  [ -z "$want" ] && continue
  out=$(run "$kind" "$text" 2>&1); rc=$?
  [ "$rc" = "$want" ] || fail "[$kind $text] status $rc, want $want:"$'\n'"$out"
  [ -n "$regex" ] && expect "[$kind $text]" "$regex" "$out"
done <<'TABLE'
0|-e|print, 'fine'|^fine$
1|-e|print, nosuchvar|Variable is undefined: NOSUCHVAR
1|-e|print, (1|Syntax error
1|-e|message,"boom"|boom
0|-e|message, 'only a note', /informational|only a note
5|-e|exit, status=5|
0|-e|exit|
0|-e|r = execute('print, nosuch', 1) & print, 'result', r|^result +0$
0|-e|es_caught|^caught$
0|-e|es_ioerr|^io handled$
1|-e|es_onerr|returned to the caller
0|-e|stop|Stop encountered
1|-e|.run no_such_file_for_status|Error opening file
0|-e|.compile es_caught|Compiled module: ES_CAUGHT
1|-e|@no_such_batch_for_status|Error opening file
0|pipe|a = 2\nprint, a * 3\n|^ +6$
1|pipe|print, nosuch\nprint, 'later'\n|^later$
1|pipe|print, nosuch\nexit\n|
0|pipe|print, nosuch\nexit, status=0\n|
4|pipe|print, 'x'\nexit, status=4\nprint, 'not run'\n|^x$
0|pipe|es_caught\nes_ioerr\n|^io handled$
1|pipe|x = (\n|Syntax error
0|file|a = 1\nprint, a + 1\n|^ +2$
1|file|a = 1\nprint, nosuch_b\nprint, 'after', a\n|^after +1$
3|file|print, nosuch\nexit, status=3\n|
0|at|b = 7\nprint, b\n|^ +7$
1|at|print, nosuch\nb = 1\n|
0|pipe|x = findgen(3) # replicate(1.0, 3)\n.full_reset_session\nprint, 'after reset'\nexit\n|^after reset$
TABLE

# EXIT inside a routine run from native code (an INIT run by OBJ_NEW, an
# integrand of QROMB) still ends the session with its status.
cat >es_exit__define.pro <<'EOF'
function es_exit::init
  print, 'in init'
  exit, status=6
  return, 1
end
pro es_exit__define
  s = {es_exit, a: 0}
end
EOF
cat >es_exit_f.pro <<'EOF'
function es_exit_f, x
  exit, status=7
  return, x
end
EOF
for row in "6|o = obj_new('es_exit')" "7|r = qromb('es_exit_f', 0.0, 1.0)"; do
  out=$(run pipe "${row#*|}\nprint, 'not run'\n" 2>&1); rc=$?
  [ "$rc" = "${row%%|*}" ] || fail "EXIT from native code [${row#*|}]: status $rc, want ${row%%|*}:"$'\n'"$out"
  reject "EXIT from native code [${row#*|}] ends the session" "not run" "$out"
done

out=$(timeout 60 "$KWO" -quiet no_such_program_file.pro </dev/null 2>&1); rc=$?
[ $rc -eq 1 ] || fail "missing batch file on the command line: status $rc"
expect "missing batch file" "Error opening file" "$out"

# ---- a batch file runs line by line: a bad line in the middle is reported
# with its file and line, the lines before and after it run, and later
# lines see what earlier lines did
for bad in "x = = 1|Syntax error" "print, undefined_in_batch|Variable is undefined"; do
  stmt=${bad%%|*}; msg=${bad#*|}
  rm -f side1.txt side2.txt
  printf '%s\n' "openw, 1, 'side1.txt' & printf, 1, 'one' & close, 1" "$stmt" \
    "openw, 2, 'side2.txt' & printf, 2, 'two' & close, 2" "n = 41" "print, 'seen', n + 1" >mid.pro
  for how in cmdline at; do
    rm -f side1.txt side2.txt
    if [ $how = cmdline ]; then
      out=$(timeout 60 "$KWO" -quiet mid.pro </dev/null 2>&1); rc=$?
    else
      out=$(printf '@mid\n' | timeout 60 "$KWO" -quiet 2>&1); rc=$?
    fi
    [ $rc -eq 1 ] || fail "bad middle line ($how, $stmt): status $rc"
    expect "bad middle line ($how, $stmt)" "$msg" "$out"
    expect "file and line ($how, $stmt)" "^  At: .*/mid\.pro, Line 2$" "$out"
    [ -f side1.txt ] || fail "line before the bad one did not run ($how, $stmt)"
    [ -f side2.txt ] || fail "line after the bad one did not run ($how, $stmt)"
    expect "later line sees earlier ($how, $stmt)" "^seen +42$" "$out"
  done
done

# the reproduction from the report: line 1 and line 3 run
printf '%s\n' "y=5" "print, foo(1, /extract)" "print, 2" "print, y" >rep.pro
out=$(timeout 60 "$KWO" -quiet rep.pro </dev/null 2>&1)
reject "no joined statement" "Keyword Y not allowed" "$out"
expect "line 3 runs" "^ +2$" "$out"
expect "line 4 sees line 1" "^ +5$" "$out"

# "$" continues a batch line; "$" inside a string, a name or a comment does not
cat >cont.pro <<'EOF'
x = 1 + $
  2
print, 'x', x
s = 'cost$'
print, s
y = 3 $ ; a comment with $
  + 4
print, 'y', y
a$ = 9 ; a name ending in $
print, 'a', a$
EOF
out=$(timeout 60 "$KWO" -quiet cont.pro </dev/null 2>&1); rc=$?
[ $rc -eq 0 ] || fail "continuation: status $rc"$'\n'"$out"
expect "continued line" "^x +3$" "$out"
expect "dollar in a string" '^cost\$$' "$out"
expect "continued after a comment" "^y +7$" "$out"
expect "dollar in a name" "^a +9$" "$out"

# ---- lines longer than the line buffer (32,766 characters) are refused,
# never run shortened
blanks=$(printf '%*s' 40000 '')
long="x = 1 & $blanks & x = 2"
refused="Input line is too long for input buffer of 32766 characters\."
out=$(printf '%s\n' "x = 0" "$long" "print, 'x', x" | timeout 60 "$KWO" -quiet 2>&1); rc=$?
[ $rc -eq 1 ] || fail "long piped line: status $rc"
expect "long piped line refused" "$refused" "$out"
expect "long piped line not run" "^x +0$" "$out"
printf '%s\n' "x = 0" "$long" "print, 'x', x" >long.pro
out=$(timeout 60 "$KWO" -quiet long.pro </dev/null 2>&1); rc=$?
[ $rc -eq 1 ] || fail "long batch line: status $rc"
expect "long batch line refused" "$refused" "$out"
expect "long batch line position" "^  At: .*/long\.pro, Line 2$" "$out"
expect "long batch line not run, next runs" "^x +0$" "$out"
out=$(timeout 60 "$KWO" -quiet -e "print, 'start' & $blanks & print, 'end'" 2>&1); rc=$?
[ $rc -eq 1 ] || fail "long -e statement: status $rc"
expect "long -e statement refused" "$refused" "$out"
reject "long -e statement not run" "start" "$out"
lit=$(printf '%*s' 40000 '' | tr ' ' 'a')
out=$(printf '%s\n' "s = '${lit}b'" "print, n_elements(s)" | timeout 60 "$KWO" -quiet 2>&1)
expect "long literal refused" "$refused" "$out"
expect "long literal not stored" "^ +0$" "$out"
out=$(printf '%s\n' "r = execute(string(replicate(32b, 40000)) + 'x = 5')" "print, n_elements(x)" |
      timeout 60 "$KWO" -quiet 2>&1)
expect "long EXECUTE string refused" "String too long: Execute function" "$out"
expect "long EXECUTE string not run" "^ +0$" "$out"
# a line of exactly 32,766 characters is accepted whole
edge="x = 3 $(printf '%*s' 32745 '')& print, 'x', x"
[ ${#edge} -eq 32766 ] || fail "edge line length ${#edge}"
out=$(printf '%s\n' "$edge" | timeout 60 "$KWO" -quiet 2>&1); rc=$?
[ $rc -eq 0 ] || fail "longest line: status $rc"$'\n'"${out:0:400}"
expect "longest line runs" "^x +3$" "$out"
# the implied PRINT of a line near the limit is not tried on a shortened copy
body=$(printf ', 1%.0s' $(seq 10920))
out=$(printf '%s\n' "x = 5" "x$body, 7" | timeout 60 "$KWO" -quiet 2>&1)
reject "implied print not shortened" "^ +1$" "$(tail -n 3 <<<"$out")"

# ---- an interactive session (a terminal) keeps status 0 after an error
if command -v python3 >/dev/null; then
  st=$(timeout 60 python3 - "$KWO" <<'PY'
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], '-quiet'])
def drain(t):
    end = time.time() + t
    while time.time() < end:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                if not os.read(fd, 65536): return
            except OSError:
                return
for line in ('print, nosuch_tty\r', 'exit\r'):
    drain(0.5)
    os.write(fd, line.encode())
drain(1.0)
print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
PY
)
  [ "$st" = 0 ] || fail "interactive session after an error: status [$st]"
fi

echo "$fails failure(s)"
finish
