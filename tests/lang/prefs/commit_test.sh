#!/usr/bin/env bash
# Committing preferences rewrites the user file: header, entries, private mode,
# selective commits, defaults leaving the file, commit callbacks, and a failed
# commit that keeps its pending changes and leaves no temporary file.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
for v in $(env | grep -i '^kwo_' | cut -d= -f1); do unset "$v"; done
fails=0
fail() { echo "FAIL: $*"; fails=1; }
run() { printf "$1\nexit\n" | "$KWO" -quiet 2>&1; }

userfile=$(run "help, /preferences" | sed -n 's/^User File: //p')
[ -n "$userfile" ] || { echo "FAIL: no user file path"; exit 1; }
dir=$(dirname "$userfile")

# HELP, /PREFERENCES: file lines, pending count, short and full forms.
out=$(run "help, /preferences, names='ZZZ*'")
[ "$(wc -l <<<"$out")" -eq 3 ] && grep -q '^# Changes Pending: 0$' <<<"$out" || fail "HELP with no match: $out"
out=$(run "help, /preferences, names='kwo_rbuf_s*'")
grep -qxF 'General User Environment:' <<<"$out" || fail "HELP group title: $out"
grep -qxF '  KWO_RBUF_SIZE                 DEFAULT  = 500' <<<"$out" || fail "HELP short form: $out"
out=$(run "help, /preferences, /full, names='KWO_EXCEPT'")
grep -qxF "** $(printf '%-40s' KWO_EXCEPT) LONG(EXCEPT)" <<<"$out" || fail "HELP full form: $out"
grep -qxF '       1 (OnInterpreterHalt, Halt)' <<<"$out" || fail "HELP allowed values: $out"
grep -qxF '   Effective Value(Default): OnInterpreterHalt(1)' <<<"$out" || fail "HELP effective value: $out"
out=$(run "help, /preferences, /brief, names='KWO_CPU_TPOOL*'")
want=$(printf '%s\n' '!CPU Settings:' '    KWO_CPU_TPOOL_MAX_ELTS          KWO_CPU_TPOOL_MIN_ELTS' '    KWO_CPU_TPOOL_NTHREADS')
[ "$(tail -n 3 <<<"$out")" = "$want" ] || fail "HELP brief columns: $out"
# Pending names in HELP's columns, the listing right after them; long
# strings cut to the room left on the line.
long=/a/very/long/directory/name/that/goes/on/and/on
out=$(KWO_PATH="$long" run "pref_set, 'KWO_MORE', 0, 'KWO_RBUF_SIZE', 9, 'KWO_PROMPT', 'P> '\nhelp, /preferences, names='KWO_PATH'\nhelp, /preferences, /full, names='KWO_PATH'")
want=$(printf '%s\n' '# Changes Pending: 3' '    KWO_MORE            KWO_PROMPT  KWO_RBUF_SIZE' 'Directories And Search Paths:' \
  "  KWO_PATH                      ENV      = '${long:0:24}'...")
[ "$(sed -n 3,6p <<<"$out")" = "$want" ] || fail "HELP pending names and short form: $out"
grep -qxF -- "   Effective Value(EnvVar): '${long:0:39}'..." <<<"$out" || fail "HELP full form of a long string: $out"
grep -qxF -- "       Default: '<KWO_DEFAULT>'" <<<"$out" || fail "HELP full form, other slot: $out"

# A commit made with a permissive umask still gives a private file.
out=$(umask 000; run "pref_set, 'KWO_THEME', 'dark'\npref_set, 'KWO_RBUF_SIZE', 100, 'KWO_PROMPT', '  X> ', /commit\nprint, pref_get(/num_pending)\nprint, '<' + !prompt + '>'")
[ -f "$userfile" ] || { echo "FAIL: no user file after a commit: $out"; exit 1; }
[ "$(stat -c %a "$userfile")" = 600 ] || fail "user file mode $(stat -c %a "$userfile")"
grep -Eq '^ +1$' <<<"$out" || fail "the change made before /COMMIT stays pending: $out"
grep -qF '<  X> >' <<<"$out" || fail "commit callback did not update !PROMPT: $out"
ls "$dir" | grep -q '^kwo_.*\.pref$' && fail "temporary file left: $(ls "$dir")"

