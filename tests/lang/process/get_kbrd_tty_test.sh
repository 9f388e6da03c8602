#!/usr/bin/env bash
# GET_KBRD at a terminal (the console run inside tmux): one character, a key
# name from an escape sequence, and nothing when not waiting. Skipped when
# tmux is not installed.
set -u
KWO=${KWO:?set KWO to the console program}
if ! command -v tmux >/dev/null; then
  echo "tmux not installed: skipped"
  exit 0
fi
sock=${KWO_TEST_TMP:-/tmp}/kbrd.$$
session=kbrd$$
t() { tmux -S "$sock" "$@"; }
trap 't kill-server 2>/dev/null; rm -f "$sock"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# Waits (bounded) until the screen shows the pattern.
wait_for() {
  local n=0
  until t capture-pane -t "$session" -p | grep -q -- "$1"; do
    sleep 0.1
    n=$((n + 1))
    if [ $n -gt 300 ]; then
      fail "timed out waiting for /$1/: $(t capture-pane -t "$session" -p)"
      return 1
    fi
  done
}

t new-session -d -s "$session" -x 100 -y 30 "$KWO -quiet" || { fail "tmux did not start"; exit 1; }
wait_for 'KWO>' || exit 1
t send-keys -t "$session" "print, 'w1' & k = get_kbrd(1) & print, '[' + k + ']'" Enter
wait_for '^w1$' && t send-keys -t "$session" z
wait_for '^\[z\]$'
t send-keys -t "$session" "print, 'w2' & k = get_kbrd(1, /key_name) & print, '[' + k + ']'" Enter
wait_for '^w2$' && t send-keys -t "$session" Up
wait_for '^\[UP\]$'
t send-keys -t "$session" "print, 'w3' & k = get_kbrd(1, /escape) & print, strlen(k), byte(k[0]), format='(i0,1x,i0)'" Enter
wait_for '^w3$' && t send-keys -t "$session" Down
wait_for '^3 27$'
t send-keys -t "$session" "k = get_kbrd(0) & print, '<' + k + '>'" Enter
wait_for '^<>$'
t send-keys -t "$session" exit Enter

[ $fails -eq 0 ] && echo "GET_KBRD terminal tests passed"
exit $((fails > 0))
