#!/usr/bin/env bash
# Shell-level tests of the console program: command-line options, statements
# piped on standard input, batch files, executive commands, errors with their
# traceback, the journal and the command history file.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
export KWO_PATH="$here/fixtures:<KWO_DEFAULT>"
# settings of the calling environment must not change what the session prints
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_PATH_CACHE_DISABLE KWO_RBUF_SIZE KWO_RBUF_PERSIST
cd "$here"

# ---- -e runs one statement; the banner goes to standard error
out=$("$KWO" -e "x = [1,2,3] * 2 & print, x" 2>/dev/null)
[ "$out" = "       2       4       6" ] || fail "-e output: [$out]"
err=$("$KWO" -e "print, 1" 2>&1 >/dev/null)
expect "banner" "^KWO 9\.2\.0 " "$err"
err=$("$KWO" -quiet -e "print, 1" 2>&1 >/dev/null)
reject "quiet banner" "KWO 9\.2\.0" "$err"

# ---- user arguments
out=$("$KWO" -quiet -e "a = command_line_args(count=n) & print, n & print, a" -args a -b c 2>&1)
expect "-args count" "^ +3$" "$out"
expect "-args values" "^a -b c$" "$out"
out=$("$KWO" -quiet -arg one -e "print, command_line_args()" 2>&1)
expect "-arg value" "^one$" "$out"

# ---- preferences from the command line and from a -pref file
out=$("$KWO" -quiet -KWO_PATH /tmp/kwo_cli_pref_a -e "print, !path" 2>&1)
expect "preference option" "/tmp/kwo_cli_pref_a" "$out"
printf '# comment line\nkwo_path : /tmp/kwo_cli_pref_b\n' >"$work/test.pref"
out=$("$KWO" -quiet -pref="$work/test.pref" -e "print, !path" 2>&1)
expect "preference file" "/tmp/kwo_cli_pref_b" "$out"
out=$("$KWO" -quiet -pref="$work/test.pref" -kwo_path /tmp/kwo_cli_pref_c -e "print, !path" 2>&1)
expect "option beats file" "/tmp/kwo_cli_pref_c" "$out"
reject "file loses" "kwo_cli_pref_b" "$out"

