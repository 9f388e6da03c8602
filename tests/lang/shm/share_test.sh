#!/usr/bin/env bash
# Two interpreter processes share one array: the first maps a named segment
# and fills it, the second maps the same operating-system object under a
# segment name of its own, reads the values and changes one, and the first
# sees the change. When both have unmapped it, the object is gone. A file
# mapping writes through to its file; a private one does not. A session
# reset releases the segments.
set -u
tmp=$(mktemp -d)
apid=
cleanup() {
  [ -n "$apid" ] && kill "$apid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- first process:"; cat "$tmp/a.out"; exit 1; }

h=kwo_share_test_$$
mkfifo "$tmp/a.in"
"$KWO" -quiet <"$tmp/a.in" >"$tmp/a.out" 2>&1 &
apid=$!
exec 3>"$tmp/a.in"
printf '%s\n' "shmmap, 'a_seg', 6, /LONG, OS_HANDLE='$h'" "a = shmvar('a_seg')" \
  "a[*] = [10, 20, 30, 40, 50, 60]" "print, 'READY'" >&3
for _ in $(seq 300); do grep -q READY "$tmp/a.out" && break; sleep 0.1; done
grep -q READY "$tmp/a.out" || fail "first process did not map the segment"
[ -e "/dev/shm/$h" ] || fail "no shared object /dev/shm/$h"
mode=$(stat -c %a "/dev/shm/$h")
[ "$mode" = 600 ] || fail "shared object mode $mode, want 600"

out=$(printf '%s\n' "shmmap, 'b_seg', 2, 3, /LONG, OS_HANDLE='$h'" "b = shmvar('b_seg')" \
  "print, 'B', b[*, 1]" "b[1, 0] = -7" "exit" | "$KWO" -quiet 2>&1 | tr -s ' ')
[ "$out" = 'B 30 40' ] || fail "second process read: $out"
[ -e "/dev/shm/$h" ] || fail "object vanished while the first process maps it"

printf '%s\n' "print, 'A', a" "a = 0" "shmunmap, 'a_seg'" "exit" >&3
exec 3>&-
wait "$apid"
apid=
tr -s ' ' <"$tmp/a.out" | grep -qx 'A 10 -7 30 40 50 60' || fail "first process did not see the change"
grep -q '^%' "$tmp/a.out" && fail "error messages"
[ -e "/dev/shm/$h" ] && fail "object left behind after both processes unmapped it"

# A file mapping creates its file (mode 0600) and writes through to it.
f="$tmp/data.bin"
out=$(printf '%s\n' "shmmap, 'f_seg', 4, /LONG, FILENAME='$f'" "x = shmvar('f_seg')" "x[*] = [1, 2, 3, 258]" \
  "x = 0" "shmunmap, 'f_seg'" "exit" | "$KWO" -quiet 2>&1)
[ -z "$out" ] || fail "file mapping: $out"
[ "$(stat -c %a "$f")" = 600 ] || fail "file mode $(stat -c %a "$f")"
words() { od -An -tu4 -v "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
[ "$(words "$f")" = "1 2 3 258" ] || fail "file contents $(words "$f")"
# The private (copy-on-write) mapping of the same file sees its data and
# leaves the file as it was.
out=$(printf '%s\n' "shmmap, 'p_seg', 4, /LONG, FILENAME='$f', /PRIVATE" "y = shmvar('p_seg')" \
  "y[0] = 99" "print, y" "exit" | "$KWO" -quiet 2>&1 | tr -s ' ')
[ "$out" = " 99 2 3 258" ] || fail "private mapping: $out"
[ "$(words "$f")" = "1 2 3 258" ] || fail "private mapping changed the file: $(words "$f")"
# A session reset releases every segment; the name can be mapped again.
out=$(printf '%s\n' "shmmap, 'r_seg', 4" "v = shmvar('r_seg')" ".reset_session" "help, /shared_memory" \
  "shmmap, 'r_seg', 2" "help, /shared_memory" "exit" | "$KWO" -quiet 2>&1)
[ "$out" = "R_SEG           FLOAT     = <WindowsAnonymous(r_seg), Offset(0), Refcnt(0)> Array[2]" ] ||
  fail "session reset: $out"
echo ok
