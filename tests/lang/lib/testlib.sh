# Helpers shared by the shell-level tests; source it after setting nothing:
#   . "$(dirname "$0")/../lib/testlib.sh"
# It requires $KWO (the console program), counts failures in $fails and gives
# each test a scratch directory $work (removed at exit) used as $HOME.
set -u
KWO=${KWO:?set KWO to the console program}
. "$(dirname "${BASH_SOURCE[0]}")/timescale.sh"
kwo_time_scale "$KWO"
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# expect NAME REGEX TEXT / reject NAME REGEX TEXT: a line of TEXT matches (or not)
expect() { grep -E -q -- "$2" <<<"$3" || fail "$1: no match for /$2/ in:"$'\n'"$3"; }
reject() { grep -E -q -- "$2" <<<"$3" && fail "$1: unexpected /$2/ in:"$'\n'"$3"; }
# same GOT WANT NAME: exact comparison
same() { [ "$1" == "$2" ] || fail "$3: got"$'\n'"[$1]"$'\n'"want"$'\n'"[$2]"; }
# session STATEMENT...: runs the statements, one per line, on standard input
session() { printf '%s\n' "$@" | timeout 60 "$KWO" -quiet 2>&1; }
# the status of the test: call last
finish() { exit $((fails > 0)); }
# stop_job [-SIGNAL] PID...: signals those background jobs of this shell
# that still run (default TERM). The number of one that has ended is free
# again and, on a busy machine, soon another test's process.
stop_job() {
  local sig=-TERM pid
  [[ ${1:-} == -* ]] && { sig=$1; shift; }
  for pid in "$@"; do
    jobs -rp | grep -qx -- "$pid" && kill "$sig" "$pid" 2>/dev/null
  done
  return 0
}

# Sessions whose /dev/shm is a 256 KB tmpfs of their own, in a mount
# namespace: small_shm_ready answers whether this machine allows one;
# small_shm STATEMENT... runs the statements there (after the command $pre,
# when set) and gives the output on one line.
small_shm_mount='mount -t tmpfs -o size=256k tmpfs /dev/shm'
small_shm_ready() { unshare -rm sh -c "$small_shm_mount" 2>/dev/null; }
small_shm() {
  printf '%s\n' "$@" | timeout 60 unshare -rm sh -c "$small_shm_mount && ${pre:-true} && exec \"\$@\"" sh "$KWO" -quiet 2>&1 |
    tr '\n' ' ' | tr -s ' '
}

# interrupt_session OUT STATEMENT...: runs the statements from a pipe into OUT,
# sends SIGINT once the line "running" has been printed, and waits for the
# session to end. A signal that comes before the work has started (the
# session still reading the line) is dropped, as an interrupt between
# statements is: it is sent again until the stop shows. The waits are
# bounded so that a broken interrupt fails instead of hanging.
interrupt_session() {
  local out=$1
  shift
  : >"$out"  # emptied here: the session's own redirection may come after the first look
  printf '%s\n' "$@" | "$KWO" -quiet >"$out" 2>&1 &
  local pid=$! n=0
  until grep -q '^running$' "$out" 2>/dev/null; do
    sleep 0.05
    n=$((n + 1))
    if [ $n -gt 1200 ] || ! kill -0 $pid 2>/dev/null; then
      fail "session never reached its work"
      kill -KILL $pid 2>/dev/null
      return
    fi
  done
  n=0
  while kill -0 $pid 2>/dev/null; do
    if [ $((n % 40)) -eq 0 ] && ! grep -q 'Interrupted at:' "$out"; then
      kill -INT $pid 2>/dev/null
    fi
    sleep 0.05
    n=$((n + 1))
    if [ $n -gt 600 ]; then
      fail "session did not stop after SIGINT"
      kill -KILL $pid
      break
    fi
  done
  wait $pid 2>/dev/null
}

# interrupt_once OUT STATEMENT... -- STATEMENT...: a session fed through a
# FIFO runs the statements before "--"; once it has printed the line
# "running", SIGINT is sent once, and when the interrupt has been reported
# ("Interrupt encountered." or "Interrupted at:") the statements after "--"
# follow, then EXIT. The output goes to OUT. Only the statements before
# "--" are in flight when the signal comes, so it cannot land on a later
# one. With INTERRUPT_AFTER set, the signal waits that many seconds more
# (the statement after "running" is then surely under way); INTERRUPT_REPORT
# names another report to wait for (an extended regular expression: the
# error of an operation the interrupt ended). Every wait is a hang guard
# (scaled), never a measure of speed.
interrupt_once() {
  local out=$1 fifo n=0 pid guard before=() after=() seen=0
  shift
  for s in "$@"; do
    if [ "$s" = -- ] && [ $seen = 0 ]; then seen=1; continue; fi
    if [ $seen = 0 ]; then before+=("$s"); else after+=("$s"); fi
  done
  fifo=$(mktemp -u "$work/fifo.XXXXXX")
  mkfifo "$fifo"
  # Emptied before the session starts: its own redirection may come after
  # the first look for "running", which then saw the previous session's.
  : >"$out"
  "$KWO" -quiet <"$fifo" >"$out" 2>&1 &
  pid=$!
  ( sleep $((120 * KWO_TEST_TIME_SCALE)); kill -KILL "$pid" 2>/dev/null ) &
  guard=$!
  exec 9>"$fifo"
  printf '%s\n' "${before[@]}" >&9
  until grep -q '^running$' "$out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
    n=$((n + 1))
    [ $n -gt $((1200 * KWO_TEST_TIME_SCALE)) ] && break
  done
  sleep "${INTERRUPT_AFTER:-0}"
  kill -INT "$pid" 2>/dev/null
  n=0
  until grep -E -q -e "${INTERRUPT_REPORT:-Interrupt encountered\.|Interrupted at:}" "$out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
    n=$((n + 1))
    [ $n -gt $((1200 * KWO_TEST_TIME_SCALE)) ] && break
  done
  printf '%s\n' "${after[@]}" exit >&9
  exec 9>&-
  wait "$pid" 2>/dev/null
  kill "$guard" 2>/dev/null
  wait "$guard" 2>/dev/null
  rm -f "$fifo"
}