# Header: rule, labelled lines, explanatory text, rule, empty line.
rule=$(printf '#%.0s' $(seq 68))
mapfile -t lines <"$userfile"
[ "${lines[0]}" = "$rule" ] || fail "first line: ${lines[0]}"
[ "${lines[1]}" = "#" ] || fail "second line: ${lines[1]}"
[ "${lines[2]}" = "# File:    $userfile" ] || fail "File line: ${lines[2]}"
[ "${lines[3]}" = "# Purpose: KWO User Preference File" ] || fail "Purpose line: ${lines[3]}"
[[ "${lines[4]}" == "# User:    "*@* ]] || fail "User line: ${lines[4]}"
[[ "${lines[5]}" =~ ^"# Date:    "[A-Z][a-z]{2}" "[A-Z][a-z]{2}" "[0-9]{2}" "[0-9]{2}:[0-9]{2}:[0-9]{2}" "[0-9]{4}$ ]] ||
  fail "Date line: ${lines[5]}"
[[ "${lines[6]}" =~ ^"# Creator: KWO "[0-9.]+" (linux x86_64 m64 f64)"$ ]] || fail "Creator line: ${lines[6]}"
[ "${lines[8]}" = "#    This is your KWO user preference file. KWO created it" ] || fail "text line: ${lines[8]}"
[ "${lines[34]}" = "# or lost." ] || fail "last text line: ${lines[34]}"
[ "${lines[36]}" = "$rule" ] && [ -z "${lines[37]}" ] || fail "header end: ${lines[36]} / ${lines[37]}"
body=$(tail -n +39 "$userfile" | od -c | tr -s ' ')
want=$(printf "KWO_PROMPT : '  X> '\r\nKWO_RBUF_SIZE : 100\n" | od -c | tr -s ' ')
[ "$body" = "$want" ] || fail "entries: $(tail -n +39 "$userfile" | cat -A)"

# A new session reads the committed values from the user file.
out=$(run "s = pref_get('KWO_RBUF_SIZE', /structure)\nprint, s.value_effective, ' ', s.current_source\nprint, '<' + pref_get('KWO_PROMPT') + '>'")
grep -Eq '^ +100 USERFILE$' <<<"$out" || fail "committed value not read back: $out"
grep -qF '<  X> >' <<<"$out" || fail "quoted value not read back: $out"

# Committing a default removes the entry; PREF_COMMIT with names is selective.
out=$(run "pref_set, 'KWO_RBUF_SIZE', /default\npref_set, 'KWO_MORE', 'off'\npref_commit, 'KWO_RBUF_SIZE'\ns = pref_get('KWO_RBUF_SIZE', /structure)\nprint, s.value_effective, ' ', s.current_source, ' ', pref_get(/num_pending)")
grep -Eq '^ +500 DEFAULT +1$' <<<"$out" || fail "default commit: $out"
grep -q 'KWO_RBUF_SIZE' "$userfile" && fail "default value still in the file"
grep -q "KWO_PROMPT : '  X> '" "$userfile" || fail "other entries must stay"
grep -q 'KWO_MORE' "$userfile" && fail "an unselected change was written"

# Named-value preferences are written by their first alias.
run "pref_set, 'KWO_MORE', 0, 'KWO_EXCEPT', 2, /commit" >/dev/null
grep -q '^KWO_MORE : False$' "$userfile" || fail "BOOLEAN entry: $(cat -A "$userfile" | tail -4)"
grep -q '^KWO_EXCEPT : AfterStmt$' "$userfile" || fail "EXCEPT entry"

# A run-time preference file gives pending changes; errors in it are reported and reading goes on.
printf 'KWO_RBUF_SIZE : 77\nbroken line\nKWO_GR_TTCACHESIZE : 300\n' >"$work/run.pref"
out=$(run "pref_set, filename='$work/run.pref'\nprint, pref_get(/num_pending), pref_get('KWO_RBUF_SIZE')")
grep -Eq '^ +2 +500$' <<<"$out" || fail "run-time file: $out"
grep -qF 'Syntax error on line 2 of preference file' <<<"$out" || fail "run-time file syntax error: $out"
# A directory is no preference file.
out=$(run "pref_set, filename='$work'\nprint, 'pending', pref_get(/num_pending)")
grep -qF 'Is a directory' <<<"$out" || fail "run-time file that is a directory: $out"
grep -q '^% Execution halted' <<<"$out" || fail "run-time file that is a directory must stop: $out"

# A commit that cannot replace the user file keeps its pending changes.
mv "$userfile" "$work/saved.pref"
mkdir -p "$userfile/blocker"
out=$(run "pref_set, 'KWO_RBUF_SIZE', 9\ncatch, err\nif err eq 0 then pref_commit\ncatch, /cancel\nprint, 'pending', pref_get(/num_pending)")
grep -Eq '^pending +1$' <<<"$out" || fail "failed commit must keep pending changes: $out"
grep -q '^% ' <<<"$out" || fail "failed commit must report: $out"
ls "$dir" | grep -q '^kwo_.*\.pref$' && fail "temporary file left after a failed commit: $(ls "$dir")"

[ $fails -eq 0 ] && echo "PASS"
exit $fails
