#!/usr/bin/env bash
# Named semaphores across processes: a session holding a name makes another
# session's SEM_LOCK answer 0 at once and a third party's flock fail; killing
# the holder with SIGKILL frees the name at once; a lock taken outside by
# flock is honoured; an unsafe lock directory (a symbolic link) is refused.
. "$(dirname "$0")/../lib/testlib.sh"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
py=/usr/bin/python3
# flock_try FILE: "locked" when the lock could be taken (and is let go), else "busy"
flock_try() {
  "$py" -c 'import fcntl, sys
f = open(sys.argv[1], "a")
try:
    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB); print("locked")
except BlockingIOError:
    print("busy")' "$1"
}
other() { session "!quiet = 1" "x = sem_create('Gamma')" "print, sem_lock('gamma')"; }

# The holder: a session fed through a pipe so that it stays alive.
mkfifo "$work/in"
"$KWO" -quiet <"$work/in" >"$work/out" 2>&1 &
holder=$!
exec 3>"$work/in"
echo "!quiet = 1" >&3
echo "print, 'held', sem_create('Gamma'), sem_lock('Gamma')" >&3
for _ in $(seq 100); do grep -q held "$work/out" && break; sleep 0.1; done
expect "holder locked" '^held +1 +1$' "$(cat "$work/out")"

same "$(other)" "       0" "second session refused while held"
same "$(flock_try "$XDG_RUNTIME_DIR/kwo-sem/Gamma")" "busy" "flock of a third party refused"

kill -KILL $holder
wait $holder 2>/dev/null
exec 3>&-
same "$(other)" "       1" "the killed holder's lock is gone"
same "$(flock_try "$XDG_RUNTIME_DIR/kwo-sem/Gamma")" "locked" "free for a third party too"

# A lock held by another program through flock.
"$py" -c 'import fcntl, sys, time
f = open(sys.argv[1], "a"); fcntl.flock(f, fcntl.LOCK_EX); print("ready", flush=True); time.sleep(30)' \
  "$XDG_RUNTIME_DIR/kwo-sem/Gamma" >"$work/py.out" &
pyholder=$!
for _ in $(seq 100); do grep -q ready "$work/py.out" && break; sleep 0.1; done
same "$(other)" "       0" "lock held by another program"
kill $pyholder
wait $pyholder 2>/dev/null
same "$(other)" "       1" "free after the other program ends"

# A session reset frees objects without CLEANUP: their locks go with them.
out=$(session "!quiet = 1" "o = obj_new('kwo_semaphore', 'eps')" "print, o->lock()" ".reset_session" \
  "print, sem_create('eps'), sem_lock('eps')")
same "$out" $'       1\n       1       1' "session reset releases object locks"

# A lock directory that is a symbolic link is not used.
mkdir -p "$work/elsewhere" "$work/run2"
ln -s "$work/elsewhere" "$work/run2/kwo-sem"
out=$(XDG_RUNTIME_DIR="$work/run2" session "!quiet = 1" "print, sem_create('delta')" \
  "o = obj_new('kwo_semaphore', 'delta')" "print, obj_valid(o)")
same "$out" $'       0\n   0' "symbolic link directory refused"
[ -z "$(ls "$work/elsewhere")" ] || fail "a lock file was made through the link"
finish
