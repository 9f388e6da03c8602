#!/bin/sh
# Sessions with the real core: the same script of calls on a local client
# and through the engine process gives the same callback log; routine and
# method calls; the engine's death reaches the host as error code 1; the
# engine ends when its host dies.
# Usage: ips_session_test.sh <build bin directory>
set -u
BIN=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
# Time limits guard against hangs only: they stretch with the build.
S=${KWO_TEST_TIME_SCALE:-1}
check() { if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: got [$2] want [$3]"; fail=1; fi; }

for mode in local proxy; do
  rm -rf "$T/$mode" && mkdir -p "$T/$mode"
  (cd "$T/$mode" && HOME="$T/$mode" timeout $((30 * S)) "$BIN/ips_host" $mode "$T/$mode" >"$T/$mode.log" 2>&1)
  check "$mode script status" "$?" 0
done
sed -i "s|$T/local|DIR|g" "$T/local.log"
sed -i "s|$T/proxy|DIR|g" "$T/proxy.log"
if cmp -s "$T/local.log" "$T/proxy.log"; then echo "ok   local and proxy logs agree"; else
  echo "FAIL local and proxy logs differ"; diff "$T/local.log" "$T/proxy.log"; fail=1; fi
# The log holds what the script must see.
for want in "tout 4 [      42]" "getVar !pi: FLOAT 3.14159" "getVar no_such_variable: none" \
            "getVar s: STRING 'text'" "pref KWO_MORE 0" "pref entry unchanged: KWO_MORE 0" \
            "interpreterStopped bpt_proc.pro BPT_PROC 4 0" "stopped at line 4, then -1" "exitDone 0" \
            "  frame 2 BPT_PROC line 4 changed 0x1f count 3" "  var C container BPT_BLOCK" "  var A type 2 attr 0x8 changed 0x1 [       1]" \
            "  var A type 2 attr 0x8 changed 0x1 [      42]" "tout 4 [      42]" "tout 4 [       0]" "  sysvars 1 listed 1" \
            "kwoNotify retype 3 2" "tout 4 [                     7       2.5000000          99           5           3]"; do
  grep -qxF "$want" "$T/local.log" && echo "ok   log has: $want" || { echo "FAIL log lacks: $want"; fail=1; }
done
grep -q "^history print, 'hidden'" "$T/local.log" && { echo "FAIL hidden statement in history"; fail=1; }
check "history entries" "$(grep -c '^history' "$T/local.log")" 9
# print, 6*7 with NOTIFY: started, output, finished, then the stop reports.
check "notify sequence" "$(sed -n 2,6p "$T/local.log" | tr '\n' '|')" \
  "commandStarted|tout 4 [      42]|commandFinished|debugSend (null) 0 (null)|interpreterStopped (null) (null) 0 0|"

mkdir -p "$T/calls"
out=$(cd "$T/calls" && HOME="$T/calls" timeout $((30 * S)) "$BIN/ips_host" calls 2>&1)
check "atomic group order" "$(echo "$out" | grep -E "group|other thread" | tr '\n' '|')" \
  "tout 4 [group 1]|tout 4 [group 2]|tout 4 [other thread]|"
check "over-long statement refused" "$(echo "$out" | grep -c "Statement of 40009 characters refused")" 1
# A call whose routine stops (STOP, breakpoint, a method's STOP): the stop is
# reported before the call's command finishes, the call answers no result,
# and none of its frames is left to continue.
check "stopping calls" "$(echo "$out" | sed -n '/^stopping call stop_fn$/,/^stopping calls done$/p' | awk '
  /^stopping calls done/ { next }
  /^stopping call/ { print; next }
  /\[% (Stop encountered|Breakpoint at):/ { print "report"; next }
  /^commandFinished/ { print "finished"; next }
  /Can.t continue/ { print "cannot continue"; next }
  /\[% At / { print "at " $5 }' | tr '\n' '|')" \
  "$(for c in stop_fn bpt_fn halt; do
       printf 'stopping call %s|report|finished|stopping call %s: no result|cannot continue|at $MAIN$|' $c $c; done)"
for want in "strupcase: ABC" "string: [   7] sorted FORMAT PRINT" "count: 3" "named variable after end: gone" \
            "tout 4 [still usable]"; do
  echo "$out" | grep -qxF "$want" && echo "ok   calls: $want" || { echo "FAIL calls lack: $want"; echo "$out"; fail=1; }
done

# A host that starts its work in serverReady may wait for replies there, in
# a local session and through the engine alike.
for mode in local proxy; do
  mkdir -p "$T/ready-$mode"
  out=$(cd "$T/ready-$mode" && HOME="$T/ready-$mode" timeout $((30 * S)) "$BIN/ips_host" ready-work $mode 2>&1)
  check "work in serverReady ($mode)" "$(echo "$out" | tr '\n' '|')" \
    "getVar ready_var: type 2 flags 0|tout 4 [after ready      11]|exitDone 0|"
done

# A remote client launched by a local session: both see its statement's
# output, it reads the session's variable, detaches, and the session goes on.
mkdir -p "$T/serve"
out=$(cd "$T/serve" && HOME="$T/serve" timeout $((30 * S)) "$BIN/ips_host" serve 2>&1)
check "remote client output seen twice" "$(echo "$out" | grep -c 'from the remote client')" 2
for want in "launched 1" "getVar served: type 2 flags 0" "clientDisconnect 1" "remote client status 0" \
            "tout 4 [server still running]"; do
  echo "$out" | grep -qxF "$want" && echo "ok   serve: $want" || { echo "FAIL serve lacks: $want"; echo "$out"; fail=1; }
done

# A second remote client, launched after the first detached, is still asked
# the session's questions: each notify reaches the host and the remote client.
mkdir -p "$T/serve2"
out=$(cd "$T/serve2" && HOME="$T/serve2" timeout $((30 * S)) "$BIN/ips_host" serve 2 2>&1)
check "questions reach each remote client in turn" "$(echo "$out" | grep -c '^kwoNotify remote-call 2 2$')" 4
check "both remote clients ended" "$(echo "$out" | grep -c '^remote client status 0$')" 2

# Engine death: error code 1, then the host ends with status 0.
mkdir -p "$T/death"
out=$(cd "$T/death" && HOME="$T/death" timeout $((20 * S)) "$BIN/ips_host" engine-death 2>&1)
st=$?
check "engine death status" "$st" 0
echo "$out" | grep -qE "^error [0-9]+ 1$" && echo "ok   engine death fires error 1" || { echo "FAIL no error 1: $out"; fail=1; }
echo "$out" | grep -q "host still running" && { echo "FAIL host outlived its engine"; fail=1; }

# Host death: an engine whose parent dies ends (within 10 s here), while its
# request pipe stays open (held by a process that outlives the parent). The
# parent lives until told to go, so that a busy machine changes nothing.
mkdir -p "$T/host"
mkfifo "$T/host/fifo"
sleep $((30 * S)) > "$T/host/fifo" &
holder=$!
sh -c "\"$BIN/kwo_engine\" -quiet -runLocal -runServer -readFile=3 -writeFile=4 3<'$T/host/fifo' 4>/dev/null &
  echo \$! > '$T/host/pid.new' && mv '$T/host/pid.new' '$T/host/pid'
  while [ ! -e '$T/host/go' ]; do sleep 0.05; done" &
parent=$!
for i in $(seq $((200 * S))); do [ -e "$T/host/pid" ] && break; sleep 0.05; done
epid=$(cat "$T/host/pid" 2>/dev/null)
[ -n "$epid" ] && kill -0 "$epid" 2>/dev/null && echo "ok   engine runs while its host lives" ||
  { echo "FAIL engine not running"; fail=1; }
touch "$T/host/go"
wait $parent
gone=no
for i in $(seq $((100 * S))); do
  if ! kill -0 "$epid" 2>/dev/null; then gone=yes; break; fi
  sleep 0.1
done
check "engine ends soon after its host" "$gone" yes
kill "$holder" 2>/dev/null
kill -9 "$epid" 2>/dev/null

# Corrupt streams end the connection cleanly: the engine's server reader
# (requests) and a proxy's reader (events), each with its pipe held open so
# that only the protocol error can end it.
le32() { /usr/bin/python3 -c "import struct,sys; sys.stdout.buffer.write(b''.join(struct.pack('<i', int(a)) for a in sys.argv[1:]))" "$@"; }
corrupt() {  # name, reader (engine|proxy), hold (1: pipe stays open), then the bytes on standard input
  name=$1; who=$2; hold=$3
  rm -f "$T/c.fifo" "$T/c.bytes"; mkfifo "$T/c.fifo"
  cat > "$T/c.bytes"
  { cat "$T/c.bytes"; [ $hold = 1 ] && sleep $((10 * S)); } > "$T/c.fifo" &
  holder=$!
  if [ $who = engine ]; then
    (cd "$T" && HOME="$T" timeout $((10 * S)) "$BIN/kwo_engine" -quiet -runLocal -runServer -readFile=3 -writeFile=4 3<"$T/c.fifo" 4>/dev/null >/dev/null 2>"$T/c.err")
  else
    (cd "$T" && HOME="$T" timeout $((10 * S)) "$BIN/ips_host" attach 3<"$T/c.fifo" 4>/dev/null >"$T/c.out" 2>"$T/c.err")
  fi
  st=$?
  kill $holder 2>/dev/null; wait $holder 2>/dev/null
  if [ $st = 0 ] && ! grep -q "ERROR: \|runtime error" "$T/c.err"; then echo "ok   corrupt $who stream: $name"; else
    echo "FAIL corrupt $who stream: $name (status $st)"; cat "$T/c.err"; fail=1; fi
}
le32 99 | corrupt "unknown request type" engine 1
le32 1 0 0 0 -5 | corrupt "negative statement length" engine 1
le32 1 0 0 0 2147483647 | corrupt "huge statement length" engine 1
le32 3 0 0 0 0 -7 | corrupt "negative name length" engine 1
le32 25 1073741824 | corrupt "huge list in an answer" engine 1
le32 27 0 0 0 0 2147483647 | corrupt "huge name length in a describe request" engine 1
le32 77 | corrupt "unknown event type" proxy 1
le32 8 0 5 -2 | corrupt "negative output length" proxy 1
le32 33 0 0 1 | corrupt "truncated variable" proxy 0
le32 1 0 0 0 9 | corrupt "truncated statement" engine 0
/usr/bin/python3 -c "
import struct, sys
cell = struct.pack('<BBB5x16x', 2, 0x14, 0)
desc = struct.pack('<qqqqBBhi', 2, 6, 4, 0, 1, 0, 0, 0) + struct.pack('<8q', 4, 0, 0, 0, 0, 0, 0, 0) + bytes(24)
sys.stdout.buffer.write(struct.pack('<iqi', 33, 1, 1) + cell + desc)" | corrupt "array byte count mismatch" proxy 1
le32 35 1 0 -4 | corrupt "negative history count" proxy 1
le32 36 1 0 10 -9 | corrupt "negative description length" proxy 1
# A stream that ends after the exit-done event: the session exited, so the
# engine's end is no failure and the host hears no error.
le32 26 0 > "$T/exit.bytes"
out=$(cd "$T" && HOME="$T" timeout $((10 * S)) "$BIN/ips_host" attach 3<"$T/exit.bytes" 4>/dev/null 2>&1)
check "end of stream after exit done" "$(echo "$out" | tr '\n' '|')" "exitDone 0|reader ended|"
exit $fail
