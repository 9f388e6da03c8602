#!/usr/bin/env bash
# Heap listings and state across session resets: HELP,/HEAP_VARIABLES,
# HELP,/PTR statistics, HEAP_GC,/VERBOSE, HEAP_DEBUG, identifiers restarting
# at 1 and the counting switch after reset_session and full_reset_session.
. "$(dirname "$0")/../lib/testlib.sh"

out=$(session "p = ptr_new(5)" "q = ptr_new([1, 2])" "help, /heap_variables")
expect "heap header" '^Heap Variables:$' "$out"
expect "pointer count" '^    # Pointer: 2$' "$out"
expect "object count" '^    # Object : 0$' "$out"
expect "first record" '^<PtrHeapVar1>  refcount=1$' "$out"
expect "first value" '^ +INT += +5$' "$out"
expect "second value" '^ +INT += Array\[2\]$' "$out"

out=$(session "p = ptr_new(5)" "q = ptr_new([1, 2])" "help, /heap_variables, /brief")
expect "brief bytes" '^    # Bytes Heap Memory:  6$' "$out"
reject "brief lists no records" 'refcount=' "$out"

out=$(session "p = ptr_new(5)" "help, /ptr, /undocumented")
expect "statistics title" '^Heap Variable hash table:$' "$out"
expect "unused structs" '^    Unused Heap Variable Structs:  19/20$' "$out"
expect "maintained counts" '^    Maintained # heap variables: \(1, 1 ptr, 0 obj\)$' "$out"
expect "threshold" '^    Resize threshold: 2102$' "$out"

out=$(session "x = heap_refcount(/disable)" "z = ptr_new(9)" "z = 0" "heap_gc, /verbose" "x = ptr_valid(count=n)" "print, n")
expect "verbose line" '^<PtrHeapVar1> +INT += +9$' "$out"
expect "freed" '^ +0$' "$out"

out=$(session "heap_debug, 2" "a = ptr_new(1)" "b = ptr_new(2)" "heap_debug" "c = ptr_new(3)")
expect "debug report" '^% PTR_NEW: <PtrHeapVar2>$' "$out"
expect "allocated at" '^% Allocated at' "$out"
reject "only the watched id" 'PtrHeapVar[13]>' "$out"

out=$(session "p = ptr_new(1)" "q = ptr_new(2)" ".reset_session" \
  "x = ptr_valid(count=n)" "print, n, ptr_valid(ptr_new(3), /get_heap_identifier)")
expect "reset frees the heap and restarts ids" '^ +0 +1$' "$out"

out=$(session "x = heap_refcount(/disable)" ".reset_session" "x = heap_refcount(is_enabled=e)" "print, 'plain', e" \
  "x = heap_refcount(/disable)" ".full_reset_session" "x = heap_refcount(is_enabled=e)" "print, 'full', e")
expect "plain reset keeps the switch" '^plain +0$' "$out"
expect "full reset turns counting on" '^full +1$' "$out"
reject "no errors" '^% ' "$(grep -v 'Allocated' <<<"$out")"

# A session reset deletes objects without running CLEANUP.
cat >"$work/hs_obj__define.pro" <<'PRO'
pro hs_obj::cleanup
  print, 'cleanup ran'
end
pro hs_obj__define
  s = {hs_obj, p: ptr_new()}
end
PRO
out=$(cd "$work" && session "!path = '$work:' + !path" "o = obj_new('hs_obj')" "help, /heap_variables" ".reset_session" \
  "x = obj_valid(count=n)" "print, 'objects', n" "o = obj_new('hs_obj')" "o = 0")
expect "object listed" '^<ObjHeapVar1>  refcount=1$' "$out"
expect "reset removes objects" '^objects +0$' "$out"
expect "CLEANUP runs after the reset" 'cleanup ran' "$out"
[ "$(grep -c 'cleanup ran' <<<"$out")" = 1 ] || fail "CLEANUP ran during the reset: [$out]"

# HEAP_GC,/VERBOSE names a collected object with its class.
out=$(cd "$work" && session "!path = '$work:' + !path" "x = heap_refcount(/disable)" "o = obj_new('hs_obj')" "o = 0" \
  "heap_gc, /verbose")
expect "object line" '^<ObjHeapVar1\(HS_OBJ\)>' "$out"
expect "its CLEANUP ran" 'cleanup ran' "$out"

finish
