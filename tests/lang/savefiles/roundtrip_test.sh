#!/usr/bin/env bash
# SAVE in one process and RESTORE in another, plain and compressed: every
# type and shape, structures (named, nested, anonymous, arrays of, one
# definition used twice), pointers shared, chained and cyclic,
# COMMON blocks and system variables. The restored session prints
# the same dump as the session that saved.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

define=(
  "b = 7b & i = -3 & ui = 65535u & l = -2147483647L - 1 & ul = 4294967295ul"
  "l64 = [-9223372036854775808LL, 9223372036854775807LL] & ul64 = 18446744073709551615ull"
  "f = [!values.f_nan, !values.f_infinity, -!values.f_infinity, -0.0, 1.5e-38]"
  "d = [!values.d_nan, -0d, 1d300] & c = complex(1, -2) & dc = dcomplexarr(2, 3) + dcomplex(3, 4)"
  "s = ['', 'a', 'abcde', 'with ''quote'''] & e = '' & t = !true & nul = !null"
  "a8 = indgen(2, 1, 2, 1, 2, 1, 2, 3) & by = bindgen(5)"
  "pt = {rtpt, x: 1, y: [2.0, 3.0], n: {rtin, q: 'w', r: [1LL, 2]}} & pts = replicate(pt, 3) & pts[1].n.q = 'mid'"
  "anon = {k: 1, v: {z: 'deep'}} & two = {rtpt, x: 9, y: [0.0, 0.0], n: {rtin, q: '', r: [0LL, 0]}}"
  "p = ptr_new(ptr_new(2.5d)) & p2 = p & arr = [p, ptr_new(), ptr_new([1, 2])]"
  "cyc = ptr_new(/allocate_heap) & *cyc = {rtnode, nx: cyc, v: 1}"
  "common rtblk, ca, cb & ca = 11 & cb = 'common text'"
  "defsysv, '!rtsv', {u: 1, w: 'sys'}"
)
dump=(
  "help, b, i, ui, l, ul, l64, ul64, f, d, c, dc, s, e, t, nul, a8, by, pt, pts, anon, two"
  "print, b, i, ui, l, ul, l64, ul64, c, dc, s, e, t, a8, by"
  "print, byte(f, 0, 20) & print, byte(d, 0, 24)"
  "print, pt, pts, anon, two"
  "print, *(*p), *(*p2), p eq p2, ptr_valid(arr), *arr[2], (*(*cyc).nx).v, (*cyc).nx eq cyc"
  "help, ca, cb & print, ca, cb, !rtsv"
  "dummy = ptr_valid(count=n) & print, n"
)
for mode in "" ", /compress"; do
  rm -f all.sav
  before=$(session "${define[@]}" "${dump[@]}" "save, b, i, ui, l, ul, l64, ul64, f, d, c, dc, s, e, t, nul, a8, by, pt, pts, anon, two, p, p2, arr, cyc, filename='all.sav'$mode" \
    "save, ca, cb, /common, /system_variables, filename='cs.sav'$mode")
  # The nosave target is gone in the restored session; one heap variable less.
  after=$(session "restore, 'all.sav'" "restore, 'cs.sav'" "${dump[@]}")
  reject "no messages$mode" '^%' "$before$after"
  same "$after" "$before" "round trip$mode"
done

# File variables (ASSOC) keep their shape, unit, offset and packing: they read
# the same records once the unit is open again, through RESTORE and through
# a KWO_SAVEFILE object.
assoc_def="openw, 5, 'recs.dat' & writeu, 5, findgen(40) & close, 5 & openr, 5, 'recs.dat'
fa = assoc(5, fltarr(10), 8) & f0 = assoc(5, fltarr(2, 5)) & fs = assoc(5, replicate({rtrec, x: 0L, y: 0.0}, 2), 4)
fp = assoc(5, {q: 0d}, 16, /packed)"
assoc_dump=("help, fa, f0, fs, fp" "print, fa[1], f0[0], fs[1], fp[1]")
for mode in "" ", /compress"; do
  before=$(session "$assoc_def" "${assoc_dump[@]}" "save, fa, f0, fs, fp, filename='fv.sav'$mode")
  after=$(session "restore, 'fv.sav'" "openr, 5, 'recs.dat'" "${assoc_dump[@]}")
  reject "file variables: no messages$mode" '^%' "$before$after"
  same "$after" "$before" "file variables$mode"
  after=$(session "o = obj_new('kwo_savefile', 'fv.sav')" "o->restore, ['fs', 'fa', 'f0', 'fp']" \
    "openr, 5, 'recs.dat'" "${assoc_dump[@]}")
  same "$after" "$before" "file variables by the object$mode"
done

# An undefined argument is reported and passed over; the others are saved.
got=$(session "a = 17 & save, a, undef, filename='undef.sav'")
same "$got" "% SAVE: Undefined item not saved: UNDEF." "undefined argument"
same "$(session "restore, 'undef.sav'" "help, a, undef")" "A               INT       =       17
UNDEF           UNDEFINED = <Undefined>" "saved beside an undefined one"

finish
