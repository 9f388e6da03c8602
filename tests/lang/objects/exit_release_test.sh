#!/usr/bin/env bash
# At the end of a session the CLEANUP methods of the objects its variables
# hold still run when collections are about (a heap of collections with the
# built-in CLEANUP and pointers is left to the process's end): an object in
# a hash, a subclass of HASH with a CLEANUP of its own, an object beside a
# list, the same restored from a file and never used; at the end of input
# and by EXIT; and a session holding only collections ends silently.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
printf '%s\n' "pro noisy::cleanup" "  print, 'cleanup noisy'" "end" "pro noisy__define" "  s = {noisy, n: 0L}" "end" \
  >noisy__define.pro
printf '%s\n' "pro noisyhash::cleanup" "  print, 'cleanup noisyhash'" "  self->hash::cleanup" "end" \
  "pro noisyhash__define" "  s = {noisyhash, inherits hash}" "end" >noisyhash__define.pro
export KWO_PATH="$work:<KWO_DEFAULT>"
got=$(session "l = list(hash('a', obj_new('noisy')), obj_new('noisyhash'), ptr_new(2)) & save, l, filename='n.sav' & l = 0" \
  "l = list(hash('a', 1), ptr_new(3)) & p = ptr_new(l) & save, l, p, filename='q.sav'" | grep -v '^% Compiled module')
same "$got" $'cleanup noisyhash\ncleanup noisy' "saved"
# statements | output wanted at the end
cases=(
  "h = hash('a', obj_new('noisy'))|cleanup noisy"
  "h = obj_new('noisyhash') & h['k'] = list(1)|cleanup noisyhash"
  "n = obj_new('noisy') & l = list(hash('a', 1), ptr_new(n))|cleanup noisy"
  "restore, 'n.sav'|cleanup noisyhash
cleanup noisy"
  "l = list(hash('a', 1), ptr_new(3)) & p = ptr_new(l) & h = orderedhash('x', dictionary('y', 2))|"
  "restore, 'q.sav'|"
)
for row in "${cases[@]}"; do
  stmts=${row%%|*}
  want=${row#*|}
  for end in "" "exit"; do
    raw=$(session "$stmts" $end; echo "status=$?")
    same "$(grep -v '^% Compiled module' <<<"$raw")" "${want:+$want
}status=0" "$stmts${end:+ & exit}"
  done
done
finish
