#!/usr/bin/env bash
# PRINT and PRINTF free-format layouts on the terminal units, exactly as
# written, and READ of the standard input unit.
. "$(dirname "$0")/../lib/testlib.sh"

# check NAME STATEMENT EXPECTED-OUTPUT (standard output; stdout is not a
# terminal, so records wrap at the 80 columns of unit -1)
check() {
  local got
  got=$("$KWO" -quiet -e "$2" 2>/dev/null </dev/null)
  [ "$got" = "$3" ] || fail "$1: got [$got] want [$3]"
}

nl=$'\n'
check "int array" "print, [2,4,6]" "       2       4       6"
check "no arguments" "print" ""
check "two string scalars" "print, 'a', 'b'" "ab"
check "string array" "print, ['a','bc','d']" "a bc d"
check "scalar then array" "print, 1, [2,3]" "       1       2       3"
check "array then string" "print, [1,2], 'x'" "       1       2${nl}x"
check "3x2 array" "print, lindgen(3,2)" "           0           1           2${nl}           3           4           5"
check "2x2x2 array" "print, bindgen(2,2,2)" "   0   1${nl}   2   3${nl}${nl}   4   5${nl}   6   7"
row="           0           1           2           3           4           5"
check "wrap at 80" "print, lindgen(8)" "${row}${nl}           6           7"
check "byte" "print, 7b" "   7"
check "uint ulong" "print, 5u, 6ul" "       5           6"
check "long64" "print, -5ll" "                    -5"
check "ulong64" "print, 18446744073709551615ull" "  18446744073709551615"
check "float" "print, 1.5" "      1.50000"
check "double" "print, 1.5d" "       1.5000000"
check "complex" "print, complex(1,2)" "(      1.00000,      2.00000)"
check "float infinity" "print, !values.f_infinity" "          Inf"
check "float -infinity" "print, -!values.f_infinity" "         -Inf"
check "double infinity" "print, !values.d_infinity" "        Infinity"
check "double nan" "print, !values.d_nan" "             NaN"
check "structure" "print, {a:1, b:'x'}" "{       1 x}"
check "structure array tag" "print, {a:[1,2]}" "{       1       2${nl}}"
check "implied print structure" "print, {a:1, b:2}, /implied_print" "{${nl}    \"A\": 1,${nl}    \"B\": 2${nl}}"
check "implied print array tag" "print, {a:[1,2]}, /implied_print" "{${nl}    \"A\": [1, 2]${nl}}"
check "implied print float" "print, 1.5, /implied_print" "       1.5000000"
check "newline=0" "print, 1, newline=0 & print, 2" "       1       2"
check "printf -1" "printf, -1, 3" "       3"
check "null pointers" "print, ptrarr(2)" "<NullPointer><NullPointer>"
check "heap pointer" "print, ptrarr(1, /allocate_heap)" "<PtrHeapVar1>"
check "null object" "print, objarr(1)" "<NullObject>"
check "implied print booleans" "print, boolarr(3), /implied_print" "false false false"
check "implied print string array" "print, ['a','b'], /implied_print" "a${nl}b"
check "null value" "print, !null" "!NULL"

# PRINTF to -2 writes on standard error only.
out=$("$KWO" -quiet -e "printf, -2, 'to stderr'" 2>/dev/null </dev/null)
[ -z "$out" ] || fail "printf -2 on stdout: [$out]"
err=$("$KWO" -quiet -e "printf, -2, 'to stderr'" 2>&1 >/dev/null </dev/null)
grep -q "^to stderr$" <<<"$err" || fail "printf -2 on stderr: [$err]"

# READ from unit 0: an undefined variable is read as FLOAT; a string constant
# is the prompt and suppresses ": ".
out=$(printf '42\n' | "$KWO" -quiet -e "read, x & print, x, size(x, /type)" 2>/dev/null)
grep -q "42.0000 *4$" <<<"$out" || fail "read undefined as float: [$out]"
out=$(printf '7 8\n' | "$KWO" -quiet -e "a = 0L & b = 0L & read, 'Two: ', a, b & print, a + b" 2>/dev/null)
grep -q "Two: " <<<"$out" || fail "read prompt from constant: [$out]"
grep -q ": : " <<<"$out" && fail "read prompt adds ': ': [$out]"
grep -q "15$" <<<"$out" || fail "read two values: [$out]"
out=$(printf 'hello  world\n' | "$KWO" -quiet -e "s = '' & read, s, prompt='' & print, '[' + s + ']'" 2>/dev/null)
grep -q "^\[hello  world\]$" <<<"$out" || fail "read string takes the record: [$out]"
out=$("$KWO" -quiet -e "x = 0L & read, x" 2>&1 </dev/null)
grep -q "End of file encountered" <<<"$out" || fail "read at end of input: [$out]"

finish
