#!/usr/bin/env bash
# A session reset frees the objects it finds without their CLEANUP, and with
# them the native element stores of the collections (LIST, HASH,
# ORDEREDHASH, DICTIONARY and user subclasses): resets of a session holding
# thousands of collections leave its data segment as it was (each cycle of
# two resets here used to lose about 13 MB), and the classes work again
# afterwards.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
printf 'pro rst_list__define\n  void = {rst_list, inherits list, extra: 0}\nend\n' >rst_list__define.pro
printf 'pro rst_hash__define\n  void = {rst_hash, inherits hash, extra: 0}\nend\n' >rst_hash__define.pro
fill="c = objarr(6, 2000) & for i = 0L, 1999 do begin & c[0, i] = list(i, 'a') & c[1, i] = hash('k', i) &"
fill+=" c[2, i] = orderedhash('k', i) & c[3, i] = dictionary('k', i) & c[4, i] = obj_new('rst_list', i) &"
fill+=" c[5, i] = obj_new('rst_hash', 'k', i) & endfor"
st=()
for k in $(seq 12); do st+=("$fill" ".full_reset_session" "$fill" ".reset_session" "print, 'KB', kwo_test_status('VmData')"); done
st+=("$fill" "v = obj_valid(count = n) & h = c[5, 9] & print, 'AGAIN', n, c[0, 9]->count(), c[4, 9]->count(), h['k']")
# The address sanitizer's quarantine would hold every freed block: without
# it, memory that is given back is used again, as in a normal build.
out=$(printf '%s\n' "${st[@]}" | ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" \
  KWO_PATH="$work:$(dirname "$0")/../lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
rc=$?
[ $rc -lt 128 ] || fail "the session ended with status $rc"
expect "the classes work after the resets" '^AGAIN +12000 +2 +1 +9$' "$out"
reject "no message" '^% [^C]' "$out"
kb=($(sed -n 's/^KB *//p' <<<"$out"))
# From the second cycle on (the first one fills the allocator's free lists).
if [ ${#kb[@]} -eq 12 ]; then
  growth=$(( (kb[11] - kb[1]) / 1024 ))
  [ "$growth" -lt 16 ] || fail "ten cycles of two resets of 12000 collections: $growth MB more"$'\n'"$out"
else
  fail "no memory figures"$'\n'"$out"
fi
finish
