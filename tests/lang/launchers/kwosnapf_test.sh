#!/usr/bin/env bash
# KWOSnapF hands its command line to the user's workbench listening on
# 127.0.0.1 port 51000 + h(login name), or starts kwode from its own
# directory. Ports are checked against a Python int32 oracle, for the real
# login name and (in a private mount namespace with a renamed passwd entry)
# for a table of names; a listener of another user (nobody) on the port is
# not trusted. A stub kwode records its arguments.
#
# The ports are fixed by the login name, so where it can the test runs in a
# network namespace of its own (only its loopback device), apart from other
# runs of itself and from real workbenches. Not root, a user namespace owns
# that network namespace (to bring its loopback up) and a nested one gives
# the test back its own uid, so the login name and the owners are unchanged.
if [ -z "${KWO_SNAP_NETNS:-}" ] && command -v ip >/dev/null; then
  if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec env KWO_SNAP_NETNS=1 unshare -n -- bash -c 'ip link set lo up && exec bash "$0"' "$0"
  elif [ "$(id -u)" != 0 ]; then
    inner='ip link set lo up && exec unshare --map-user="$0" --map-group="$1" -- "${@:2}"'
    unshare -rn -- bash -c "$inner" "$(id -u)" "$(id -g)" true 2>/dev/null &&
      exec env KWO_SNAP_NETNS=1 unshare -rn -- bash -c "$inner" "$(id -u)" "$(id -g)" bash "$0"
  fi
fi
. "$(dirname "$0")/../lib/testlib.sh"
[ -n "${KWO_SNAP_NETNS:-}" ] || echo "note: no network namespace of its own; ports are shared with the machine"
bin=$(dirname "$(readlink -f "$KWO")")
py=/usr/bin/python3

app=$work/app
mkdir -p "$app"
cp "$bin/KWOSnapF" "$app/"
cat >"$app/kwode" <<'STUB'
#!/bin/sh
here=$(dirname "$0")
{ printf '%s\0' "$0" "$@"; } >"$here/argv.tmp" && mv "$here/argv.tmp" "$here/argv.rec"
STUB
chmod +x "$app/kwode"
snap=$app/KWOSnapF

# oracle NAME: the port, with h wrapped to a signed 32-bit integer.
oracle() {
  $py -c '
import ctypes, sys
h = 0
for b in sys.argv[1].encode("utf-8", "surrogateescape"):
    h = ctypes.c_int32(h * 33 + ctypes.c_int8(b).value).value
r = abs(h) % 1000
print(51000 + (-r if h < 0 else r))' "$1"
}

# listen PORT OUT [setpriv args...]: a one-connection listener in the
# background ($lpid); OUT gets "ready", then "got <hex of the bytes>".
# With $listen_v6 set it listens on [::] for IPv4 as well. The ports are
# fixed, so the listener of the case before is ended first, and a listener
# closes its listening socket as soon as it has accepted: a later
# connection must never land in the backlog of one that no longer accepts.
listener_py='
import socket, sys
limit = float(sys.argv[2])
v6 = len(sys.argv) > 3  # a dual-stack listener on [::]
s = socket.socket(socket.AF_INET6 if v6 else socket.AF_INET)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if v6:
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
try:
    s.bind(("::" if v6 else "127.0.0.1", int(sys.argv[1])))
except OSError as e:
    print("bind failed", e, flush=True); sys.exit(1)
s.listen(1)
print("ready", flush=True)
s.settimeout(limit)
try:
    c, _ = s.accept()
except socket.timeout:
    print("no connection", flush=True); sys.exit(0)
s.close()
c.settimeout(limit)
data = b""
while True:
    b = c.recv(65536)
    if not b:
        break
    data += b
