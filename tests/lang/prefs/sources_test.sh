#!/usr/bin/env bash
# Where preference values come from: default < user file < distribution file
# < environment < command line, and what loading reports about bad entries.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
# Only the variables this test sets name preferences.
for v in $(env | grep -i '^kwo_' | cut -d= -f1); do unset "$v"; done
fails=0
fail() { echo "FAIL: $*"; fails=1; }
# Messages are wrapped at the terminal width: compare texts without white space.
has() { grep -qF -- "$(tr -d ' \n' <<<"$1")" <<<"$(tr -d ' \n' <<<"$2")"; }

# Prints "<value> <source>" for each preference named in $1 (blank separated).
show() {
  local names=$1; shift
  local cmds=""
  for n in $names; do
    cmds+="s = pref_get('$n', /structure) & v = s.value_effective & if size(v, /type) ne 7 then v = strtrim(v, 2) & print, '<' + v + '|' + s.current_source + '>'\n"
  done
  printf "${cmds}exit\n" | "$@" -quiet 2>&1
}

userfile=$(printf "help, /preferences\nexit\n" | "$KWO" -quiet 2>&1 | sed -n 's/^User File: //p')
[ -n "$userfile" ] || { echo "FAIL: no user file path"; exit 1; }
mkdir -p "$(dirname "$userfile")"

# Default only.
out=$(show KWO_RBUF_SIZE "$KWO")
grep -qF '<500|DEFAULT>' <<<"$out" || fail "default: $out"

# User file: one entry per case of the format.
printf '%s\r\n' \
  '# comment line' \
  '   # indented comment' \
  '' \
  'kwo_rbuf_size : 10' \
  'KWO_MORE : 1' \
  'KWO_EXCEPT: halt' \
  "KWO_PROMPT : '  Q> '" \
  'KWO_MSG_PREFIX : ## ' \
  'no colon here' \
  'KWO_DIR : /somewhere' \
  'KWO_NOPE : 3' \
  'KWO_GR_WIN_WIDTH : 0' \
  'KWO_THEME : Purple' >"$userfile"
out=$(show "KWO_RBUF_SIZE KWO_MORE KWO_EXCEPT KWO_PROMPT KWO_MSG_PREFIX KWO_GR_WIN_WIDTH" "$KWO")
for want in '<10|USERFILE>' '<1|DEFAULT>' '<1|DEFAULT>' '<  Q> |USERFILE>' '<##|USERFILE>' '<640|DEFAULT>'; do
  grep -qF -- "$want" <<<"$out" || fail "user file: missing $want in: $out"
done
for want in \
  "% Syntax error on line 9 of preference file: $userfile." \
  "% The value of this preference can only be set via an external source (environment variable or command line preference file): KWO_DIR(user preference file $userfile, line 10)." \
  "% Unknown preference: KWO_NOPE(user preference file $userfile, line 11)." \
  "% Preference value (0) is outside allowed range LONG(1 <= v): KWO_GR_WIN_WIDTH(user preference file $userfile, line 12)." \
  "% Invalid preference value (Purple) for type LONG(THEME): KWO_THEME(user preference file $userfile, line 13)."; do
  has "$want" "$out" || fail "loading report missing: $want :: $out"
done

# A damaged file: a NUL byte inside a number or an alias leaves no valid value.
printf 'KWO_MORE : \0x\nKWO_RBUF_SIZE : 7\0 junk\nKWO_EXCEPT : stmt\0\nKWO_GR_TTCACHESIZE : 300\n' >"$userfile"
out=$(show "KWO_MORE KWO_RBUF_SIZE KWO_EXCEPT KWO_GR_TTCACHESIZE" "$KWO")
[ "$(grep '^<' <<<"$out" | tr '\n' ' ')" = '<1|DEFAULT> <500|DEFAULT> <1|DEFAULT> <300|USERFILE> ' ] ||
  fail "NUL bytes in values: $out"
has "% Invalid preference value (7) for type LONG(1 <= v): KWO_RBUF_SIZE(user preference file $userfile, line 2)." "$out" ||
  fail "NUL byte after a number: $out"
