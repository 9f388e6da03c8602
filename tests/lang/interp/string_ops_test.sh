#!/usr/bin/env bash
# String operators, CASE labels and string stores run the same in the three
# forms of the code (pre-decoded, stored alone, stored after a breakpoint):
# values, the memory blocks kept (taken less given back: a string stored over its
# own text in the decoded form takes none), errors with their
# tracebacks, "x op= value" after a value the
# generic way made, a breakpoint and a step inside a
# loop of string operations; then string_ops.pro in the stored form alone
# (the language test runs the pre-decoded one).
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
here=$(cd "$(dirname "$0")" && pwd)
export KWO_PATH="$work"
cd "$work"

# name|body (" & " separates lines; line 2 is the first statement).
programs=(
  'so_cat|a = "ab" & b = "" & s = "" & for i = 0L, 5L do begin & s = a + b + s & t = s + strtrim(i, 2) & b = b + "c" & endfor & print, s, " ", t, " ", b, strlen(s) & u = 5L & for i = 0L, 3L do begin & u = a + strtrim(i, 2) & endfor & print, u, size(u, /tname)'
  'so_cmp|w = ["apple", "banana", "cherry", "", "Apple"] & n = lonarr(7) & for i = 0L, 24L do begin & x = w[i mod 5] & y = w[(i / 5) mod 5] & if x eq y then n[0]++ & if x ne y then n[1]++ & if x lt y then n[2]++ & if x le y then n[3]++ & if x gt y then n[4]++ & if x ge y then n[5]++ & n[6] += (x lt "b") + (x + y gt y + x) & endfor & print, n'
  'so_case|n = 0L & foreach x, ["a", "b", "", "zz", "b"] do begin & case x of & "a": n += 1L & "b": n += 10L & "": n += 100L & else: n += 1000L & endcase & switch strupcase(x) of & "A": n += 2L & "B": n += 20L & else: n += 2000L & endswitch & endforeach & print, n'
  'so_err|s = "a" & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, s & return & endif & v = "b" & for i = 0L, 5L do begin & if i eq 3 then v = {t:1} & s = s + v & endfor'
  'so_undef|s = "a" & for i = 0L, 5L do begin & if i eq 2 then s = s + q & s = s + "b" & endfor'
  'so_mix|s = "x" & t = 0L & for i = 0L, 5L do begin & if i eq 3 then s = 4L & r = s + "2" & c = s eq "4" & t += c & endfor & print, r, t, size(r, /tname)'
  'so_rotate|s = 0L & t = 1b & y = 5 & u = "" & for i = 0L, 2L do begin & s += n_elements(y) + t[0] & u += strtrim(i, 2) + (["a", "b"])[i mod 2] & endfor & print, s, " ", u'
  'so_sub|a = ["x", "yy", ""] & n = 0L & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, n, " ", t & return & endif & for i = 0L, 5L do begin & t = a[i] & n += strlen(a[-1 - i]) & endfor'
  'so_store|a = strarr(2) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, a & return & endif & for i = 0L, 3L do a[i] = "v" + strtrim(i, 2)'
  'so_prof|s = "abc" & n = 0L & for i = 0L, 9L do begin & if i eq 4 then profiler, /system & n += strlen(s) & endfor & profiler, /report, data=r & print, n, r[where(r.name eq "STRLEN")].count & profiler, /clear, /system'
  'so_fused|a = ["one", "", "three"] & c = a + "!" & b = strarr(3) & n = 0L & m = 0L & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, b, n, m & return & endif & k0 = memory(/num_alloc) - memory(/num_free) & for i = 0L, 29L do begin & b[i mod 3] = a[(i + 1) mod 3] & n += strlen(b[i mod 3]) & b[(i + 2) mod 3] = c[i mod 3] & m += strlen(c[i mod 3]) + strlen(a[-1 - (i mod 3)]) & b[1] = b[1] & b[0] = b[2] & endfor & print, (memory(/num_alloc) - memory(/num_free)) - k0, n, m & print, b & c = lindgen(3) * 11L & for i = 0L, 5L do begin & n += strlen(c[i mod 3]) & b[i mod 3] = c[i mod 3] & endfor & print, n, " ", b & for i = 0L, 5L do b[i + 1] = a[0]'
  'so_mem|a = ["one", "two", "three"] & b = strarr(3) & s = "" & n = 0L & m0 = memory(/num_alloc) & f0 = memory(/num_free) & for i = 0L, 99L do begin & s = a[i mod 3] + s & b[i mod 3] = a[i mod 3] + "!" & n += strlen(b[i mod 3]) & if s lt b[0] then n++ & case b[1] of & "two!": n += 2L & else: & endcase & endfor & print, (memory(/num_alloc) - m0) - (memory(/num_free) - f0), n'
  'so_param|so_pp, a, "x", "y" & b = 3.5 & so_pp, b, "p", "q" & print, a, " ", b & c = "t" & so_pp, c, c, "u" & print, c'
)
printf 'pro so_pp, p, l, r\n  for i = 0L, 2L do begin\n    p = l + r\n    if p ne l then p = p + "!"\n  endfor\nend\n' >"$work/so_pp.pro"
for entry in "${programs[@]}"; do
  name=${entry%%|*}
  body=${entry#*|}
  printf 'pro %s\n%s\nend\n' "$name" "$(sed 's/ & /\n/g' <<<"$body")" >"$work/$name.pro"
done
for entry in "${programs[@]}"; do
  name=${entry%%|*}
  three_forms "$name" "$work/$name.pro" 2 "$name" "$name"
  reject "$name: runs" "Internal error|Syntax error|not defined" "$forms_out"
done
out=$(session ".compile $work/so_cat.pro" so_cat)
expect "so_cat: values" '^abcccccabccccabcccabccabcab abcccccabccccabcccabccabcab5 cccccc +27$' "$out"
out=$(session ".compile $work/so_err.pro" so_err)
expect "so_err: message" 'caught: Struct expression not allowed in this context: V.' "$out"
expect "so_err: traceback" 'At SO_ERR +7 ' "$out"
out=$(session ".compile $work/so_undef.pro" so_undef)
expect "so_undef: message" 'Variable is undefined: Q.' "$out"
expect "so_undef: line" 'SO_UNDEF +4 ' "$out"
out=$(session ".compile $work/so_prof.pro" so_prof)
expect "so_prof: calls after the profiler started" '^ +30 +6$' "$out"
out=$(session ".compile $work/so_fused.pro" so_fused)
expect "so_fused: an element stored into an element and its STRLEN, nothing kept" '^ +1 +80 +190$' "$out"
expect "so_fused: the elements stored" '^one three! one$' "$out"
expect "so_fused: numbers the elements then" '^ +152 +0 +11 +22$' "$out"
expect "so_fused: a store out of range" 'caught: Attempt to subscript B with <LONG +\( +3\)> is out of range.' "$out"
out=$(session ".compile $work/so_rotate.pro" so_rotate)
expect "so_rotate: values" '^ +6 0a1b2a$' "$out"

# A breakpoint set inside a running loop of string operations (by a callee
# of the loop) is reached at its next round, and the loop goes on from
# there with the same values.
printf 'pro so_bp\n  s = ""\n  for i = 0L, 9L do begin\n    s = s + "x"\n    if s eq "xxxxx" then so_mark\n  endfor\n  print, s\nend\npro so_mark\n  print, "mark"\n  breakpoint, "%s", 4\nend\n' "$work/so_bp.pro" >"$work/so_bp.pro"
out=$(session ".compile $work/so_bp.pro" so_bp "print, 'at', strlen(s), i" "breakpoint, '$work/so_bp.pro', 4, /clear" ".continue")
same "$(grep -E '^(mark|at|x+$)' <<<"$out" | tr -s ' ')" "$(printf 'mark\nat 5 5\nxxxxxxxxxx')" "so_bp: breakpoint set in a running loop"

out=$(cd "$here" && printf '!quiet = 1\n.run string_ops.pro\nkwo_test_summary\nexit\n' |
  KWO_INTERP_STORED_FORM=1 KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" timeout $((120 * KWO_TEST_TIME_SCALE)) "$KWO" -quiet 2>&1)
expect "stored form: summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "stored form: no failed check" 'KWO-TEST-FAIL' "$out"
finish
