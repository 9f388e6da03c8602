#!/usr/bin/env bash
# url_handler hands the whole link to <bin>/kwort as exactly one argument:
# argv = kwort, <ROOT>/lib/hook/kwomeru_scheme_handler.sav, -quiet, -arg,
# link, started in the handler's directory; quotes, blanks and option-like
# text in the link stay inside that one argument. A stub kwort records its
# arguments (NUL-separated) and working directory.
. "$(dirname "$0")/../lib/testlib.sh"
bin=$(dirname "$(readlink -f "$KWO")")

root=$work/App\ Root
appbin=$root/bin/bin.x86_64
mkdir -p "$appbin"
cp "$bin/url_handler" "$appbin/"
cat >"$appbin/kwort" <<'STUB'
#!/bin/sh
here=$(dirname "$0")
{ printf '%s\0' "$0" "$@"; pwd; } >"$here/argv.tmp" && mv "$here/argv.tmp" "$here/argv.rec"
STUB
chmod +x "$appbin/kwort"
hook="$root/lib/hook/kwomeru_scheme_handler.sav"

# wait_for FILE: up to 10 s for the detached runtime's record
wait_for() { local i; for i in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }

# check NAME LINK-EXPECTED HANDLER ARGS...: runs the handler, compares its
# output and status and the runtime's record.
check() {
  local name=$1 link=$2 handler=$3; shift 3
  rm -f "$appbin/argv.rec"
  local out err rc
  out=$("$handler" "$@" 2>"$work/err"); rc=$?
  err=$(cat "$work/err")
  same "$rc|$out|$err" "0||" "$name: status, stdout, stderr"
  if ! wait_for "$appbin/argv.rec"; then fail "$name: the runtime was not started"; return; fi
  { printf '%s\0' "$appbin/kwort" "$hook" -quiet -arg "$link"; printf '%s\n' "$appbin"; } >"$work/want"
  cmp -s "$work/want" "$appbin/argv.rec" ||
    fail "$name: runtime argv"$'\n'"$(od -c "$appbin/argv.rec")"$'\n'"want"$'\n'"$(od -c "$work/want")"
}

h=$appbin/url_handler
check "blanks, quotes, option text" 'kwo://a b?"x" -e y' "$h" 'kwo://a b?"x" -e y'
check "link in quotes" '"kwo://q"' "$h" '"kwo://q"'
check "no link" '' "$h"
check "empty link" '' "$h" ''
check "option-like link" '-quiet' "$h" '-quiet'
check "several arguments joined" "kwo://a -e print,1" "$h" 'kwo://a' '-e' 'print,1'
check "control bytes and UTF-8" $'kwo://\t\xc3\xa9;$(x)`y`' "$h" $'kwo://\t\xc3\xa9;$(x)`y`'
# Started through a link elsewhere, the handler still finds its own directory.
mkdir -p "$work/elsewhere"
ln -s "$appbin/url_handler" "$work/elsewhere/kwo-open"
check "through a symbolic link" 'kwo://s' "$work/elsewhere/kwo-open" 'kwo://s'
rm -f "$appbin/argv.rec"
(cd "$work/elsewhere" && PATH="$work/elsewhere:$PATH" kwo-open kwo://p >/dev/null 2>&1)
wait_for "$appbin/argv.rec" && [ "$(tr '\0' '\n' <"$appbin/argv.rec" | sed -n 5p)" = kwo://p ] ||
  fail "started through PATH"

# No runtime, or one that cannot run: the system's text on stderr, status 255.
lone=$work/lone/bin/x
mkdir -p "$lone"
cp "$bin/url_handler" "$lone/"
out=$("$lone/url_handler" kwo://x 2>"$work/err"); rc=$?
same "$rc|$out|$(cat "$work/err")" "255||No such file or directory" "no runtime beside the handler"
printf '#!/bin/sh\ntouch "$(dirname "$0")/ran"\n' >"$lone/kwort"
chmod 0644 "$lone/kwort"
out=$("$lone/url_handler" kwo://x 2>"$work/err"); rc=$?
same "$rc|$out|$(cat "$work/err")" "255||Permission denied" "runtime not executable"
[ -e "$lone/ran" ] && fail "a runtime that is not executable ran"
finish