has "for type LONG(EXCEPT): KWO_EXCEPT(user preference file $userfile, line 3)." "$out" || fail "NUL byte after an alias: $out"

# Distribution file (under KWO_DIR, which only the environment may set).
printf 'KWO_RBUF_SIZE : 10\n' >"$userfile"
mkdir -p "$work/dist/resource/pref"
printf 'KWO_RBUF_SIZE : 20\nKWO_WDE_EDIT_CWD : 1\n' >"$work/dist/resource/pref/kwo.pref"
out=$(KWO_DIR="$work/dist" show "KWO_RBUF_SIZE KWO_DIR" "$KWO")
grep -qF '<20|DISTFILE>' <<<"$out" || fail "distribution file: $out"
grep -qF "<$work/dist|ENV>" <<<"$out" || fail "KWO_DIR from the environment: $out"
has "% Obsolete preference in distribution preference file: KWO_WDE_EDIT_CWD(KWO distribution preference file $work/dist/resource/pref/kwo.pref, line 2)." "$out" ||
  fail "obsolete entry of the distribution file: $out"

# Environment: any case of the name; an empty BOOLEAN is true; an empty number is an error.
out=$(KWO_DIR="$work/dist" kwo_rbuf_size=30 KWO_QUIET= KWO_GR_TTCACHESIZE= show "KWO_RBUF_SIZE KWO_QUIET" "$KWO")
grep -qF '<30|ENV>' <<<"$out" || fail "environment: $out"
grep -qF '<1|ENV>' <<<"$out" || fail "empty BOOLEAN variable: $out"
has '% Preference requires non-empty value: KWO_GR_TTCACHESIZE(environment variable).' "$out" ||
  fail "empty number variable: $out"

# Command line: a -pref file, options over it, the last option for a name wins.
printf 'KWO_RBUF_SIZE : 40\nKWO_PREF_DIR : kwo\nKWO_DEVICE : Z\n' >"$work/cmd.pref"
out=$(cd "$work" && KWO_DIR="$work/dist" KWO_RBUF_SIZE=30 show "KWO_RBUF_SIZE KWO_DEVICE" "$KWO" -pref=cmd.pref)
grep -qF '<40|CMDLINE>' <<<"$out" || fail "command-line file: $out"
grep -qF '<Z|CMDLINE>' <<<"$out" || fail "command-line file entry: $out"
out=$(cd "$work" && KWO_DIR="$work/dist" KWO_RBUF_SIZE=30 show "KWO_RBUF_SIZE" "$KWO" -pref=cmd.pref \
  -KWO_RBUF_SIZE 45 -kwo_rbuf_size 50)
grep -qF '<50|CMDLINE>' <<<"$out" || fail "command-line options: $out"
out=$(cd "$work" && printf "print, pref_get('KWO_RBUF_SIZE')\nexit\n" | "$KWO" -quiet -KWO_RBUF_SIZE 0 2>&1)
has '% Preference value (0) is outside allowed range LONG(1 <= v): KWO_RBUF_SIZE(command line preference).' "$out" ||
  fail "bad command-line option: $out"
grep -Eq '^ +10$' <<<"$out" || fail "a bad option leaves the value alone: $out"
# A -pref file that cannot be opened ends the process with a failure status.
out=$(printf "print, 'started'\nexit\n" | "$KWO" -quiet -pref="$work/missing.pref" 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "missing -pref file: exit status 0"
grep -q started <<<"$out" && fail "missing -pref file: the session started"
out=$(printf "print, 'started'\nexit\n" | "$KWO" -quiet -pref="$work" 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "-pref directory: exit status 0"
grep -q started <<<"$out" && fail "-pref directory: the session started"
grep -qF 'Is a directory' <<<"$out" || fail "-pref directory: $out"

# Preferences that initialise system variables follow the effective value.
out=$(printf "print, '<' + !prompt + '>'\nexit\n" | "$KWO" -quiet -KWO_PROMPT "'CMD> '" 2>&1)
grep -qF '<CMD> >' <<<"$out" || fail "!PROMPT from the command line: $out"

[ $fails -eq 0 ] && echo "PASS"
exit $fails
