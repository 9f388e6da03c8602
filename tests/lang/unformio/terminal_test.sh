#!/usr/bin/env bash
# READU and WRITEU on the terminal units: the memory image of each value goes
# out on standard output / comes in from standard input, TRANSFER_COUNT
# reports the counter, and the error paths leave the session usable.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# WRITEU: LONG, UINT array, string (no terminator), DOUBLE, BYTE array.
"$KWO" -quiet -e "writeu, -1, 1L, [2us, 515us], 'ab', 1d, byte([9, 10])" >"$work/out.bin" 2>"$work/err.txt"
want='01000000020003026162000000000000f03f090a'
got=$(od -An -v -tx1 "$work/out.bin" | tr -d ' \n')
[ "$got" = "$want" ] || fail "WRITEU bytes: $got"
[ -s "$work/err.txt" ] && fail "WRITEU stderr: $(cat "$work/err.txt")"

# WRITEU leaves every variable unchanged; the counter is that of the last item.
out=$("$KWO" -quiet -e "a = lindgen(100) & writeu, -2, a, transfer_count = c & print, c, size(c, /type), a[99]" 2>/dev/null)
[[ "$out" =~ ^\ +100\ +14\ +99$ ]] || fail "WRITEU counter: $out"

# READU: strings read their current length, a NUL ends the text, an
# undefined variable becomes FLOAT; each string adds 1 to the counter.
printf 'wxyza\000cd\000\000\200\077' >"$work/in.bin"
out=$("$KWO" -quiet -e "s = '1234' & t = '....' & e = '' & readu, 0, e, s, t, transfer_count = c & print, s, '|', t, '|', c & readu, 0, u & print, u, size(u, /type)" <"$work/in.bin" 2>&1)
want_out=$'wxyz|a|                     3\n      1.00000           4'
[ "$out" = "$want_out" ] || fail "READU strings: [$out]"

# A short read keeps what was read, clears the rest and reports end of file;
# the session goes on.
printf '\001\000\000\000\002\000' >"$work/short.bin"
cat >"$work/shortread.pro" <<'PRO'
pro shortread
  x = [7L, 7L, 7L]
  catch, err
  if err ne 0 then begin
    catch, /cancel
    print, !error_state.msg
    print, x
    return
  endif
  readu, 0, x
end
PRO
out=$(cd "$work" && KWO_PATH="$work" "$KWO" -quiet -e "shortread" <"$work/short.bin" 2>&1)
[[ "$out" == *"READU: End of file encountered."* ]] || fail "short read message: $out"
[[ "$out" =~ 1\ +0\ +0 ]] || fail "short read values: $out"

# Refusals: unit out of range, unit not open, expression read, undefined write.
while IFS='|' read -r stmt msg; do
  out=$("$KWO" -quiet -e "$stmt" </dev/null 2>&1)
  [[ "$out" == *"$msg"* ]] || fail "$stmt: $out"
done <<'CASES'
writeu, 200, 1|File unit is not within allowed range: 200.
writeu, 5, 1|File unit is not open: 5.
readu, -1, x|Unit: -1
readu, 0, 5|Expression must be named variable in this context
writeu, -1, undefined_thing|Variable is undefined: UNDEFINED_THING.
CASES

[ $fails -eq 0 ] && echo "PASS"
exit $fails