print("got", data.hex(), flush=True)'
# Hang guards only, stretched with the build: the listener's wait for its
# connection and its data, and the polls that wait for the listener.
listen_limit=$((20 * KWO_TEST_TIME_SCALE))
lpid=
# end_listener: the listener of the last case, if any, has ended and so
# holds its port no more (its result has been read by then).
end_listener() {
  [ -n "$lpid" ] || return 0
  stop_job -KILL "$lpid"
  wait "$lpid" 2>/dev/null
  lpid=
}
listen() {
  local port=$1 out=$2; shift 2
  end_listener
  : >"$out"
  "$@" $py -c "$listener_py" "$port" "$listen_limit" ${listen_v6:+v6} >"$out" 2>&1 &
  lpid=$!
  local i
  # Whole lines: "bind failed ... Address already in use" holds "ready".
  for i in $(seq $((600 * KWO_TEST_TIME_SCALE))); do
    grep -q -x -e ready -e 'bind failed.*' "$out" && break
    kill -0 "$lpid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q -x ready "$out" || { fail "listener on $port: $(cat "$out")"; end_listener; return 1; }
}
# received OUT: the bytes the listener got, once it has written its last line.
# Called inside $(...), a subshell that cannot wait for the listener, so it
# polls the listener's output instead (the listener ends within twice its
# limit: one for the connection, one for the data).
received() {
  local i
  for i in $(seq $(((2 * listen_limit + 5) * 20))); do grep -q -e '^got' -e '^no connection' "$1" && break; sleep 0.05; done
  $py -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$(sed -n 's/^got //p' "$1")"
}
wait_for() { local i; for i in $(seq $((300 * KWO_TEST_TIME_SCALE))); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
kwode_argv() { tr '\0' '|' <"$app/argv.rec"; }

# The oracle's table.
for nv in ab:51299 root:51476 kwouser:51224; do
  same "$(oracle "${nv%%:*}")" "${nv#*:}" "oracle port of ${nv%%:*}"
done

me=$(id -un)
port=$(oracle "$me")

# A workbench of our own listening: it gets the command line, each name
# whole (quoted when it holds a blank), and nothing is started.
for case in "/tmp/a b.pro|\"/tmp/a b.pro\"" '"/tmp/quoted.pro"|"/tmp/quoted.pro"' "|"; do
  args=${case%%|*} want=${case#*|}
  rm -f "$app/argv.rec"
  listen "$port" "$work/l.out" || continue
  if [ -n "$args" ]; then out=$("$snap" "$args" 2>&1); rc=$?; else out=$("$snap" 2>&1); rc=$?; fi
  same "$rc|$out" "0|" "sent [$args]: status and output"
  same "$(received "$work/l.out")" "$want" "sent [$args]: bytes received"
  [ -e "$app/argv.rec" ] && fail "sent [$args]: kwode was started as well"
done
# Several arguments: one command line, quotes and backslashes escaped where
# a name holds them.
rm -f "$app/argv.rec"
listen "$port" "$work/l.out" && {
  "$snap" a.pro "b c.pro" 'c"d.pro' 'e f\' 'g\"h' '' >/dev/null 2>&1
  same "$(received "$work/l.out")" 'a.pro "b c.pro" "c\"d.pro" "e f\\" "g\\\"h" ""' "several arguments"
  [ -e "$app/argv.rec" ] && fail "several arguments: kwode was started instead ($(kwode_argv)); listener: $(cat "$work/l.out")"
}

# A dual-stack listener of our own on [::] (its end is listed in tcp6).
if listen_v6=1 listen "$port" "$work/l.out"; then
  rm -f "$app/argv.rec"
  "$snap" six.pro >/dev/null 2>&1
  same "$(received "$work/l.out")" "six.pro" "dual-stack listener"
  [ -e "$app/argv.rec" ] && fail "dual-stack listener: kwode was started as well"
fi

# Nobody listening: kwode from the helper's own directory with the same
# arguments, exactly.
end_listener
for args in "/tmp/a b.pro" '"/tmp/q.pro"' '-e'; do
  rm -f "$app/argv.rec"
  out=$("$snap" "$args" 2>&1); rc=$?
  same "$rc|$out" "0|" "start [$args]: status and output"
  wait_for "$app/argv.rec" && same "$(kwode_argv)" "$app/kwode|$args|" "start [$args]: kwode argv" ||
    fail "start [$args]: kwode not started"
done
rm -f "$app/argv.rec"
"$snap" >/dev/null 2>&1
wait_for "$app/argv.rec" && same "$(kwode_argv)" "$app/kwode|" "start without arguments"

# kwode missing: the message on standard output, status 0.
mkdir -p "$work/bare"
cp "$bin/KWOSnapF" "$work/bare/"
out=$("$work/bare/KWOSnapF" x.pro 2>/dev/null); rc=$?
same "$rc|$out" "0|Failed to CreateProcess: $work/bare/kwode" "no kwode"

# A listener of another user on our port is refused: nothing is sent, the
# workbench is started instead.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  rm -f "$app/argv.rec"
  if listen "$port" "$work/l.out" setpriv --reuid=nobody --regid=nogroup --clear-groups; then
    out=$("$snap" secret.pro 2>&1); rc=$?
    same "$rc|$out" "0|" "foreign listener: status and output"
    same "$(received "$work/l.out")" "" "foreign listener: bytes received"
    wait_for "$app/argv.rec" && same "$(kwode_argv)" "$app/kwode|secret.pro|" "foreign listener: kwode started" ||
      fail "foreign listener: kwode not started"
  fi
else
  echo "note: not root, the foreign-listener case is skipped"
fi

# Other login names: our passwd entry renamed in a private mount namespace.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  for name in ab root kwouser $'\xff\xfe' "a_rather_long_login_name_wrapping"; do
    p=$(oracle "$name")
    awk -F: -v OFS=: -v uid="$(id -u)" -v name="$name" '$3 == uid && !done { $1 = name; done = 1 } 1' \
      /etc/passwd >"$work/passwd"
    # One retry: a loaded machine has once lost this case without a trace;
    # the first attempt's evidence is printed so a repeat can be diagnosed.
    for attempt in 1 2; do
      rm -f "$app/argv.rec"
      listen "$p" "$work/l.out" || continue 2
      snap_out=$(unshare -m -- sh -c 'mount --bind "$1" /etc/passwd && exec "$2" "$3"' sh "$work/passwd" "$snap" "n.pro" 2>&1)
      got=$(received "$work/l.out")
      [ "$got" = "n.pro" ] && break
      [ $attempt = 2 ] && break
      echo "note: login name [$name], port $p: first attempt got [$got]; snap said [$snap_out];" \
        "listener: [$(cat "$work/l.out")]; kwode started: $([ -e "$app/argv.rec" ] && echo yes || echo no)"
    done
    same "$got" "n.pro" "login name [$name], port $p"
  done
else
  echo "note: no private mount namespace, the table of login names is skipped"
fi
end_listener
finish