# ---- command-line errors: text on standard error, failure status
for row in "-quiet=1|-quiet option does not accept the '=' syntax." \
           "-zzz|-zzz option not recognized." \
           "-e|-e must be followed by an KWO statement argument." \
           "-arg|-arg must be followed by a user argument." \
           "-KWO_MORE|-KWO_MORE preference option must be followed by a value argument."; do
  opt=${row%%|*}; want=${row#*|}
  out=$("$KWO" $opt 2>&1); rc=$?
  [ $rc -ne 0 ] || fail "$opt: status 0"
  [ "$out" = "$want" ] || fail "$opt: [$out] instead of [$want]"
done
out=$("$KWO" -e "print, 1" -rt 2>&1); rc=$?
[ $rc -ne 0 ] || fail "-e with -rt accepted"
out=$("$KWO" -e "print, 1" fixtures/exec_fix_batch.pro 2>&1); rc=$?
expect "-e with batch file" "^-e option cannot be specified with batch files$" "$out"

# ---- piped statements run in order; end of input ends the program
out=$(session "a = 5" "print, a * 2" "print, 'last'"); rc=$?
[ $rc -eq 0 ] || fail "piped session status $rc"
expect "piped order" "^ +10$" "$out"
expect "piped last" "^last$" "$out"
reject "no prompt echo" "KWO>" "$out"
out=$(printf 'b = 3\r\nprint, b + 1\rprint, 9\n' | "$KWO" -quiet 2>&1)
expect "CR LF and CR line ends" "^ +4$" "$out"
expect "lone CR line end" "^ +9$" "$out"

# ---- a failing statement leaves the session usable
out=$(session "x = undefined_function_for_exec_test(1)" "print, 'after error'")
expect "error prefix" "^% " "$out"
expect "after error" "^after error$" "$out"
out=$(session "exec_fix_err" "print, 'still here'")
expect "traceback label" "Execution halted at:" "$out"
expect "traceback routine" "EXEC_FIX_ERR" "$out"
expect "session goes on" "^still here$" "$out"

# ---- executive commands
out=$(session ".xyz" ".out 3" ".go" ".continue" ".size" ".")
expect "bad command" "No such executive command: xyz" "$out"
expect "no args" "Unexpected arguments to executive command: \.out" "$out"
expect "go without main" "No valid main program present\." "$out"
expect "continue" "Can't continue from this point\." "$out"
expect "size" "The \.SIZE executive command is obsolete" "$out"
out=$(session ".5" "x = 7" "x" "KWO> print, 'pasted'")
expect "dot digit is a statement" "^ +0\.50*$" "$out"
expect "implicit print" "^ +7$" "$out"
expect "pasted prompt" "^pasted$" "$out"
out=$(session ".run fixtures/exec_fix_main" ".go")
[ "$(grep -c 'main result' <<<"$out")" -eq 2 ] || fail ".run then .go: $out"
expect ".run result" "main result +49" "$out"
out=$(session ".compile fixtures/exec_fix_main" "print, 'compiled only'" ".g")
[ "$(grep -c 'main result' <<<"$out")" -eq 1 ] || fail ".compile runs nothing until .go: $out"
out=$(session ".r fixtures/exec_fix_stop" ".c")
expect ".continue after stop" "continued +2" "$out"
out=$(session "keep1 = 5" ".rnew fixtures/exec_fix_main" "help, keep1")
expect ".rnew runs" "main result +49" "$out"
expect ".rnew deletes variables" "KEEP1 +UNDEFINED" "$out"
out=$(session ".compile fixtures/exec_fix_pro" "r1 = 1" ".reset_session" "help" "help, r1")
reject "reset frees routines" "^EXEC_FIX_PRO" "$out"
expect "reset deletes variables" "R1 +UNDEFINED" "$out"
# A preference change left pending by the old session is dropped by the
# reset: a later commit writes nothing of it.
out=$(session "pref_set, 'KWO_MORE', 0" ".reset_session" "help, /preferences, names='KWO_MORE'" "pref_commit" \
  "print, 'more', pref_get('KWO_MORE')")
expect "reset drops pending preferences" "^# Changes Pending: 0$" "$out"
expect "pending value not committed" "^more +1$" "$out"
reject "pending value not in the user file" "KWO_MORE" "$(cat "$HOME"/.kwo/kwo/pref-*/kwo.pref 2>/dev/null)"
out=$(session ".r fixtures/exec_fix_stop" ".skip" ".c")
expect ".skip" "Skipped to: .*5" "$out"
expect ".skip jumps over a statement" "continued +1" "$out"
out=$(session ".r fixtures/exec_fix_stop" ".s" ".c")
expect ".step" "Stepped to: " "$out"
expect "continue after a step" "continued +2" "$out"
out=$(session ".run -l $work/list.txt -t fixtures/exec_fix_main")
expect "two listings" "Only one listing option \(-l or -t\) is allowed: -t" "$out"
reject "nothing compiled" "main result" "$out"
out=$(session ".compile -t fixtures/exec_fix_pro")
expect "terminal listing" "^ +1 ; A procedure" "$out"
expect "listing line 2" "^ +2 pro exec_fix_pro, out" "$out"
out=$(session ".compile fixtures/exec_fix_pro fixtures/exec_fix_twice")
order=$(grep -o 'Compiled module: [A-Z_]*' <<<"$out" | tr '\n' ' ')
[ "$order" = "Compiled module: EXEC_FIX_PRO Compiled module: EXEC_FIX_TWICE " ] || fail "compile order: $order"
out=$(session ".compile fixtures/exec_fix_noend fixtures/exec_fix_twice")
expect "end-of-file notice" "End of file encountered before end of program" "$out"
out=$(session "@fixtures/exec_fix_noend" "print, 'after'")
reject "no notice for batch files" "End of file encountered" "$out"
out=$(session ".compile -q x")
expect "bad option" "Unknown option specified: -q" "$out"
out=$(session ".run no_such_file_for_exec_test")
expect "missing file" "Error opening file" "$out"

# ---- batch files: "@" at the prompt and on the command line
out=$(session "@fixtures/exec_fix_batch" "print, b1 + 1")
expect "@ batch" "batch value +42" "$out"
expect "@ batch variables" "^ +43$" "$out"
out=$("$KWO" -quiet fixtures/exec_fix_batch.pro </dev/null 2>&1)
expect "batch argument" "batch value +42" "$out"
out=$(session "@no_such_batch_for_exec_test" "print, 'after'")
expect "missing batch" "Error opening file" "$out"
expect "after missing batch" "^after$" "$out"

# ---- the startup file runs before the first statement and after a reset
out=$(printf '%s\n' "print, b1 * 2" ".reset_session" "print, 'end'" | KWO_STARTUP=fixtures/exec_fix_batch.pro "$KWO" -quiet 2>&1)
[ "$(grep -c 'batch value' <<<"$out")" -eq 2 ] || fail "startup file runs twice: $out"
expect "startup variables" "^ +84$" "$out"

# ---- the path cache: names of an absolute !PATH directory are read once
pc="$work/pc"
mkdir -p "$pc"
printf 'function pc_one\n  return, 1\nend\n' >"$pc/pc_one.pro"
out=$(printf '%s\n' "forward_function pc_one, pc_two" "print, pc_one()" \
        "\$printf 'function pc_two\\n  return, 2\\nend\\n' > $pc/pc_two.pro" \
        "print, pc_two()" "path_cache, /clear" "print, pc_two()" "help, /path_cache" |
      KWO_PATH="$pc" "$KWO" -quiet 2>&1)
expect "cached routine found" "^ +1$" "$out"
[ "$(grep -c '^ \+2$' <<<"$out")" -eq 1 ] || fail "new file seen only after PATH_CACHE, /CLEAR: $out"
expect "cache listing" "^!PATH Cache \(Enabled, 1 directories\)$" "$out"
expect "cache directory" "^  $pc/ \(2 files\)$" "$out"
touch "$pc/KWO_NOCACHE"
out=$(printf '%s\n' "forward_function pc_one" "print, pc_one()" "help, /path_cache" | KWO_PATH="$pc" "$KWO" -quiet 2>&1)
expect "uncachable directory" "^  $pc/ \(uncachable\)$" "$out"
expect "found without the cache" "^ +1$" "$out"
out=$(printf '%s\n' "help, /path_cache" | KWO_PATH_CACHE_DISABLE=1 KWO_PATH="$pc" "$KWO" -quiet 2>&1)
expect "disabled cache" "^!PATH Cache \(Disabled, 0 directories\)$" "$out"
out=$(session "print, 'r1'" "help, /recall_commands")
expect "recall listing" "^Recall buffer length: 500$" "$out"
expect "recall entries" "^1	help, /recall_commands$" "$out"
# A committed KWO_RBUF_SIZE resizes the buffer at once, keeping the newest
# commands (own home: the commit writes the user preference file).
mkdir -p "$work/rbuf_home"
out=$(printf '%s\n' "a = 1" "b = 2" "pref_set, 'KWO_RBUF_SIZE', 2, /commit" "help, /recall_commands" \
  "print, 'n', n_elements(recall_commands())" | HOME="$work/rbuf_home" "$KWO" -quiet 2>&1)
expect "resized recall buffer" "^Recall buffer length: 2$" "$out"
expect "newest kept" "^1	help, /recall_commands$" "$out"
expect "next newest kept" "^2	pref_set, 'KWO_RBUF_SIZE', 2, /commit$" "$out"
reject "older commands dropped" "^3	" "$out"
expect "recall_commands size" "^n +2$" "$out"

# ---- shell escape and help request
out=$(session '$echo shell-ok')
expect "shell escape" "^shell-ok$" "$out"

# ---- journal: header, commands, output as comments
out=$(cd "$work" && printf '%s\n' "journal, 'j.pro'" "print, 12345" "journal" | "$KWO" -quiet 2>&1)
j=$(cat "$work/j.pro" 2>/dev/null)
expect "journal banner" "^; KWO 9\.2\.0" "$j"
expect "journal header" "^; Journal File" "$j"
expect "journal date" "^; Date: " "$j"
expect "journal command" "^print, 12345$" "$j"
expect "journal output" "^; +12345$" "$j"
reject "journal start not journaled" "^journal, 'j.pro'" "$j"
# The header names the user even without $USER; a value given to JOURNAL is
# written as PRINT writes it to a unit (an array on one line).
out=$(cd "$work" && printf '%s\n' "journal, 'j2.pro'" "journal, [1, 2, 3]" "journal, 'note'" "journal" |
  env -u USER "$KWO" -quiet 2>&1)
j=$(cat "$work/j2.pro" 2>/dev/null)
expect "journal user" "^; Journal File for $(id -un)@" "$j"
expect "journal array value" "^ +1 +2 +3$" "$j"
expect "journal string value" "^note$" "$j"

# ---- the command history file lists the newest command first
rm -rf "$HOME/.kwo"
session "print, 'h1'" "print, 'h2'" >/dev/null
hist="$HOME/.kwo/kwo/rbuf/history"
[ -f "$hist" ] || fail "history file missing"
first=$(head -n 1 "$hist" 2>/dev/null)
[[ "$first" == "print, 'h2' <!-- "*" -->" ]] || fail "newest history line: [$first]"
[ -f "$HOME/.kwo/kwo/rbuf/Readme.txt" ] || fail "history Readme missing"
perm=$(stat -c %a "$hist" 2>/dev/null)
[ "$perm" = "600" ] || fail "history mode $perm"
out=$(session "x = recall_commands()" "print, x[1]")
expect "history loaded" "^print, 'h2'$" "$out"

echo "$fails failure(s)"
finish
