#!/usr/bin/env bash
# Loops run the same whichever form of the code executes them: the
# pre-decoded form, the stored form alone (KWO_INTERP_STORED_FORM=1) and the
# stored form after a breakpoint was set at a routine's first line and
# removed; among them call-heavy programs whose callees run decoded from
# their first line (recursion, keyword and method calls, errors caught by
# CATCH and ON_ERROR in a caller, tracebacks and SCOPE_* at depth, the depth
# limit, a routine compiled again while its caller runs, built-in calls,
# subscripts, methods calling methods, collection subscripts and FOREACH).
# Then: breakpoints,
# steps and interrupts reach a loop or a callee already running in the
# pre-decoded form, methods compiled again are found, and a routine
# compiled again (same code length, other operators or cells) runs its new
# code.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

# name|body: each program is a procedure of that name; line 2 is its first statement.
programs=(
  'cf_long|s = 2147480000L & for i = 0L, 9999L do s += i & print, s, i'
  'cf_sub|s = 7L & t = 3L & for i = 1L, 50L do s -= i & for i = 1L, 50L do t = i - t & print, s, t'
  'cf_mul|s = 3L & for i = 1L, 40L do s *= i & print, s'
  'cf_l64|s = 0LL & for i = 0LL, 99999LL do s = s + i & print, s, i, size(i, /tname)'
  'cf_dbl|d = 1d & x = 1.5d & for i = 0L, 20L do d = d * x & for i = 0L, 20L do d /= x & print, d'
  'cf_int|s = 0 & for i = 0, 300 do s += i & print, s, i, size(s, /tname)'
  'cf_mixed|s = 0 & for i = 0L, 9L do s += i & print, s, size(s, /tname)'
  'cf_retype|s = 0L & for i = 0L, 9L do begin & s += i & if i eq 4 then s = 0.5d & if i eq 7 then s = 2LL & endfor & print, s, size(s, /tname)'
  'cf_loopvar|t = 3L & n = 0L & for i = 0L, 40L do begin & i += t & n += t & endfor & print, i, n'
  'cf_nested|s = 0L & for i = 0L, 30L do begin & for j = 0L, i do s += j & if i gt 25 then break & if i mod 3 eq 0 then continue & s += i & endfor & print, s, i, j'
  'cf_string|s = 1L & for i = 0L, 5L do begin & s += i & if i eq 2 then s = string(s) & endfor & print, s, size(s, /tname)'
  'cf_error|a = [1L, 2L] & s = 0L & for i = 0L, 5L do begin & s += i & if i eq 3 then s = a[i] & endfor & print, s'
  'cf_while|s = 0L & i = 0L & while i lt 100L do begin & s += i & i += 1L & endwhile & print, s'
  'cf_guard|d = 0.5d & s = 0L & for i = 0L, 99L do begin & d = d + i & s = i * i & endfor & print, d, s'
  'cf_subs|a = lindgen(6) & b = fltarr(3, 2) & d = dblarr(6) & s = 0L & for i = 0L, 5L do begin & s += a[i] & b[i mod 3, i / 3] = i * 0.5 & d[i] = a[i] * 2d & endfor & t = 0. & for i = 0L, 5L do t += b[i mod 3, i / 3] & for i = 0L, 5L do begin & if i eq 3 then a = float(a) & if i eq 4 then a = [a, 9.] & s = a[i] + s & a[i] = s & endfor & print, s, t, d, a & for i = 0, 5 do d[i] = i & for i = 0LL, 5LL do d[i] += b[i] & print, d[-1], a[-2], d[[1, 2]], size(s, /tname)'
  'cf_quicken|cf_qsum, 3L & cf_qsum, 3LL & cf_qsum, 1.5d & cf_qsum, 2L & cf_qsum, 7'
  'cf_fetypes|foreach a, list(byte([250, 3, 9]), fix([-3, 32767, 4]), uint([65535, 2, 7]), [2147483647L, 5L, -9L], [4294967295UL, 1UL, 2UL], [-5LL, 9223372036854775807LL, 3LL], [18446744073709551615ULL, 4ULL, 1ULL], [1.5, -2.25, 3.], [1.5d, 1d-300, 7d]) do begin & t = a[0] * 0b & foreach x, a do t += x & print, t, x, size(x, /tname), size(t, /tname) & endforeach & print, size(a, /tname)'
  'cf_fecomplex|one = 1L & n = 0L & foreach z, [complex(1, 3), complex(2, -1)] do n += one & print, n, z & foreach z, [dcomplex(1, 0.5), dcomplex(2, 1), dcomplex(-3, 4)], i do n += one & print, n, z, i, size(z, /tname)'
  'cf_fekey|a = lindgen(20) * 3L & s = 0L & foreach x, a, i do begin & if i eq 2 then continue & s += x & if x gt 40 then break & endforeach & print, s, x, i, size(i, /tname) & n = 0LL & foreach x, a, i do n += i & print, n, x, i & m = 0L & foreach x, a do begin & if x gt 9 then break & m += x & endforeach & print, m, x'
  'cf_feerror|a = lindgen(6) & b = [1L, 2L] & s = 0L & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, s, x & return & endif & foreach x, a do begin & s += x & if x eq 3 then s = b[x] & endforeach'
  'cf_ferebind|a = lindgen(5) & s = 0L & foreach x, a do begin & s += x & if x eq 1 then a = lindgen(3) + 10L & endforeach & print, s, x, a & b = lindgen(4) & foreach y, b do begin & s += y & if y eq 2 then b = float(b) & endforeach & print, s, y, size(y, /tname) & c = lindgen(4) & foreach z, c do begin & s += z & z = string(z) & endforeach & print, s, z, size(z, /tname), c & foreach w, lindgen(3) + 5L do s += w & print, s, w'
  'cf_fehalt|a = lindgen(4) & s = 0L & foreach x, a do begin & s += x & if x eq 2 then s = a[x + 5] & endforeach'
  'cf_fortypes|s = 0LL & for i = 0LL, 999LL do s += i & print, s, i, size(i, /tname) & f = 0. & for x = 0., 10.5 do f += x & print, f, x, size(x, /tname) & d = 0d & for x = 0.5d, 20d do d += x & print, d, x, size(x, /tname) & n = 0 & for k = -3, 300 do n += k & print, n, k, size(n, /tname) & g = 1. & for x = 1., 6. do g *= x & h = 100d & for x = 1d, 5d do h /= x & u = 0L & for x = 0.25, 3.5 do u += 1L & print, g, h, u, x'
  'cf_forconst|s = 2147483600L & for i = 0L, 99L do s += 1L & t = 0LL & for i = 0L, 9L do t -= 3LL & d = 0d & for i = 0L, 9L do d = d + 0.5d & f = 1. & for i = 0L, 9L do f *= 2. & m = 7 & for i = 0L, 9L do m = m * 3 & print, s, t, d, f, m & print, size(s, /tname), size(t, /tname), size(m, /tname)'
  'cf_forpromote|s = 0b & for i = 0L, 9L do s += 1000L & print, s, size(s, /tname) & t = 0b & for i = 0L, 9L do t += 30b & print, t, size(t, /tname) & u = 5L & for i = 0L, 3L do u = u + 0.5d & print, u, size(u, /tname) & v = 1L & for i = 0L, 3L do v += 2LL & print, v, size(v, /tname) & w = 0.5 & for i = 0L, 3L do w = w + i & print, w, size(w, /tname)'
  'cf_forsteps|s = 0L & for i = 0L, 20L, 3L do s += i & print, s, i & for i = 20L, 0L, -4L do s -= i & print, s, i & d = 0d & for x = 1d, 0d, -0.25d do d += x & print, d, x & f = 0. & for x = 0., 2., 0.5 do f += x & print, f, x & n = 0L & for b = 250b, 5b, -10 do n += 1L & print, n, b, size(b, /tname) & for k = 0LL, 10LL, 5LL do n += 1L & print, n, k & for i = 5L, 0L, 2L do n += 100L & print, n, i & for j = 0, 40000, 9999 do n += 1L & print, n, j, size(j, /tname)'
  'cf_forsteps2|n = 0L & s = 0ull & for i = 100u, 3u, -7 do begin & n += 1L & s += i & endfor & print, n, s, i, size(i, /tname) & for i = 5ul, 4000000000ul, 500000000ul do begin & n += 1L & s += i & endfor & print, n, s, i & for i = 18446744073709551000ull, 18446744073709551615ull, 100ull do begin & n += 1L & s += i & endfor & print, n, s, i & for i = 18446744073709551615ull, 18446744073709551000ull, -200 do begin & n += 1L & s += i & endfor & print, n, s, i & for i = 30000, -30000, -7000 do begin & n += 1L & s += 1ull & endfor & print, n, s, i & for i = 2147483000L, 2147483647L, 100L do begin & n += 1L & s += 1ull & endfor & print, n, i & for x = 10.0, -3.0, -1.5 do begin & n += 1L & s += 1ull & endfor & print, n, x & for b = 0b, 255b, 50b do begin & n += 1L & s += b & endfor & print, n, s, b'
  'cf_forbreak|s = 0L & for i = 0L, 100L, 7L do begin & if i gt 50 then break & if i mod 2 then continue & s += i & endfor & print, s, i & for x = 0d, 10d do begin & if x ge 4.5d then break & s += 1L & endfor & print, s, x, size(x, /tname)'
  'cf_forlimit|n = 5L & for i = 0L, n do n = 100L & print, i, n & m = 3L & for i = 0L, 9L, m do m = 1L & print, i, m & for i = 0L, 3L do i = i + 1L & print, i'
  'cf_forarray|a = [1L, 2L] & s = 0L & for i = 0L, 4L do s = s + a & print, s & t = 0L & for i = 0L, 4L do t = a + t & print, t & x = 1.5d & for i = 0L, 2L do x = x * a & print, x'
  'cf_forvar|catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, i & return & endif & s = 0L & for i = 0L, 3L do begin & s += i & if i eq 2 then i = [i, 9L] & endfor'
  'cf_forundef|catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, i & return & endif & for i = 0L, 3L do s += i'
  'cf_forerror|a = lindgen(3) & s = 0L & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, s, i & return & endif & for i = 0L, 5L do s += a[i]'
  'cf_forfpe|!except = 2 & z = 0d & d = 0d & for i = 0L, 2L do d = d + 1d / z & print, d & !except = 1 & e = 0d & for i = 0L, 2L do e += z & print, e'
  'cf_felist|l = list(1L, "two", 3.5, [4L, 5L]) & foreach v, l, k do print, k, v & s = 0L & foreach v, list(1L, 2L, 3L) do s += v & print, s, v'
  'cf_feshare|a = lindgen(6) * 2L & l = list() & y = -1L & foreach x, a do begin & if x eq 4 then y = x & l.add, x & z = x & endforeach & print, y, z, x & print, l.toarray() & b = [1.5d, 2.5d, 3.5d] & foreach x, b do begin & w = x & x += 100d & endforeach & print, w, x, b & c = bindgen(3) & foreach x, c, i do begin & v = x & x = 7b & endforeach & print, v, x, i, c'
  'cf_fearray|a = lindgen(4) & s = 0L & foreach x, a do begin & s += x & x = [x, x * 10L] & endforeach & print, s, x[0], x[1], size(x, /n_elements), a[3] & foreach x, a do x = x * 1.5 & print, x, size(x, /tname) & n = 0L & foreach x, a do begin & n += size(x, /type) & x = float(x) & endforeach & print, n, x, size(x, /tname)'
  'cf_fecolls|st = [{p:1L, q:2.5}, {p:3L, q:4.5}] & s = 0. & foreach v, st, i do s += v.p * v.q + i & print, s & p = [ptr_new(3L), ptr_new(4L)] & t = 0L & foreach q, p do t += *q & print, t & ptr_free, p & foreach c, "abc" do print, c + "!" & o = [obj_new(), obj_new()] & n = 0L & foreach q, o do n += 1L + obj_valid(q) & print, n, size(q, /tname)'
  'cf_tight|s = 0L & for i = 0L, 99L do s += i & t = 5L & for i = 0L, 9L do t = t - 3L & u = 1L & for i = 1L, 12L do u = u * i & v = 0L & for i = 0L, 20L do i += 2L & w = 0L & for i = 0L, 9L do w = i * 3L & z = 2147483000L & for i = 0L, 9L do z += 100L & n = 7L & for k = 5L, 0L do n += 1L & print, s, t, u, v, i, w, z, n, k & d = 0.5d & for i = 0L, 3L do d += i & m = 0 & for i = 0L, 3L do m += i & q = 0L & for i = 0L, 3L do q += 2LL & print, d, m, q, size(m, /tname), size(q, /tname)'
  'cf_fehalt1|a = lindgen(4) & b = [5L, 6L] & s = 0L & foreach x, a do begin & s = b[x] + s & endforeach'
  'cf_feleave|seen = [] & foreach e, [100, 200, 300] + 0 do begin & seen = [seen, e] & for k = 0, 11 do foreach q, [k, k] + 0 do break & for k = 0, 11 do begin & foreach q, list(k, k) do if q ge 0 then goto, out & out: & endfor & endforeach & n = 0L & foreach v, list(1L, 2L, 3L) do begin & n += v & for k = 0, 11 do foreach q, hash(k, k) do break & endforeach & print, "left", seen & print, "sum", n'
)
# A loop that sees LONG operands first, then others, at one site.
printf 'pro cf_qsum, n\n  s = n\n  t = n\n  for i = 1L, 20L do s += t\n  print, s, size(s, /tname)\nend\n' >"$work/cf_qsum.pro"

for entry in "${programs[@]}"; do
  name=${entry%%|*}
  body=${entry#*|}
  printf 'pro %s\n%s\nend\n' "$name" "$(sed 's/ & /\n/g' <<<"$body")" >"$work/$name.pro"
done

# Call-heavy programs: name|routines, the last one the program itself
# (" & " separates lines). Callees run their decoded form from their first
# line and return into their callers' decoded loops; errors, CATCH,
# ON_ERROR, tracebacks, SCOPE_* and the depth limit see the same frames.
calls=(
  'cf_fib|function cf_fibf, n & if n lt 2 then return, n & return, cf_fibf(n - 1) + cf_fibf(n - 2) & end & pro cf_fib & for i = 0L, 18L do print, i, cf_fibf(i) & print, cf_fibf(20L), cf_fibf(3) & end'
  'cf_hold|function cf_hsub, n & if n lt 2 then return, n & return, cf_hsub(n - 1) - cf_hsub(n - 2) & end & function cf_hmix, n & if n lt 2 then return, n * 1.5d + 1d & if n eq 3 then return, 2L & return, cf_hmix(n - 1) * cf_hmix(n - 2) & end & function cf_herr, n & a = [1L, 2L] & if n eq 0 then return, a[n + 5] & if n lt 2 then return, n & return, cf_herr(n - 1) + cf_herr(n - 2) & end & function cf_hdeep, n & if n eq 0 then return, cf_hfile(n) & if n lt 2 then return, n & return, cf_hdeep(n - 1) + cf_hdeep(n - 2) & end & pro cf_hold & print, cf_hsub(12L), cf_hmix(6L), cf_hsub(3) & print, cf_hdeep(6L), cf_hdeep(7L) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, cf_hsub(10L) & return & endif & print, cf_herr(5L) & end'
  'cf_calls|function cf_add, a, b & return, a + b & end & pro cf_bump, x, by & x = x + by & end & function cf_twice, a & cf_bump, a, 1L & cf_bump, a, a & return, a & end & pro cf_calls & s = 0L & for i = 0L, 2000L do s = cf_add(s, i) & t = 0L & for i = 0L, 300L do t = cf_twice(i + 0L) + t & u = 5L & for i = 0L, 10L do cf_bump, u, i & d = 0d & for i = 0L, 10L do d = cf_add(d, 0.5d) & v = 1L & for i = 0L, 40L do v = cf_add(v, i) * 3L - cf_add(i, 2L) & w = 0L & for i = 0L, 5L do w = cf_add(w, string(i)) & print, s, t, u, d, v & print, w, size(w, /tname) & end'
  'cf_lastval|function cf_lv, a, b, c, d & a = a + 1L & r = n_params() * 100000L + b * 10L + a & if n_elements(c) then r = r + c * 1000000L & if n_elements(d) then r = r + 7L & return, r & end & pro cf_lastval & x = 0L & s = 0L & for i = 0L, 9L do s = cf_lv(x, i * 2L) + s & t = 0L & for i = 0L, 3L do t = cf_lv(x, 7L, i + 1L) + t & y = 5L & for i = 0L, 3L do u = cf_lv(y + 0L, 2L, 3L, i * 0L) & print, s, t, x, u, y & end'
  'cf_kw|pro cf_kwp, a, b, key=key, flag=flag & if n_elements(key) then a = a + b * key & if keyword_set(flag) then a = -a & end & pro cf_kw & s = 0L & for i = 0L, 100L do cf_kwp, s, i, key=2L & for i = 0L, 3L do cf_kwp, s, i, /flag & print, s & end'
  'cf_kwsite|pro cf_kwq, a, key=key, flag=flag, out=out & a = a + n_params() & if keyword_set(flag) then a = a + 10L & if n_elements(key) then a = a + 100L * key & if arg_present(out) then out = a & end & pro cf_kwx, a, _extra=e & cf_kwq, a, _extra=e & end & pro cf_kwshow, a, key=key, flag=flag, out=out & print, n_params(), keyword_set(key), keyword_set(flag), arg_present(out), n_elements(key), arg_present(key) & end & function cf_kwr, n, acc=acc, out=out & if n eq 0 then begin & if arg_present(out) then out = acc & return, acc & endif & return, cf_kwr(n - 1, acc=acc + n, out=out) & end & pro cf_kwsite & s = 0L & for i = 0L, 5L do begin & cf_kwq, s, out=o & cf_kwq, s, key=1L, /flag & cf_kwq, s, fl=1, k=2L & if i ge 3 then v = 1L & cf_kwq, s, ke=v, out=w & cf_kwq, s & if i mod 2 then cf_kwx, s, key=3L else cf_kwx, s, flag=1 & endfor & for i = 0L, 2L do t = cf_kwr(10L, acc=i, out=z) & print, s, o, w, t, z & for i = 0L, 1L do begin & cf_kwshow, s, ke=v, out=o & cf_kwshow, s, /flag & cf_kwshow, flag=0, key=x & endfor & catch, e & if e ne 0 then begin & catch, /cancel & print, "refused: ", !error_state.msg & return & endif & for i = 0L, 1L do cf_kwq, s, nokey=1L & end'
  'cf_catch|function cf_deep, n, a & if n eq 0 then return, a[n + 5] & return, cf_deep(n - 1, a) + 1L & end & pro cf_catch & a = [1L, 2L] & n = 0L & catch, err & if err ne 0 then begin & n += 1L & print, "caught", n, " ", !error_state.msg & help, /traceback & if n ge 3 then return & endif & for i = 0L, 9L do x = cf_deep(n + 2L, a) & end'
  'cf_onerror|function cf_deeper, n & if n eq 0 then return, cf_undefined + 1 & return, cf_deeper(n - 1) * 2L & end & pro cf_onerror & on_error, 2 & s = 0L & for i = 0L, 3L do s = cf_deeper(6L - i) & print, s & end'
  'cf_trace|function cf_where, n & if n gt 0 then return, cf_where(n - 1) & t = scope_traceback(/structure) & print, t.routine, (t.line)[1:*] & print, scope_varfetch("i", level=2), scope_level() & help, /traceback & return, scope_level() & end & pro cf_trace & s = 0L & for i = 0L, 3L do s = cf_where(i) + s & print, s & end'
  'cf_depth|function cf_forever, n & return, cf_forever(n + 1L) & end & pro cf_depth & catch, e & if e ne 0 then begin & catch, /cancel & print, "stopped: ", !error_state.msg & return & endif & x = cf_forever(0L) & end'
  'cf_meth|function cf_m::get & return, self.a & end & function cf_m::plus, k & return, self.a + k & end & pro cf_m::bump & self.a += 1L & end & pro cf_m__define & s = {cf_m, a:0L} & end & pro cf_meth & o = obj_new("cf_m") & s = 0L & for i = 0L, 99L do s = o->get() + s & for i = 0L, 99L do s = o->plus(i) + s & for i = 0L, 9L do o->bump & print, s, o->get() & obj_destroy, o & catch, e & if e ne 0 then begin & catch, /cancel & print, "gone: ", !error_state.msg & return & endif & for i = 0L, 3L do s = o->get() + s & end'
  'cf_tags|function cf_getb, v & return, v.b & end & pro cf_tags & s = 0L & for i = 0L, 9L do begin & if i lt 5 then v = {a:i, b:2L*i} else v = {b:3L*i, c:0L, a:i} & s = cf_getb(v) + s & endfor & print, s & end'
  'cf_builtin|pro cf_note, n & if n eq 3 then message, "three reached" & end & pro cf_builtin & a = lindgen(7) & s = 0L & n = 0L & for i = 0L, 99L do s = abs(i - 50L) + s & for i = 0L, 9L do n = n_elements(a) + strlen(string(i, format="(I3)")) + n & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, s, n & return & endif & for i = 0L, 5L do cf_note, i & end'
  'cf_jumpout|function cf_jf, n & k = 0L & s = 0L & next: & s = s + k & if k gt n then return, s & k = k + 1 & goto, next & end & function cf_jw, n, a & k = 0L & s = 0d & while k lt 100000L do begin & s = s + a[k mod 7] & if k mod 50 eq 49 then s = s + cf_jf(3L) & if s gt n then return, [s, k] & k = k + 1 & endwhile & return, [-1d, k] & end & pro cf_jumpout & t = 0L & for i = 0L, 99L do t = t + cf_jf(i * 3L) & print, t & a = dindgen(7) + 0.5d & u = 0d & for i = 0L, 39L do u = u + total(cf_jw(1000d + i * 97d, a)) & print, u & k = 0L & s = 0L & while k lt 300L do begin & s = s + k & if k mod 60 eq 0 then print, k, s & if k eq 250L then break & k = k + 1 & endwhile & print, s, k & n = 0L & m = 0L & again: & n = n + 1 & if n mod 9 eq 0 then m = m + strlen(string(n)) & if n lt 500L then goto, again & print, n, m & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg, k & return & endif & k = 0L & b = [1L, 2L] & while k lt 1000L do begin & k = k + 1 & if k eq 700L then k = k + b[5] & endwhile & end'
  'cf_repout|function cf_rf, n & return, n * 2L + 1L & end & function cf_rerr, k & b = [1L, 2L] & if k eq 77L then return, b[k] & return, k & end & function cf_rret, n, a & k = 0L & s = 0d & repeat begin & s = s + a[k mod 5] & if k mod 40 eq 39 then s = s + cf_rf(k) & if s gt n then return, [s, k] & k = k + 1L & endrep until k ge 100000L & return, [-1d, k] & end & pro cf_rwhere, k & help, /traceback & print, k, scope_level() & end & pro cf_repout & t = 0L & k = 0L & repeat begin & t = t + cf_rf(k) & k = k + 1L & endrep until k ge 200L & print, t, k & u = 0L & k = 0L & repeat begin & u = u + k & if k mod 2 eq 0 then u = u + cf_rf(k) & k = k + 1L & endrep until k gt 300L & print, u, k & d = 0d & k = 0L & done = 0b & repeat begin & d = d + 0.5d * k & if k mod 7 eq 3 then d = d - cf_rf(k) & k = k + 1L & done = k ge 250L & endrep until done & print, d, k, done & f = 0d & k = 0L & repeat begin & k = k + 1L & if k mod 3 eq 0 then f = f + cf_rf(k) * 0d & if k eq 180L then f = 2.5d & endrep until f & print, f, k & a = dindgen(5) + 0.25d & v = 0d & for i = 0L, 29L do v = v + total(cf_rret(500d + i * 37d, a)) & print, v & m = 0L & k = 0L & repeat begin & m = m + k & if k mod 50 eq 0 then print, k, m & if k mod 100 eq 99 then cf_rwhere, k & k = k + 1L & endrep until k ge 260L & print, m, k & k = 0L & w = 0L & repeat begin & w = w + k & if k mod 2 eq 1 then w = w + cf_rerr(k) & k = k + 1L & endrep until k ge 1000L & end'
  'cf_short|pro cf_short & a = dindgen(6, 5) & s = 0d & t = 0L & for k = 0L, 199L do begin & for j = 0L, 4L do begin & s = s + a[j, k mod 5] * 1.5d ^ j & t = t + j * k & endfor & for j = 0, 3 do t = t + j ^ 2 & endfor & print, s, t & u = 0L & for k = 0L, 99L do for j = 0L, 5L do begin & if k eq 60 and j eq 2 then u = double(u) & u = u + j & endfor & print, u, size(u, /tname) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg, k, j & return & endif & b = lindgen(5) & for k = 0L, 99L do for j = 0L, 4L do b[j] = (b[j] + b[k lt 80 ? j : j + 3]) mod 7 & end'
  'cf_pow|pro cf_pow & s = 0d & for i = 1L, 200L do s = s + (i * 0.01d) ^ 3 + (i * 0.5) ^ 0.5 & t = 0L & for i = 0L, 200L do t = t + (i mod 7) ^ 2 & k = 0LL & for i = 0L, 99L do k = k + 3LL ^ (i mod 45) & u = 0ULL & for i = 0L, 99L do u = u + 7ULL ^ i & q = 0L & for i = 0L, 99L do q = q + 2L ^ (-(i mod 3)) + 0L ^ (i mod 2) & b = 0b & e = 2b & for i = 0, 150 do b = b + (i mod 20) ^ e & x = 2L & y = 0d & for i = 0L, 99L do begin & y = y + x ^ 2 & if i eq 50 then x = 2.5d & endfor & f = 0. & g = 1.5 & for i = 0L, 99L do f = f + g ^ (i mod 4) + g ^ 2.5d & c = 0L & for i = 0L, 99L do c = c + (i mod 5) ^ 1.5 & print, s, t, k, u, q, b, y, f, c, size(c, /tname) & z = 0. & for i = 0L, 99L do z = (-2.0 - i) ^ 0.5 & print, z, check_math() & w = 0L & for i = 0L, 99L do w = (i mod 3) ^ (-1L) & print, w & end'
  'cf_nelem|function cf_nec, p & n = 0L & for j = 0L, 99L do n = n + n_elements(p) & return, n & end & pro cf_nelem & a = lindgen(5) & n = 0L & i = 0L & while i lt n_elements(a) do begin & n += 1 & i += 1 & if i eq 3 then a = [a, 9L] & endwhile & k = 0L & for j = 0L, 99L do begin & k += n_elements(b) & if j eq 10 then b = 1.5 & if j eq 20 then b = {t: 1, u: [1, 2]} & if j eq 30 then b = replicate({t: 1}, 4) & if j eq 40 then b = list(1, 2, 3) & if j eq 50 then b = ["a", "", "c"] & if j eq 60 then b = ptrarr(6) & if j eq 70 then b = !null & if j eq 80 then b = dcomplexarr(2, 3) & endfor & w = "text" & for j = 0L, 2L do w = n_elements(a) & print, n, i, k, n_elements(a), w, size(w, /tname) & print, cf_nec(a), cf_nec(fltarr(3)), cf_nec({t: 1}), cf_nec(replicate({t: 1}, 4)), cf_nec(["a", ""]), cf_nec(ptrarr(6)), cf_nec(5b), cf_nec(dcomplexarr(2, 3)), cf_nec("s") & print, cf_nec(!null), cf_nec(undefined_p), cf_nec(list(1, 2)), cf_nec(hash("a", 1)), cf_nec(lindgen(7)) & end'
  'cf_bierr|function cf_absof, v & on_error, 2 & return, abs(v) & end & pro cf_bierr & s = 0L & for i = 0L, 9L do begin & v = i & if i eq 5 then v = {a:i} & s = cf_absof(v) + s & endfor & print, s & end'
  'cf_subrange|function cf_at, a, i & return, a[i] & end & pro cf_subrange & a = lindgen(4) & b = intarr(2, 3) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & for i = 0L, 9L do b[1, i] = i & endif & s = 0L & for i = 0L, 9L do s = cf_at(a, i) + s & end'
  'cf_self|pro cf_srewrite, m & openw, 9, "cf_s__define.pro" & printf, 9, "function cf_s::inner, k" & printf, 9, "return, self.b * " + string(m) + " + k" & printf, 9, "end" & printf, 9, "pro cf_s__define" & printf, 9, "s = {cf_s, a:0L, b:0L}" & printf, 9, "end" & close, 9 & resolve_routine, "cf_s__define" & end & function cf_s::init & self.a = 1L & self.b = 2L & return, 1 & end & function cf_s::outer, k & if k eq 5 then cf_srewrite, 3L & return, self->inner(k) + self.a & end & function cf_s::total & t = 0L & for i = 0L, 9L do t = self->outer(i) + t & return, t & end & function cf_s::viaarg, o & s = 0L & for i = 0L, 9L do s = o->inner(i) + s & return, s & end & function cf_s::b, k & return, -1000L & end & function cf_s::tagish & return, self->b(0) + self.b(0) & end & pro cf_self & cf_srewrite, 2L & o = obj_new("cf_s") & print, o->total(), o->viaarg(o), o->tagish() & x = o->tagish() & print, o->total() & obj_destroy, o & end'
  'cf_fecall|function cf_fesum, v & t = v[0] * 0 & foreach e, v do t += e & return, t & end & function cf_ferec, n & t = 0L & foreach x, lindgen(n + 1) do begin & t += x & if x eq n and n gt 0 then t = cf_ferec(n - 1) + t & endforeach & return, t & end & pro cf_fecall & a = lindgen(5) & s = 0L & foreach x, a do begin & foreach y, a do s += y & s = cf_fesum(a) + s & endforeach & print, s, x, y & print, cf_ferec(6L), cf_fesum([2.5d, 3d]) & end'
  'cf_fused|function cf_fadd, a, b & return, a + b & end & function cf_fscale, a & return, a * 2.5d & end & function cf_fbump, a, b & a = a + 1L & return, a - b & end & function cf_flt, n & if n lt 2 then return, 1L & return, 0L & end & pro cf_fused & s = 0L & t = 0 & u = 2147483000L & d = 0d & v = [1L, 2L] & w = "x" & one = 1L & c = 0L & k = 0L & n = 0L & x = 0.5d & for i = 0L, 99L do s = cf_fadd(s, i) & for i = 0, 9 do t = cf_fadd(t, i) & for i = 0L, 9L do u = cf_fadd(u, 100L) & for i = 0L, 3L do d = cf_fscale(i) & for i = 0L, 3L do v = cf_fadd(v, i) & for i = 0L, 2L do w = cf_fadd(one, i) & for i = 0L, 4L do k = cf_fbump(c, i) & for i = 0L, 5L do n = cf_flt(i) + n & for f = 0., 3. do n = cf_flt(f) + n & for i = 0L, 3L do begin & if i eq 2 then x = 5L & x = cf_fadd(x, i) & endfor & print, s, t, u, size(t, /tname) & print, d, v, c, k, n, x & print, w, size(w, /tname), size(x, /tname) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & if n_elements(q) eq 0 then q = [1L, 2L] else return & endif & for i = 0L, 2L do s = cf_fadd(s, q) & z = 0L & for i = 0L, 2L do z = cf_flt(q) + z & end'
  'cf_opargs|function cf_ohalf, a & return, a * 0.5d & end & pro cf_opargs & d = 0d & v = [2L, 4L] & n = 7 & for i = 0L, 3L do d = cf_ohalf(i - 1L) + d & for i = 0L, 1L do w = cf_ohalf(v - i) & for i = 0L, 2L do n = cf_ohalf(n + 1) & print, d, w, n & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & for i = 0L, 2L do d = cf_ohalf(q - i) & end'
  'cf_recompile|pro cf_rewrite, k & openw, 9, "cf_rcf.pro" & printf, 9, "function cf_rcf, n" & printf, 9, "return, n * " + string(k) & printf, 9, "end" & close, 9 & resolve_routine, "cf_rcf", /is_function & end & function cf_step, i & forward_function cf_rcf & if i eq 5 then cf_rewrite, 3L & return, cf_rcf(i) & end & pro cf_recompile & cf_rewrite, 2L & s = 0L & for i = 0L, 9L do s = cf_step(i) + s & print, s, cf_rcf(1L) & end'
  'cf_msite|function cf_ma::init, k & self.k = k & return, 1 & end & function cf_ma::val & return, self.k + 0L & end & function cf_ma::get & return, self.k & end & function cf_ma::ex, _extra=e & return, self.k + n_tags(e) & end & function cf_ma::gone & k = self.k & obj_destroy, self & return, k + 0L & end & function cf_ma::bad, n & if n eq 3 then return, self.k + cf_nosuch & return, self.k + n & end & pro cf_ma__define & s = {cf_ma, k:0L} & end & function cf_mb::init, k & self.k = k & return, 1 & end & function cf_mb::val & return, self.k * 2L & end & function cf_mb::get & return, self.k * 3L & end & pro cf_mb__define & s = {cf_mb, j:0L, k:0L} & end & function cf_mc::val & return, self.k + 5L & end & pro cf_mc__define & s = {cf_mc, inherits cf_ma, m:0L} & end & pro cf_md__define & s = {cf_md, q:0L, inherits cf_ma} & end & function cf_mval, o & return, o->val() & end & function cf_mget, o & return, o->get() & end & function cf_mpair, p, q, n & s = 0L & t = 0L & for i = 0L, n do s = s * 100L + cf_mval(p) * 10L + cf_mval(q) & for i = 0L, n do t = t * 100L + cf_mget(p) * 10L + cf_mget(q) & return, [s, t] & end & pro cf_mbad, o & s = 0L & for i = 0L, 5L do s = o->bad(i) + s & end & pro cf_msite & a = obj_new("cf_ma", 1L) & b = obj_new("cf_mb", 2L) & c = obj_new("cf_mc", 3L) & d = obj_new("cf_md", 4L) & print, "ab", cf_mpair(a, b, 2L), cf_mpair(b, a, 2L) & print, "ac", cf_mpair(a, c, 2L), cf_mpair(c, d, 2L) & print, "ad", cf_mpair(d, a, 2L) & s = 0L & for i = 0L, 3L do s = a->ex(p=1, q=2) + d->ex(r=i) + s & print, "extra", s & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, "after", s & return & endif & s = 0L & for i = 0L, 1L do s = c->gone() + s & end'
)
calls+=(
  'cf_frame|function cf_fa0 & return, 7L & end & function cf_fa1, a & return, a * 2L & end & pro cf_fa2, a, b & a = a + b & end & function cf_fa3, a, b, c & return, a + b * c & end & function cf_fa5, a, b, c, d, e & return, a + b + c + d + e & end & function cf_floops, n & t = 0L & for j = 0L, n do begin & t += j & if j eq n and n gt 0 then t = cf_floops(n - 1) + t & endfor & return, t & end & pro cf_frw, np & openw, 9, "cf_fre.pro" & if np eq 1 then begin & printf, 9, "function cf_fre, a" & printf, 9, "return, a + 1L" & endif else begin & printf, 9, "function cf_fre, a, b, c" & printf, 9, "x = a * 100L" & printf, 9, "y = b * 10L" & printf, 9, "return, x + y + c" & endelse & printf, 9, "end" & close, 9 & resolve_routine, "cf_fre", /is_function & end & pro cf_frame & forward_function cf_fre & s = 0L & k = 3L & for i = 0L, 9L do s = cf_fa0() + cf_fa1(i) + cf_fa1(k) + cf_fa1(5L) + s & for i = 0L, 9L do cf_fa2, s, i & for i = 0L, 9L do s = cf_fa3(s, i, k) - cf_fa3(1L, i + 1L, 2) + s mod 7 & for i = 0L, 4L do s = cf_fa5(s, i, k, 2L, i * 2L) & t = 0L & for i = 0L, 4L do t = cf_floops(i) + t & print, s, t, k & cf_frw, 1 & u = 0L & for i = 0L, 3L do u = cf_fre(i) + u & cf_frw, 3 & for i = 0L, 3L do u = cf_fre(i, k, 2L) + u & cf_frw, 1 & for i = 0L, 3L do u = cf_fre(u) & print, u & end'
  'cf_mtag|function cf_mt::init & self.l = 5L & self.d = 1.5d & self.i = 7 & self.b = 200b & self.q = 9LL & self.u = 65535U & self.f = 0.25 & self.s = "s" & self.a = [1L, 2L] & self.p = ptr_new(4L) & return, 1 & end & function cf_mt::rl, k & return, k + self.l & end & function cf_mt::rd, k & return, self.d * k & end & function cf_mt::ri & return, self.i + 1 & end & function cf_mt::rb & return, self.b + 100b & end & function cf_mt::rq, k & return, k - self.q & end & function cf_mt::ru & return, self.u + 1U & end & function cf_mt::rf & return, self.f + 1 & end & function cf_mt::rs & return, self.s + "t" & end & function cf_mt::ra & return, self.a + 1L & end & function cf_mt::rp & return, self.p eq self.p & end & function cf_mt::rc, k & return, self->rl(k) + self.l & end & function cf_mt::rcmp, k & return, self.l gt k & end & function cf_mt::keep, h & h = self & return, self.l + 0L & end & function cf_mt::rbad, n & return, n * self.l & end & pro cf_mt__define & s = {cf_mt, l:0L, d:0d, i:0, b:0b, q:0LL, u:0U, f:0., s:"", a:[0L, 0L], p:ptr_new()} & end & pro cf_mtbad, o & s = 0L & for i = 0L, 2L do s = o->rbad(q) & end & pro cf_mtag & o = obj_new("cf_mt") & s = 0L & t = 0L & d = 0d & w = "x" & for i = 0L, 9L do s = o->rl(i) & for i = 0L, 9L do t = o->rl(i) + t & for i = 0L, 3L do d = o->rd(i) & for i = 0L, 1L do w = o->rl(i) & print, "rl", s, t, d, w, size(w, /tname) & for i = 0L, 1L do begin & ri = o->ri() & rb = o->rb() & rq = o->rq(i) & ru = o->ru() & rf = o->rf() & rs = o->rs() & ra = o->ra() & rp = o->rp() & rc = o->rc(i) & rcmp = o->rcmp(i + 4L) & endfor & print, "types", ri, rb, rq, ru, rf, rc, rcmp, " ", size(ri, /tname), size(rb, /tname), size(rq, /tname), size(ru, /tname), size(rf, /tname), size(rcmp, /tname) & print, "others", rs, ra & print, "pointers", rp & h = 0 & for i = 0L, 1L do x = o->keep(h) & o = 0 & print, "kept", x, obj_valid(h), h->rl(1L) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & cf_mtbad, h & end'
  'cf_mself|function cf_mb::init & self.v = obj_isa(self, "cf_m1") ? 1L : 10L & self.w = obj_isa(self, "cf_m1") ? 2L : 20L & return, 1 & end & function cf_mb::cnt & return, heap_refcount(self) & end & function cf_mb::swap, other & self = other & return, heap_refcount(other) & end & function cf_mb::nx & return, self.v + 1L & end & pro cf_mb__define & s = {cf_mb, z:0L} & end & pro cf_m1__define & s = {cf_m1, inherits cf_mb, v:0L, w:0L} & end & pro cf_m2__define & s = {cf_m2, inherits cf_mb, w:0L, v:0L} & end & function cf_mnx, p & for i = 0L, 2L do x = p->nx() & return, x & end & pro cf_mself & a = obj_new("cf_m1") & b = obj_new("cf_m2") & c = 0L & for i = 0L, 3L do c = a->cnt() & print, "cnt", c, heap_refcount(a) & for i = 0L, 3L do c = a->swap(b) & print, "swap", c, heap_refcount(a), heap_refcount(b), " ", obj_class(a) & print, "nx", cf_mnx(a), cf_mnx(b), cf_mnx(a) & obj_destroy, [a, b] & end'
  'cf_margs|function cf_ag::sum3, a, b, c & return, self.k + a + b + c + heap_refcount(self) & end & function cf_ag::setb, a, b & b = a * 2L & return, self.k & end & pro cf_ag__define & s = {cf_ag, k:0L} & end & pro cf_margs & o = obj_new("cf_ag") & s = 0L & for i = 0L, 9L do s = o->sum3(i, 100L, i * 2L) + s & t = 0L & for i = 0L, 4L do t = o->sum3(i, [1L, 2L], 3.5) + t & u = 0L & for i = 0L, 3L do x = o->setb(i, u) & print, s, t, u, x, heap_refcount(o) & obj_destroy, o & end'
)
# Code coverage cleared while the callee's boundaries run decoded: the calls
# after the clear mark its lines executed again.
calls+=(
  'cf_cov|function cf_covf, n & if n lt 0 then return, -n & return, n + 1L & end & pro cf_cov & s = 0L & for i = 0L, 9L do begin & s = cf_covf(i) + s & if i eq 5 then m = code_coverage("cf_covf", /function, /clear) & endfor & m = code_coverage("cf_covf", /function, executed=e) & print, "covered", e & print, s & end'
)
# A last argument l op r taken over by the callee's parameter: the callee
# changing it, returning it, or compiled from its file at the first call;
# a call refused with the value made; BYTE and DOUBLE values; a callee whose
# loops make it take the general call; nested and paired arguments.
calls+=(
  'cf_stage|function cf_sbump, a & a = a + 100L & return, a & end & function cf_sid, a & return, a & end & function cf_snone & return, 1L & end & pro cf_sref, a, b & a = a + b & b = 0L & end & function cf_stwo, a, b & return, a * 10L + b & end & function cf_sloop, n & t = 0L & for k = 0L, n do t += k & if n gt 0 then t += cf_sloop(n - 1L) & return, t & end & pro cf_stage & s = 0L & for i = 0L, 4L do s = cf_sbump(i + 1L) + s & print, s, i & for i = 0L, 2L do s = cf_sfile(i * 3L) + s & print, s & b = 0b & d = 0d & for i = 0L, 3L do b = cf_sid(i gt 1L) & for i = 0L, 3L do d = cf_sid(i * 1.5d) + d & print, b, d, size(b, /tname), size(cf_sid(i lt 9L), /tname) & t = 0L & for i = 0L, 2L do t = cf_stwo(i + 1L, i - 1L) + cf_stwo(i - 1L, cf_sbump(i + 2L)) + t & print, t & print, cf_sloop(4L), cf_sloop(5L - 1L) & q = 0L & for i = 0L, 3L do cf_sref, q, i + 2L & print, q & for i = 0L, 3L do cf_sref, q, i * 1.5d & print, q, i & n = 0L & catch, e & if e ne 0 then begin & n += 1L & print, "refused: ", !error_state.msg & if n ge 2 then begin & catch, /cancel & print, cf_sbump(n - 1L), s & return & endif & endif & for i = 0L, 2L do s = cf_snone(i + 1L) + s & end'
)
# Subscripts and FOREACH on the collection classes, which run on their
# native stores while the class keeps the built-in methods: reads, stores
# and steps of each class, and a subclass whose GET is compiled again
# between two reads of one loop.
calls+=(
  'cf_cdirect|pro cf_chw, k & openw, 9, "cf_ch__define.pro" & printf, 9, "function cf_ch::get, key, _ref_extra=ex" & printf, 9, "return, " + string(k) + " + self.hash::get(key, _extra=ex)" & printf, 9, "end" & printf, 9, "pro cf_ch__define" & printf, 9, "s = {cf_ch, inherits hash}" & printf, 9, "end" & close, 9 & resolve_routine, "cf_ch__define" & end & pro cf_cdirect & h = hash() & o = orderedhash() & l = list() & d = dictionary() & for i = 0L, 99L do begin & k = "k" + strtrim(i, 2) & h[k] = i & o[k] = i * 2L & d[k] = i & l.add, i & endfor & s = 0L & for i = 0L, 99L do s += h["k" + strtrim(i, 2)] + l[i] + l[-1 - i] + d["K" + strtrim(i, 2)] & t = 0L & foreach v, o, k do t += v & n = 0L & foreach v, l, k do n += k & print, "sums", s, t, n & for i = 0L, 9L do l[i] = -i & foreach v, l do if v lt 0 then n += v & print, "stored", n, l.count(), h.count() & cf_chw, 100L & c = obj_new("cf_ch") & c["a"] = 1 & c["b"] = 2 & s = 0L & for i = 0L, 9L do begin & if i eq 5 then cf_chw, 1000L & s += c[i mod 2 ? "a" : "b"] & endfor & print, "override", s & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & return & endif & for i = 0L, 3L do x = h["k" + strtrim(98 + i, 2)] & end'
)
# The register form's typed operands: LONG comparisons, call arguments and
# returns with their operands in every place (parameters, locals, INT and
# LONG constants), LONG wrapping, then other types, an array and a LONG64
# constant at the same sites, and an array compared there, caught.
calls+=(
  'cf_regs|function cf_rid, v & return, v & end & function cf_rcmp, a, b & if a lt b then return, 1L & if a ge 5 then return, 2L & if a eq 70000L then return, 3L & return, 0L & end & function cf_rops, a, b & return, a - b & end & function cf_rmul, a & return, a * 3 & end & function cf_rloc, a & x = a * 2L & y = a + 1L & if x gt y then return, cf_rid(x - y) & if y le 3 then return, cf_rid(y + 7) & if a ne y then return, cf_rid(a * y) & return, 0L & end & function cf_rlocret, a & x = a + 0L & return, x * a & end & function cf_rlocret2, a & x = a & y = a + 2L & return, x - y & end & function cf_rmix2, a & x = a & return, a + x & end & function cf_rmix3, a & x = a & return, x + 4 & end & function cf_rmix, a, b & x = b & if x lt a then return, cf_rid(a - b) & return, cf_rid(x + a) + cf_rmix2(a) + cf_rmix3(x) & end & pro cf_regs & s = 0L & for i = -3L, 8L do s = s * 3L + cf_rcmp(i, 3L) & t = 0L & for i = -3L, 8L do t = t + cf_rloc(i) + cf_rmix(i, 2L) & u = 0L & for i = 0L, 9L do u = cf_rops(u, i) + cf_rmul(i) + cf_rlocret(i) + cf_rlocret2(i) & print, s, t, u & print, cf_rops(2147483647L, -1L), cf_rmul(1000000000L), cf_rcmp(70000L, 1L), cf_rcmp(70000L, 80000L) & d = 0d & for i = 0L, 3L do d = d + cf_rops(i * 1.5d, 1L) + cf_rmul(i * 0.5) + cf_rmix(i * 1.5d, 2L) & print, d & n = 0 & for i = 0, 3 do n = n + cf_rops(i, 1) + cf_rloc(i) + cf_rmix(i, 1) & print, n, size(n, /tname) & q = 0LL & for i = 0LL, 3LL do q = q + cf_rcmp(i, 2LL) + cf_rops(i, 3LL) + cf_rmix3(i) & print, q, size(q, /tname) & print, cf_rops([5L, 6L], 1L), cf_rcmp(2L, 1L), cf_rmix2(3.5), size(cf_rmix3(2b), /tname) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & for i = 0L, 2L do s = cf_rcmp([1L, 2L], 3L) & end'
)
# RETURN, self.name op v on a LONG tag with v an INT or LONG constant, a
# parameter or a local: LONG wrapping, a subclass with the tag elsewhere
# alternating with its class at one site, a DOUBLE argument, SELF assigned a
# structure, an undefined argument.
# Subscripts and FOREACH steps the decoded entries leave to the stored
# form's steps, run from the decoded form: string elements read and stored,
# LIST and HASH rounds, a LIST subclass iterating itself by its own
# _OVERLOADFOREACH, BREAK, LIST elements stored, a string subscript out of
# range caught.
calls+=(
  'cf_chooks|function cf_cl::_overloadforeach, value, key & r = self.list::_overloadforeach(value, key) & if r then value = value * 10L & return, r & end & pro cf_cl__define & s = {cf_cl, inherits list} & end & pro cf_chooks & a = ["x", "yy", "zzz"] & n = 0L & for i = 0L, 2L do n += strlen(a[i]) & w = ["", "", ""] & for i = 0L, 2L do w[i] = a[2 - i] + "!" & l = list(1L, 2L, 3L) & s = 0L & foreach v, l do s += v & h = hash("a", 1L, "b", 2L) & t = 0L & foreach v, h, k do t += v & c = obj_new("cf_cl") & c.add, 4L & c.add, 5L & u = 0L & foreach v, c do u += v & b = list() & for i = 0L, 4L do b.add, i & m = 0L & foreach v, b do begin & if v eq 3 then break & m += v & endforeach & print, n, s, t, u, m, b.count(), " ", w & for i = 0L, 4L do b[i] = b[i] * 2L + h["a"] & print, b.toarray() & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & for i = 0L, 3L do n += strlen(a[i]) & end'
)
# Built-in methods called from decoded loops without the method lookup
# (LIST::ADD, HASH::COUNT and HASH::HASKEY, LIST::TOARRAY in an expression),
# beside a LIST subclass whose compiled ADD overrides it, and a built-in
# method called with too few arguments, caught.
calls+=(
  'cf_bmeth|pro cf_la::add, v & self.list::add, v * 2L & end & pro cf_la__define & s = {cf_la, inherits list} & end & pro cf_bmeth & l = list() & c = obj_new("cf_la") & for i = 0L, 4L do begin & l.add, i & c.add, i & endfor & h = hash() & for i = 0L, 3L do h["k" + string(i, format="(I1)")] = i & n = 0L & for i = 0L, 3L do n += h.count() & k = 0L & for i = 0L, 2L do k += h.haskey("k1") & m = 0L & for i = 0L, 2L do m += (l.count() eq 5) + n_elements(l.toarray()) & print, l.toarray(), c.toarray(), n, k, m & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & return & endif & for i = 0L, 1L do l.add & end'
)
# LIST::ADD with a value and COUNT() of a LIST and a HASH done on the stores
# at decoded method sites; each guard failing at a site that did that
# before: a LIST subclass overriding ADD beside one keeping it, at one site
# with a LIST; a subclass overriding ADD defined after the site ran; a HASH,
# an undefined variable, an object array, a null and a freed object at such
# a site, caught; keywords and a position at ADD; the list added to itself;
# arrays and structures added, named and temporary; the profiler started
# inside the loop; ADD called as a function, caught.
calls+=(
  'cf_dadd|pro cf_da::add, v & self.list::add, v * 10L & end & pro cf_da__define & s = {cf_da, inherits list} & end & pro cf_dn__define & s = {cf_dn, z:0d, inherits list} & end & pro cf_dnw & openw, 9, "cf_dm__define.pro" & printf, 9, "pro cf_dm::add, v" & printf, 9, "self.list::add, -v" & printf, 9, "end" & printf, 9, "pro cf_dm__define" & printf, 9, "s = {cf_dm, q:0b, inherits list}" & printf, 9, "end" & close, 9 & resolve_routine, "cf_dm__define" & end & function cf_dgo, q, v & catch, e & if e ne 0 then begin & catch, /cancel & return, "caught: " + !error_state.msg & endif & for i = 0L, 2L do q.add, v & return, q.count() & end & pro cf_dadd & l = list() & for i = 0L, 99L do l.add, double(i) & n = 0L & for i = 0L, 9L do n += l.count() & h = hash("a", 1, "b", 2) & m = 0L & for i = 0L, 9L do m += h.count() & print, "direct", l.count(), total(l.toarray()), n, m, " ", size(l[7], /tname) & c = obj_new("cf_da") & d = obj_new("cf_dn") & for i = 0L, 5L do begin & q = ([l, c, d])[i mod 3] & q.add, i & endfor & print, "subclasses", c.toarray(), d.toarray(), l.count() & g = l & for i = 0L, 3L do begin & if i eq 2 then begin & cf_dnw & g = obj_new("cf_dm") & endif & g.add, i & endfor & print, "defined later", g.toarray(), l.count() & print, "sites", cf_dgo(l, 1L), cf_dgo(g, 5L), cf_dgo(d, 2L) & print, cf_dgo(h, 1L) & print, cf_dgo(nothing, 1L) & print, cf_dgo([l, l], 1L) & print, cf_dgo(obj_new(), 1L) & f = list() & obj_destroy, f & print, cf_dgo(f, 1L) & k = list() & for i = 0L, 2L do k.add, [i, i], /extract & for i = 0L, 1L do k.add, 100L + i, 0 & for i = 0L, 1L do k.add, 200L + i, position=1 & w = 7L & k.add, w, /no_copy & print, "keywords", k.toarray(), n_elements(w) & s = list() & for i = 0L, 1L do s.add, s & print, "itself", s.count(), heap_refcount(s), " ", obj_class(s[1]) & s.remove, /all & a = [1L, 2L] & st = {x:1L} & v = list() & for i = 0L, 1L do begin & v.add, a & v.add, [i, i + 1L] & v.add, st & v.add, {x:i} & a[0] = 9L & st.x = 9L & endfor & print, "values", v.count(), v[2].x, v[3].x, v[7].x, st.x & print, "arrays", v[0] + 10L * v[4] + 100L * (v[5] - v[1]) & p = list() & for i = 0L, 9L do begin & if i eq 4 then profiler, /system & p.add, i & z = p.count() & endfor & profiler, /report, data=r & print, "profiled", r[where(r.name eq "LIST::ADD")].count, r[where(r.name eq "LIST::COUNT")].count, z & profiler, /clear, /system & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & print, "usable", l.count() & return & endif & for i = 0L, 1L do x = l.add(1) & end'
)
# Collection subscripts keyed by string-array elements and FOREACH and ADD
# in loops, which the decoded form takes on the native stores: a HASH
# subclass overriding the read, a LIST subclass overriding the store, ADD
# and FOREACH, one site alternating a collection and such a subclass, an
# overriding method compiled again mid-loop, a restored HASH; then each
# guard failing at a site that read or stored a collection before: a
# missing key, LIST positions out of range, a numeric array, an object
# array, an undefined variable, a freed object, a string array by number
# and a structure, caught.
calls+=(
  'cf_ckeys|function cf_kh::_overloadbracketsrightside, isrange, s1 & return, 100L + self.hash::_overloadbracketsrightside(isrange, s1) & end & pro cf_kh__define & s = {cf_kh, inherits hash} & end & pro cf_kl::_overloadbracketsleftside, objref, value, isrange, s1 & self.list::_overloadbracketsleftside, objref, value * 2L, isrange, s1 & end & pro cf_kl::add, v & self.list::add, v + 1000L & end & function cf_kl::_overloadforeach, value, key & r = self.list::_overloadforeach(value, key) & if r then value = -value & return, r & end & pro cf_kl__define & s = {cf_kl, inherits list} & end & pro cf_krw, k & openw, 9, "cf_kr__define.pro" & printf, 9, "function cf_kr::_overloadbracketsrightside, isrange, s1" & printf, 9, "return, " + (k ? "-" : "") + "self.hash::_overloadbracketsrightside(isrange, s1)" & printf, 9, "end" & printf, 9, "pro cf_kr__define" & printf, 9, "s = {cf_kr, inherits hash}" & printf, 9, "end" & close, 9 & resolve_routine, "cf_kr__define" & end & function cf_kget, x, keys & catch, e & if e ne 0 then begin & catch, /cancel & return, "caught: " + !error_state.msg & endif & s = 0L & for i = 0L, n_elements(keys) - 1 do s += x[keys[i]] & return, s & end & function cf_kput, x, keys & catch, e & if e ne 0 then begin & catch, /cancel & return, "caught: " + !error_state.msg & endif & for i = 0L, n_elements(keys) - 1 do x[keys[i]] = i & return, x & end & pro cf_ckeys & keys = "k" + strtrim(lindgen(20), 2) & h = hash() & for i = 0L, 19L do h[keys[i]] = i & s = 0L & for i = 0L, 19L do s += h[keys[i]] & v = 0L & for i = 0L, 19L do v = h[keys[i]] & o = orderedhash(keys, lindgen(20)) & t = 0L & foreach x, o, k do t += x & l = list() & for i = 0L, 19L do l.add, double(i) & a = 0d & for i = 0L, 19L do a += l[i] & for i = 0L, 19L do l[i] = l[i] * 2d & print, "plain", s, v, t, a, l[19] & print, "counts", h.count(), n_elements(o), " ", k & c = obj_new("cf_kh") & for i = 0L, 4L do c[keys[i]] = i & u = 0L & for i = 0L, 4L do u += c[keys[i]] & d = obj_new("cf_kl") & for i = 0L, 4L do d.add, i & for i = 0L, 4L do d[i] = i & w = 0L & foreach x, d do w += x & print, "override", u, w, d[4], d[0] & m = 0L & for i = 0L, 5L do begin & q = i mod 2 ? h : c & m += q[keys[i]] & endfor & print, "alternating", m & cf_krw, 0 & r = obj_new("cf_kr") & for i = 0L, 3L do r[keys[i]] = i + 1L & n = 0L & for i = 0L, 3L do begin & if i eq 2 then cf_krw, 1 & n = n * 10L + r[keys[i]] & endfor & print, "recompiled", n & save, h, filename="cf_k.sav" & h = 0 & restore, "cf_k.sav" & s = 0L & for i = 0L, 19L do s += h[keys[i]] & print, "restored", s & f = hash("k0", 1) & obj_destroy, f & print, "hash", cf_kget(h, keys[0:2]) & print, cf_kget(h, ["k1", "zz"]) & print, cf_kget(list(1L, 2L), [0L, 5L]) & print, cf_kget(list(1L, 2L), [1L, -3L]) & print, "array", cf_kget(lindgen(5), ["1", "3"]) & print, cf_kget([h, h], ["k1"]) & print, cf_kget(nothing, keys) & print, cf_kget(f, keys) & print, cf_kget(["a", "b"], [1L, 2L]) & print, cf_kget({a:1}, keys) & print, cf_kput(list(1L, 2L), [0L, 1L, 2L]) & print, cf_kput(nothing, keys) & print, cf_kput(f, keys) & print, "stored", n_elements(cf_kput(hash(), keys)), cf_kput(lindgen(3), [2L, 0L]) & end'
)
# HASH stores keyed by string-array elements with the key borrowed from the
# array (local, parameter and constant values), and reads of such keys into
# a local; then the guards: an object value, numeric keys, a key that is not
# an array element, texts, !NULL, BOOLEAN and array values, /FOLD_CASE,
# DICTIONARY (its key check, a bad key caught), a subclass overriding the
# store, keys longer than the store's own room, missing keys caught; FOREACH
# over an ORDEREDHASH changed in its body (keys added and removed, the
# current one removed), an array and an undefined key variable, keys of
# changing lengths and of both cases.
calls+=(
  'cf_cborrow|pro cf_bd::_overloadbracketsleftside, objref, value, isrange, s1 & self.hash::_overloadbracketsleftside, objref, value * 3L, isrange, s1 & end & pro cf_bd__define & s = {cf_bd, inherits hash} & end & function cf_bput, keys, p & h = hash() & for i = 0L, n_elements(keys) - 1 do h[keys[i]] = p & return, h & end & function cf_bmiss, x, keys & catch, e & if e ne 0 then begin & catch, /cancel & return, "caught: " + !error_state.msg & endif & h = x & v = 0L & for i = 0L, n_elements(keys) - 1 do v = h[keys[i]] & return, v & end & function cf_bdict, keys & catch, e & if e ne 0 then begin & catch, /cancel & return, "caught: " + !error_state.msg & endif & d = dictionary() & for i = 0L, n_elements(keys) - 1 do d[keys[i]] = i & v = 0L & for i = 0L, n_elements(keys) - 1 do v = d[keys[i]] & return, string(d.count()) + string(v) & end & pro cf_cborrow & keys = "k" + strtrim(lindgen(12), 2) & h = hash() & for i = 0L, 11L do h[keys[i]] = i & for i = 0L, 3L do h[keys[i]] = 7L & s = 0L & foreach v, h do s += v & print, "stored", s, h.count(), h["k3"], h["k11"] & p = cf_bput(keys[0:2], 4.5d) & print, "param", p.count(), p["k2"], " ", size(p["k1"], /tname) & o = list(1, 2) & for i = 0L, 1L do h[keys[i]] = o & print, "object", n_elements(h[keys[1]]), h.count() & nums = [1L, 2L, 3L] & n = hash() & for i = 0L, 2L do n[nums[i]] = keys[i] & for i = 0L, 2L do w = n[nums[i]] & print, "numeric ", w, " ", n[2], n[2.0d] & for i = 0L, 2L do begin & k = keys[i] & h[k] = -i & endfor & v = 0L & for i = 0L, 11L do v = h[keys[i]] & print, "read", v, h[keys[2]], " ", size(v, /tname) & z = hash(keys, keys + "!") & for i = 0L, 11L do w = z[keys[i]] & print, "texts ", w & b = hash(keys[0:1], [!true, !false]) & t = 5L & for i = 0L, 1L do t = b[keys[i]] & print, "boolean", isa(t, /boolean), t & u = hash("k0", !null, "k1", [1L, 2L]) & for i = 0L, 0L do t = u[keys[i]] & print, "null", isa(t, /null) & for i = 1L, 1L do t = u[keys[i]] & print, "array", t & f = hash(/fold_case) & up = strupcase(keys) & for i = 0L, 11L do f[keys[i]] = i & for i = 0L, 11L do f[up[i]] = i * 2L & t = 0L & for i = 0L, 11L do t = t + f[keys[i]] & for i = 0L, 11L do v = f[up[i]] & fk = f.keys() & print, "fold", f.count(), t, v, total(fk.toarray() eq strlowcase(fk.toarray())) & print, "dict", cf_bdict(keys) & print, cf_bdict(["ok", "1x"]) & c = obj_new("cf_bd") & for i = 0L, 2L do c[keys[i]] = i & for i = 0L, 2L do v = c[keys[i]] & print, "override", c["k2"], v & lk = string(replicate(65b, 300)) + strtrim(lindgen(3), 2) & g = hash() & for i = 0L, 2L do g[lk[i]] = i & for i = 0L, 2L do g[lk[i]] = i + 10L & for i = 0L, 2L do v = g[lk[i]] & gk = g.keys() & print, "long", g.count(), v, strlen(gk[0]) & print, "missing ", cf_bmiss(h, ["k1", "zz"]) & print, cf_bmiss(hash(1, 2), ["k1"]) & oh = orderedhash(keys[0:5], lindgen(6)) & s = 0L & foreach v, oh, k do begin & s += v & if k eq "k1" then oh["new"] = 100L & if k eq "k3" then oh.remove, "k4" & endforeach & print, "changed", s, oh.count(), " ", k & foreach v, oh, k do if k eq "k2" then oh.remove, k & print, "removed", oh.count(), " ", k, v & kk = [1, 2] & m = 0L & foreach v, oh, kk do m += v & print, "array key", m, " ", kk & kk = !null & foreach v, oh, kk do m += v & print, "undefined key", m, " ", kk & mix = orderedhash("a_long_first_key", "xyz", "b", 5L, "mid_key", [1L, 2L], "c", !null, "", 2.5d) & r = "" & foreach v, mix, k do r += k + ":" + strtrim(n_elements(v), 2) + " " & print, "lengths ", r & fo = orderedhash(/fold_case) & for i = 0L, 3L do fo[keys[i]] = i & for i = 0L, 3L do fo[up[i]] = -i & r = "" & foreach v, fo, k do r += k + strtrim(v, 2) & print, "fold order ", r & end'
)
# The profiler started inside a loop whose calls run decoded (a RETURN of an
# operator and of a parameter, a result stored into the argument's own
# variable): every call after it is counted; an undefined argument returned.
calls+=(
  'cf_rprof|function cf_pq, a, b & return, a + b & end & function cf_pv, a & return, a & end & pro cf_rprof & s = 0L & x = 5L & for i = 0L, 9L do begin & if i eq 4 then profiler & s = cf_pq(s, i) & x = cf_pv(x) + cf_pv(i) & endfor & profiler, /report, data=d & print, "calls", d[where(d.name eq "CF_PQ")].count, d[where(d.name eq "CF_PV")].count & print, s, x & profiler, /clear & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & return & endif & for i = 0L, 1L do s = cf_pv(nothing) & end'
)
# An operator on call results: two of them, LONG (wrapping), INT, DOUBLE, an
# array; a local and a result.
calls+=(
  'cf_rtemps|function cf_rtv, v & return, v & end & pro cf_rtemps & s = 0L & for i = 0L, 9L do s = cf_rtv(i) + cf_rtv(i * 2L) - s & t = cf_rtv(2147483647L) + cf_rtv(1L) & u = cf_rtv(3) * cf_rtv(4) & d = cf_rtv(1.5d) - cf_rtv(2L) & a = cf_rtv([1L, 2L]) + cf_rtv(5L) & m = cf_rtv(100000L) * cf_rtv(100000L) & print, s, t, u, d, a, m, size(u, /tname) & v = 10L & for i = 0L, 3L do v = v - cf_rtv(i) & w = 2 & for i = 0L, 2L do w = w * cf_rtv(3L) & print, v, w, size(w, /tname) & end'
)
calls+=(
  'cf_rtag|function cf_rt::init & self.l = 2147483647L & return, 1 & end & function cf_rt::k0 & return, self.l + 0 & end & function cf_rt::kl & return, self.l - 7L & end & function cf_rt::pp, k & return, self.l * k & end & function cf_rt::ll, k & x = k + 1L & return, self.l + x & end & function cf_rt::sw & self = {l:5L} & return, self.l + 0 & end & pro cf_rt__define & s = {cf_rt, l:0L} & end & pro cf_ru__define & s = {cf_ru, q:0d, inherits cf_rt} & end & pro cf_rtag & a = obj_new("cf_rt") & b = obj_new("cf_ru") & s = 0L & for i = 0L, 9L do s = a->k0() + b->kl() + s & t = 0L & for i = 0L, 9L do t = a->pp(i) - b->ll(i) + t & d = 0d & for i = 0L, 3L do d = a->pp(i * 0.5d) + d & print, s, t, d & e = 0L & for i = 0L, 3L do begin & o = i mod 2 ? a : b & e = o->k0() + o->kl() + e & endfor & print, e & print, a->sw(), a->k0(), obj_class(a) & catch, err & if err ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & for i = 0L, 1L do x = a->pp(q) & end'
)
# RETURN, self.name op k on a LONG tag into a local, answered at the method
# site: LONG wrapping, an INT constant, other operators; a STRING and a
# DOUBLE target; a class with a DOUBLE tag of that name and a subclass with
# the tag elsewhere at one site; the method compiled again between two
# calls; the object destroyed between calls, caught; the profiler started
# inside such a loop.
calls+=(
  'cf_tagop|function cf_tq::init & self.l = 2147483645L & return, 1 & end & function cf_tq::kq & return, self.l + 5 & end & function cf_tq::km & return, self.l * 3L & end & function cf_tq::ks & return, self.l - 7L & end & pro cf_tq__define & s = {cf_tq, l:0L, d:0d} & end & function cf_tr::init & self.l = 2.5d & return, 1 & end & function cf_tr::kq & return, self.l + 5 & end & pro cf_tr__define & s = {cf_tr, j:0L, l:0d} & end & pro cf_tu__define & s = {cf_tu, z:0b, inherits cf_tq} & end & pro cf_tkw, k & openw, 9, "cf_tk__define.pro" & printf, 9, "function cf_tk::kq" & printf, 9, "return, self.l + " + string(k) & printf, 9, "end" & printf, 9, "pro cf_tk__define" & printf, 9, "s = {cf_tk, l:0L}" & printf, 9, "end" & close, 9 & resolve_routine, "cf_tk__define" & end & pro cf_tagop & o = obj_new("cf_tq") & r = obj_new("cf_tr") & u = obj_new("cf_tu") & x = 0L & y = 0L & z = 0L & s = 0L & for i = 0L, 9L do begin & x = o->kq() & y = o->km() & z = o->ks() & s += x & endfor & print, "tagop", x, y, z, s & w = "str" & for i = 0L, 3L do w = o->kq() & d = 1.5d & for i = 0L, 3L do d = o->kq() & print, "target", w, d, " ", size(w, /tname), size(d, /tname) & a = [o, r, u] & t = 0d & for i = 0L, 5L do begin & p = a[i mod 3] & v = p->kq() & t += v & endfor & print, "mixed", t, size(v, /tname), heap_refcount(o) & cf_tkw, 10L & k = obj_new("cf_tk") & n = 0L & for i = 0L, 5L do begin & if i eq 3 then cf_tkw, 1000L & x = k->kq() & n += x & endfor & print, "again", n, x & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & print, "kept", x & return & endif & for i = 0L, 3L do begin & x = o->kq() & if i eq 1 then obj_destroy, o & endfor & end'
  'cf_tprof|function cf_tp::kq & return, self.l + 1L & end & pro cf_tp__define & s = {cf_tp, l:0L} & end & pro cf_tprof & o = obj_new("cf_tp") & s = 0L & for i = 0L, 9L do begin & if i eq 4 then profiler & x = o->kq() & s += x & endfor & profiler, /report, data=d & print, "calls", d[where(d.name eq "CF_TP::KQ")].count, s & profiler, /clear & end'
)
printf 'function cf_sfile, a\n  return, a - 1L\nend\n' >"$work/cf_sfile.pro"
printf 'function cf_hfile, a\n  return, a + 7L\nend\n' >"$work/cf_hfile.pro"
# Every reader of the frames at depth while the calls above it were made by
# decoded call sites (positional, keyword by plan, method): the traceback,
# HELP's calls, SCOPE_* at every level, EXECUTE in the deepest callee; an
# error unwinding through such frames to a CATCH several levels up; a
# routine compiled again while it runs several times on the stack.
calls+=(
  'cf_readers|function cf_rdeep, n, acc=acc & if n gt 0 then return, cf_rdeep(n - 1, acc=acc + n) & help, /traceback & help, calls=c & print, c & print, "level", scope_level() & for lv = 3, scope_level() do print, lv, scope_varfetch("n", level=lv), " ", strjoin(scope_varname(level=lv), ",") & for lv = -3, 0 do print, lv, scope_varfetch("n", level=lv) & t = scope_traceback(/structure) & print, t.routine, (t.line)[1:*] & print, scope_traceback() & ok = execute("q = acc * 10L + n_elements(c)") & print, "exec", ok, q & (scope_varfetch("n", level=-5)) = 100L & return, acc & end & function cf_rplain, n & if n gt 0 then return, cf_rplain(n - 1) + n & return, cf_rdeep(3L, acc=0L) & end & function cf_rm::down, n & if n gt 0 then return, self->down(n - 1) + 1L & return, cf_rplain(2L) & end & pro cf_rm__define & s = {cf_rm, a:0L} & end & pro cf_readers & o = obj_new("cf_rm") & s = 0L & for i = 0L, 1L do s = o->down(2L) + s & print, "sum", s & obj_destroy, o & end'
  'cf_unwind|function cf_uerr, n & if n eq 0 then return, cf_nosuchvar + 1 & return, cf_uerr(n - 1) + 1L & end & function cf_ucatch, n & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught at", scope_level(), " ", !error_state.msg & help, /traceback & return, -n & endif & return, cf_uerr(n) & end & function cf_uouter, n & return, cf_ucatch(n) * 2L & end & pro cf_unwind & s = 0L & for i = 0L, 3L do s = cf_uouter(4L + i) + s & print, "sum", s & for i = 0L, 2L do s = cf_uouter(i) + s & print, "again", s & end'
  'cf_redef|pro cf_rdw, k & openw, 9, "cf_rdr.pro" & printf, 9, "function cf_rdr, n" & printf, 9, "if n eq 2 then cf_rdw, " + string(k + 1L) & printf, 9, "if n gt 0 then return, cf_rdr(n - 1) * 10L + " + string(k) & printf, 9, "return, " + string(k) & printf, 9, "end" & close, 9 & resolve_routine, "cf_rdr", /is_function & end & pro cf_redef & forward_function cf_rdr & cf_rdw, 1L & s = 0L & for i = 0L, 2L do s = cf_rdr(4L) + s & print, "redefined", s & help, calls=c & print, n_elements(c) & end'
)
# Callers whose callees a decoded call made and whose resume points the
# decoded loop keeps: callees that hand back to the stored form at their
# deepest level (an instruction the decoded form leaves, EXECUTE) and return
# from there through every waiting caller, and errors caught below callers
# made so.
calls+=(
  'cf_resume|function cf_rleaf, n & if n gt 0 then return, cf_rleaf(n - 1) * 2L + 1L & case n of & 0: r = 5L & else: r = 0L & endcase & return, r & end & function cf_rexec, n & if n gt 0 then return, cf_rexec(n - 1) + n & q = execute("r = 7L") & return, r & end & function cf_rfail, n & if n gt 0 then return, cf_rfail(n - 1) + 1L & return, cf_nosuchvar + 1L & end & function cf_rcatch, n & catch, e & if e ne 0 then begin & catch, /cancel & return, -n & endif & return, cf_rfail(n) + 1L & end & function cf_rmid, n & return, cf_rcatch(n) * 10L + cf_rcatch(n + 1L) & end & pro cf_resume & s = 0L & for i = 0L, 5L do s = cf_rleaf(i) + cf_rexec(i) + s & print, "resume", s & t = 0L & for i = 0L, 3L do t = cf_rmid(i) + t & print, "caught", t & end'
)
# CASE and SWITCH selectors named by a local, a parameter and a COMMON
# variable, and values named below && and || tests (one and two of them),
# written into their slots by the flush before the test; a CASE with no
# match, caught.
calls+=(
  'cf_flush|function cf_flsel, k & case k of & 0: r = 10L & 1: r = 20L & else: r = 30L & endcase & return, r & end & pro cf_flbump, k & case k of & 2: k = 5L & else: k = k + 1L & endcase & end & pro cf_flush & common cf_flc, cc & s = 0L & t = 0L & for i = 0L, 8L do begin & k = i mod 4 & case k of & 0: s = s + 1L & 1: s = s + 10L & 2: begin & s = s + 100L & k = 0L & end & else: s = s + 1000L & endcase & switch k of & 0: t = t + 1L & 1: t = t + 2L & else: t = t + 4L & endswitch & s = s + cf_flsel(k) & cc = i mod 3 & case cc of & 0: t = t + 10L & 1: t = t + 20L & else: t = t + 40L & endcase & x = i & y = 2L & s = s + x + ((i gt 2) && (k lt 2)) & s = s + x + y * ((i gt 4) || (k eq 3)) & s = s + x + (i gt 5 ? y : x) & u = x * (y + ((i gt 4) || (k eq 3))) & s = s + u & endfor & m = 2L & for i = 0L, 2L do cf_flbump, m & print, s, t, m & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & return & endif & for i = 0L, 3L do case i of & 0: s = 1L & 1: s = 2L & endcase & end'
)
# Tag reads at one site outside loops: structures of other layouts and
# types, a structure array, a STRING tag; SELF's tag at two offsets (a
# subclass), another object's, an overloading object's (its property) and a
# structure at one site in a method; a STRING target; a destroyed object.
calls+=(
  'cf_tread|function cf_trd, v & w = v.b & return, w & end & function cf_tq::get & w = self.x & return, w & end & function cf_tq::other, p & w = p.x & return, w & end & pro cf_tq::set, v & self.x = v & end & pro cf_tq::bump, k & self.x = self.x + k & end & function cf_tloc, k & if k mod 2 then v = {b: 0d} else v = {a: 0L, b: 0d} & v.b = k * 1.5d & return, v.b & end & pro cf_tq::count, k & self.n = self.n + k & end & function cf_tq::getn & return, self.n & end & pro cf_tq__define & s = {cf_tq, x:0d, n:0L} & end & pro cf_ts__define & s = {cf_ts, y:0L, inherits cf_tq} & end & pro cf_tg::getproperty, x=x & x = 99d & end & pro cf_tg::set, v & self.x = v & end & pro cf_tg__define & s = {cf_tg, inherits kwo_object, x:0d} & end & pro cf_tread & s = 0d & a = {b: 1.5d} & for i = 0L, 5L do s = s + cf_trd(a) & b = {a: 0L, b: 7L} & for i = 0L, 3L do s = s + cf_trd(b) & c = {b: 2} & s = s + cf_trd(c) & d = replicate({b: 1.25d}, 2) & s = s + total(cf_trd(d)) & e = replicate({b: 0.5d}, 1) & s = s + cf_trd(e) & f = {b: "text"} & print, s, cf_trd(f), " ", size(cf_trd(b), /tname), size(cf_trd(c), /tname) & o = obj_new("cf_tq") & q = obj_new("cf_ts") & g = obj_new("cf_tg") & o->set, 2d & q->set, 3d & g->set, 4d & t = 0d & for i = 0L, 3L do t = t + o->get() + q->get() & for i = 0L, 3L do t = t + o->other(o) + o->other(q) + o->other(g) & z = {x: 5d} & t = t + o->other(z) & print, t & for i = 0L, 3L do begin & o->bump, 1d & q->bump, 10d & endfor & r = 0d & for i = 0L, 5L do r = r + cf_tloc(i) & for i = 0L, 3L do o->count, 1L & o->count, 1.5d & o->count, 2L & print, "bumped", o->get(), q->get(), r, o->getn(), " ", size(o->getn(), /tname) & u = "str" & for i = 0L, 1L do u = a.b & print, u, size(u, /tname) & obj_destroy, q & catch, err & if err ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & return & endif & t = o->other(q) & end'
)
# A tag store inside another's value ("s.a = (t.b = x)"): the inner chain
# stores first, in every chain form (a tag, a tag's element, an element's
# tag, op=), in a statement alone and in loops; an assignment to a local.
calls+=(
  'cf_tnest|pro cf_tnest & s = {a: 0L, v: lonarr(3)} & t = {b: 0d, w: dblarr(3)} & r = replicate({c: 0d}, 2) & s.a = (t.b = 7.5d) & print, "single", s.a, t.b & s.a = (t.w[2] = 8.5d) & print, "single element", s.a, t.w[2] & for i = 0L, 4L do s.a = (t.b = i * 1.5d) & print, "tag", s.a, t.b & for i = 0L, 1L do s.a = (t.b = i * 1.5d) & print, "two", s.a, t.b & for i = 0L, 4L do s.a = (t.w[1] = i * 2.5d) & print, "element", s.a, t.w[1] & for i = 0L, 4L do s.v[2] = (r[1].c = i * 0.75d) & print, "of base", s.v[2], r[1].c & for i = 0L, 4L do s.a += (t.b = 0.5d) & print, "op=", s.a, t.b & u = 0d & for i = 0L, 4L do s.a = (u = i * 1.25d) & print, "local", s.a, u & end'
)
# Functions whose whole code is `return, expr` of their parameters and
# constants, which a call answers without a frame: every typed type and
# mixed pairs, comparisons, unary minus, integer division by zero and a
# floating-point one, the kernels' operators (^, COMPLEX), nested calls,
# CALL_FUNCTION, and the arguments the call must be made for (a STRING, an
# array, an undefined variable, a structure: the error in the callee).
calls+=(
  'cf_pure|function cf_padd, a, b & return, a + b & end & function cf_pmix, a, b, c & return, a * b - c / 2 + (a gt b) - (-c) & end & function cf_pdiv, a, b & return, a / b & end & function cf_ppow, a & return, a ^ 2 + complex(0, 1) * 0 + a & end & function cf_pconst, a & return, 2.5d * a & end & function cf_pq, x, c & return, cos(x) - c * sqrt(x) & end & pro cf_pure & s = 0L & f = 0.0 & d = 0d & t = 0 & b = 0b & q = 0ULL & for i = 0L, 99L do s = cf_padd(s, i) & for i = 0L, 9L do f = cf_padd(f, 0.25) & for i = 0L, 9L do d = cf_pmix(d, 1.5d, i) & for i = 0, 9 do t = cf_padd(t, 32000) & for i = 0L, 9L do b = cf_padd(b, 200b) & for i = 0L, 9L do q = cf_pmix(q, 3ULL, 2ULL) & print, s, f, d, t, b, q & print, size(t, /tname), " ", size(b, /tname), " ", size(q, /tname) & u = 0L & for i = 0L, 9L do u = cf_padd(u, i gt 4) & c = 0L & for i = 0L, 3L do c = c + cf_pdiv(7L, i - 1L) & print, u, c, check_math() & z = 0. & for i = 0L, 3L do z = z + cf_pdiv(1., i - 1.) & print, z, check_math() & x = cf_ppow(3L) & print, x, size(x, /tname) & q = 0d & for i = 0L, 9L do q = q + cf_pconst(i) & w = "" & for i = 0L, 2L do w = cf_padd(w, "ab") & print, q, w & n = 0L & for i = 0L, 9L do n = n + call_function("cf_padd", i, 2L) & m = 0d & for i = 0L, 9L do m = call_function("cf_pconst", m + 1d) & r = 0L & k = [1L, 2L] & for i = 0L, 1L do r = cf_padd(k, i) & print, n, m, r & v = 0L & for i = 0L, 4L do v = cf_padd(v, cf_padd(i, cf_pconst(2L))) & print, v, size(v, /tname) & p = 0d & for i = 0L, 9L do p = p + cf_pq(i * 0.5d, 2d) & for i = 0L, 1L do p2 = cf_pq(-1., 1.) & for i = 0L, 1L do p3 = cf_pq(4L, 1L) & print, p, p2, p3, " ", size(p3, /tname), check_math() & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, s & return & endif & for i = 0L, 3L do begin & if i eq 2 then y = {a: 1} & s = cf_padd(s, y) & endfor & end'
)
# Procedures whose whole code is `out = expr`, out a parameter: the value
# into the variable the call binds to out (undefined, of another type, one
# holding a STRING or an array, the same variable read as an argument, a
# caller's parameter, by name), and the outs the call must be made for (an
# element, a tag, an expression, none given, a STRING read: the error).
calls+=(
  'cf_ppout|pro cf_pset, a, b, out & out = a * b + 1 & end & pro cf_pq, x, y, out & out = sqrt(x) - y & end & pro cf_pfwd, x, y & for i = 0L, 2L do cf_pset, x, 3L, y & end & pro cf_ppout & s = 0L & t = 0d & for i = 0L, 9L do begin & cf_pset, i, 2L, r & s = s + r & cf_pq, i * 1d, 1d, q & t = t + q & endfor & print, s, t, size(r, /tname), size(q, /tname) & r = "text" & cf_pset, 2, 3, r & print, r, size(r, /tname) & r = [1, 2] & cf_pset, 2.5, 2, r & print, r, size(r, /tname) & r = 1b & for i = 0, 2 do cf_pset, r, 2b, r & print, r, size(r, /tname) & a = lindgen(3) & st = {x: 5L} & z = 7L & for i = 0L, 1L do cf_pset, 1L, 2L, a[1] & for i = 0L, 1L do cf_pset, 1L, 2L, st.x & for i = 0L, 1L do cf_pset, 1L, 2L, z + 1L & for i = 0L, 1L do cf_pset, 1L, 2L & print, a, st.x, z & w = 0L & cf_pfwd, 4L, w & print, w & n = 0L & for i = 0L, 9L do begin & call_procedure, "cf_pset", i, 3L, m & n = n + m & endfor & print, n, m & for i = 0L, 1L do call_procedure, "cf_pset", 1L, 2L, a[2] & print, a & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & y = 2L & for i = 0L, 3L do begin & if i eq 2 then y = "x" & cf_pset, i, y, k & endfor & end'
  'cf_pmeth|function cf_pm::get, a, b & return, self.base * a + b + self.k & end & function cf_pm::sq, a & return, self.k * self.k - a & end & function cf_pm::four, a & return, self.base + self.k + self.w + self.z * a & end & function cf_pm::arr, a & return, self.v + a & end & function cf_pm::str, a & return, self.s + a & end & function cf_pm::twice, a & return, self->get(a, 0L) * 2 & end & function cf_pm::bad, a & return, self.p + a & end & pro cf_pm::set, b & self.base = b & end & function cf_pm::init, base & self.base = base & self.k = 2 & self.w = 0.5 & self.z = 3b & self.v = [1, 2] & self.s = "ab" & self.p = ptr_new(1) & return, 1 & end & pro cf_pm__define & s = {cf_pm, base: 0L, k: 0, w: 0.0, z: 0b, v: intarr(2), s: "", p: ptr_new()} & end & pro cf_pm2__define & s = {cf_pm2, inherits cf_pm, extra: 0d} & end & pro cf_pmdead, o & catch, e & if e ne 0 then begin & catch, /cancel & print, "dead: ", !error_state.msg & return & endif & for i = 0L, 1L do d = o->get(1L, 1L) & end & pro cf_pmeth & o = obj_new("cf_pm", 10L) & o2 = obj_new("cf_pm2", 100L) & s = 0L & d = 0d & for i = 0L, 9L do s = s + o->get(i, 1L) & for i = 0L, 9L do s = s + call_method("get", o, i, 2L) & foreach q, [o, o2, o] do d = d + q->get(1.5d, 1L) & print, s, d, " ", size(d, /tname) & x = o->sq(1) & t = o->four(2L) & y = o->arr(1) & z = o->str("c") & print, x, t, y, z, " ", size(x, /tname), " ", size(t, /tname) & k = 0 & for i = 0, 2 do k = o->get(k, 1) & c = complex(1, 1) & for i = 0, 1 do c = o->get(c, 0) & print, k, " ", size(k, /tname), c, o->twice(3L), call_method("four", o, 1) & o2->set, 7L & print, o2->get(1L, 0L), call_method("sq", o2, 0.5d) & obj_destroy, o2 & cf_pmdead, o2 & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & return & endif & for i = 0L, 1L do r = o->bad(1L) & end'
)
for entry in "${calls[@]}"; do
  name=${entry%%|*}
  sed 's/ & /\n/g' <<<"${entry#*|}" >"$work/$name.pro"
  programs+=("$entry")
done

for entry in "${programs[@]}"; do
  name=${entry%%|*}
  three_forms "$name" "$work/$name.pro" 2 "$name" "$name"
  reject "$name runs" "Syntax error|not defined" "$forms_out"
done
expect "LONG sums wrap" "^ +-2097492296 +10000$" "$(session "cf_long")"
expect "compound difference" "^ +-1268 +28$" "$(session "cf_sub")"
expect "the error is reported" "out of range" "$(session "cf_error")"
out=$(session "cf_feleave")
expect "loops over temporaries left by BREAK and GOTO" "^left +100 +200 +300$" "$out"
expect "a LIST loop after HASH loops left by BREAK" "^sum +6$" "$out"
out=$(session "cf_tnest")
for pattern in '^single +7 +7\.5000000$' '^single element +8 +8\.5000000$' '^tag +6 +6\.0000000$' '^two +1 +1\.5000000$' \
  '^element +10 +10\.000000$' '^of base +3 +3\.0000000$' '^op= +10 +0\.50000000$' '^local +5 +5\.0000000$'; do
  expect "a tag store inside a tag store's value: $pattern" "$pattern" "$out"
done
out=$(session "cf_pure")
for pattern in '^ +4950 +2\.50000 +158\.16797 +-7680 +208 +32804$' '^INT BYTE ULONG64$' '^ +5 +10 +1$' '^ +Inf +16$' \
  '^\( +12\.0000, +0\.00000\)COMPLEX$' '^ +112\.50000ababab$' '^ +65 +15892\.905 +2 +3$' '^ +35\.000000DOUBLE$' \
  '^caught: Variable is undefined: B\.$' '^% At CF_PURE +69 ' '^ +-28\.822365 +-NaN +-2\.65364 FLOAT +128$'; do
  expect "functions called without a frame: $pattern" "$pattern" "$out"
done
# A routine called without a frame: its lines count as run (coverage of
# routine cov: the lines given), and a breakpoint at its line 2 stops there
# at every call of program prog until it is cleared (what a and b are at
# the first and second stop; the program ends both times, printing end).
frame_free_stops() {  # prog cov-args covered who stop1 stop2 end
  local f=$work/$1.pro out
  out=$(session ".compile $f" "$1" "m = code_coverage($2, executed=e) & print, 'covered', e" \
    "breakpoint, '$f', 2" "$1" "print, 'at', a, b" ".continue" "print, 'at', a, b" "breakpoint, '$f', 2, /clear" ".continue")
  expect "$1: a routine called without a frame: its lines run" "^covered +$3$" "$out"
  same "$(grep -c "^% Breakpoint at: $4  *2 " <<<"$out")" 2 "$1: a breakpoint in a routine called without a frame"
  expect "$1: stopped at the first call" "^at +$5$" "$out"
  expect "$1: stopped at the second call" "^at +$6$" "$out"
  same "$(grep -c "^ *$7 " <<<"$out")" 2 "$1: both runs end"
}
frame_free_stops cf_pure "'cf_pconst', /function" '13 +14' CF_PADD '0 +0' '0 +1' 4950
out=$(session "cf_ppout")
for pattern in '^ +100 +9\.3060005LONGDOUBLE$' '^ +7INT$' '^ +6\.00000FLOAT$' '^ +15INT$' '^ +5 +7$' '^ +13$' \
  '^ +145 +28$' '^% Detected at: CF_PSET +2 '; do
  expect "procedures called without a frame: $pattern" "$pattern" "$out"
done
same "$(grep -c '^ *0 *1 *2$' <<<"$out")" 2 "outs the call is made for are left as they were"
frame_free_stops cf_ppout "'cf_pset'" '1 +2' CF_PSET '0 +2' '1 +2' 145
out=$(session "cf_pmeth")
for pattern in '^ +970 +189\.00000 DOUBLE$' '^ +3 +18\.5000 +2 +3$' '^abc INT FLOAT$' \
  '^ +333 LONG\( +122\.000, +100\.000\) +64 +15\.5000$' '^ +9 +3\.5000000$' '^dead: Invalid object reference' \
  '^caught: Unable to convert variable to type pointer\.$'; do
  expect "methods called without a frame: $pattern" "$pattern" "$out"
done
frame_free_stops cf_pmeth "'cf_pm::get', /function" '1 +2' CF_PM::GET '0 +1' '1 +1' 970
out=$(session "cf_tread")
expect "tag reads of other layouts, types and holders at one site" "^ +42\.000000 *text LONGINT$" "$out"
expect "SELF's, another object's and a property at one site" "^ +441\.00000" "$out"
expect "tag stores at one site: SELF's tag at two offsets, local structures of two layouts" "^bumped +6\.0000000 +43\.000000 +22\.500000 +7 LONG$" "$out"
expect "a tag read into a STRING target" "^ +1\.5000000 *DOUBLE$" "$out"
expect "a destroyed object's tag" "^caught: " "$out"
out=$(session "cf_repout")
# (the values of each loop; the caller's line seen from a call in a loop's
# body, and at an error in the called routine)
for pattern in '^ +40000 +200$' '^ +90601 +301$' '^ +6490.5000 +250 +1$' '^ +2.5000000 +180$' '^ +40230.000$' \
  '^ +33670 +260$' '^% +CF_REPOUT +67 ' '^% +CF_REPOUT +75 '; do
  expect "REPEAT loops with calls, a PRINT and a RETURN inside: $pattern" "$pattern" "$out"
done
out=$(session "cf_flush")
expect "selectors and values below a test flushed into their slots" "^ +2617 +265 +7$" "$out"
expect "a CASE without a match" "caught: Case statement found no matches" "$out"
out=$(session "cf_fetypes")
# name|sum (wrapped in its type)|last element
fetypes=('BYTE|6|9' 'INT|-32768|4' 'UINT|8|7' 'LONG|2147483643|-9' 'ULONG|2|2' 'LONG64|9223372036854775805|3'
  'ULONG64|4|1' 'FLOAT|2.25000|3.00000' 'DOUBLE|8.5000000|7.0000000')
for entry in "${fetypes[@]}"; do
  IFS='|' read -r type sum last <<<"$entry"
  expect "FOREACH over $type" "^ +$sum +$last$type$type$" "$out"
done
# program|what its output shows|pattern, for the FOR loops above (each program run once).
for_checks=(
  'cf_tight|a FOR step running its one-statement LONG body: cells, constants, the loop variable as target and operand|^ +4950 +-25 +479001600 +0 +10 +27$'
  'cf_tight|LONG wrapping in such a body, a loop that never runs|^ +-2147483296 +7 +5$'
  'cf_tight|other types in such a body: DOUBLE, INT promoted, LONG64 promoted|^ +6.5000000 +6 +8LONGLONG64$'
  'cf_forconst|LONG constant additions wrap|^ +-2147483596 +-30 +5.0000000 +1024.00 +20127$'
  'cf_forconst|types kept by constant operands|^LONGLONG64INT$'
  'cf_forpromote|BYTE += LONG promotes|^ +10000LONG$'
  'cf_forpromote|BYTE += BYTE wraps|^ +44BYTE$'
  'cf_forpromote|LONG + DOUBLE promotes|^ +7.0000000DOUBLE$'
  'cf_forpromote|LONG += LONG64 promotes|^ +9LONG64$'
  'cf_forsteps|FOR with a step: the variable past the limit|^ +63 +21$'
  'cf_forsteps|FOR with a negative step|^ +3 +-4$'
  'cf_forsteps|DOUBLE loop with a negative step|^ +2.5000000 +-0.25000000$'
  'cf_forsteps|unsigned loop with a negative step|^ +25 +0BYTE$'
  'cf_forsteps|a step loop that never runs|^ +28 +5$'
  'cf_forsteps|INT loop promoted by its limit|^ +33 +49995LONG$'
  'cf_fortypes|FLOAT loop variable after the loop|^ +55.0000 +11.0000FLOAT$'
  'cf_fortypes|INT sums wrap in the loop|^ +-20392 +301INT$'
  'cf_forlimit|loop limit evaluated once|^ +6 +100$'
  'cf_forvar|the loop variable made an array|^caught: Expression must be a scalar in this context: I\.'
  'cf_forundef|an undefined variable in the body|^caught: Variable is undefined: S'
  'cf_forundef|the undefined variable'"'"'s line|^% At CF_FORUNDEF +6 '
  'cf_forerror|an error in the body caught|^caught: Attempt to subscript A with I is out of range'
  'cf_forerror|the error'"'"'s line|^% At CF_FORERROR +8 '
  'cf_forerror|the sum and the variable at the error|^ +3 +3$'
)
declare -A for_out
for entry in "${for_checks[@]}"; do
  IFS='|' read -r name what pattern <<<"$entry"
  [ -n "${for_out[$name]+set}" ] || for_out[$name]=$(session "$name")
  expect "$what" "$pattern" "${for_out[$name]}"
done
out=$(session "cf_subs")
expect "elements read and stored by subscripts" "^ +30.0000 +7.50000 +0.0000000 +2.0000000 +4.0000000$" "$out"
expect "an array whose type changed between rounds" "^ +15.0000 +16.0000 +18.0000 +21.0000 +25.0000 +30.0000$" "$out"
expect "other subscripts and stores" "^ +7.5000000 +30.0000 +1.5000000 +3.0000000$" "$out"
# program|what its output shows|pattern (each run once more, then a statement
# that shows the session usable).
checks=(
  'cf_fib|recursion|^ +18 +2584$'
  'cf_fib|recursion at the end|^ +6765 +2$'
  'cf_hold|f(a) - g(b), and a LONG first result beside a DOUBLE second one|^ +0 +50.000000 +0$'
  'cf_hold|an error in the second call while the first result waits, caught by the caller|^caught: .*out of range'
  'cf_hold|the traceback after it|^% At CF_HOLD'
  'cf_hold|a callee compiled from its file while first results wait|^ +43 +69$'
  'cf_hold|the session goes on after it|^ +-1$'
  'cf_calls|calls by value and by reference|^ +2001000 +90902 +60 +5.5'
  'cf_lastval|a computed last argument after others bound by reference and by value, parameters left unbound|^ +2000955 +11200330 +14 +3400033 +5$'
  'cf_kw|keywords by plan|^ +10100$'
  'cf_catch|caught in the caller|^caught +3 '
  'cf_kwsite|keywords by plan at sites in other orders, abbreviated, absent then present, output keywords, _EXTRA|^ +3186 +2461 +2884 +57 +57$'
  'cf_kwsite|KEYWORD_SET, ARG_PRESENT and N_PARAMS of a keyword bound by plan|^ +1 +1 +0 +1 +1 +1$'
  'cf_kwsite|a keyword bound at the last call, absent at this one|^ +1 +0 +1 +0 +0 +0$'
  'cf_kwsite|an undefined variable for a keyword, in another order|^ +0 +0 +0 +0 +0 +1$'
  'cf_kwsite|a keyword the routine does not take|^refused: .*NOKEY.*CF_KWQ'
  'cf_catch|traceback names the caller|CF_CATCH +[0-9]+ '
  'cf_onerror|error inside the callee|CF_UNDEFINED'
  'cf_onerror|halted where ON_ERROR sends it|Execution halted at: +\$MAIN\$'
  'cf_onerror|session usable after it|^usable$'
  'cf_trace|frames at depth|CF_WHERE +[0-9]+ .*cf_trace.pro'
  'cf_trace|levels|^ +3 +6$'
  'cf_depth|depth limit|^stopped: '
  'cf_fused|fused calls and returns: LONG, INT and its type, LONG overflow|^ +4950 +45 +-2147483296INT$'
  'cf_fused|a constant operand, an array argument|^ +7.5000000 +7 +8$'
  'cf_fused|a parameter changed by the callee, comparisons of LONG and FLOAT, a target retyped|^ +5 +1 +4 +10$'
  'cf_fused|a STRING target|^ +3LONGLONG$'
  'cf_fused|an undefined argument in the RETURN expression|^caught: Variable is undefined: B'
  'cf_fused|an array in the fused comparison halts at its line|Execution halted at: +CF_FLT +12\b'
  'cf_fused|the caller'"'"'s line below it|^% +CF_FUSED +52\b'
  'cf_opargs|an argument l op r: scalars, an array|^ +1.0000000 +0.50000000 +1.5000000$'
  'cf_opargs|an argument l op r: a DOUBLE where an INT was|^ +1.7500000$'
  'cf_opargs|an undefined variable in the argument|^caught: Variable is undefined: Q'
  'cf_opargs|the caller'"'"'s line in the handler'"'"'s traceback|^% At CF_OPARGS +16 '
  'cf_recompile|a routine compiled while its caller runs|^ +125 +3$'
  'cf_frame|zero to five arguments bound by reference, moved and copied; a routine with a loop in recursion|^ +465 +35 +3$'
  'cf_frame|a routine compiled again with other parameter and cell counts between calls|^ +742$'
  'cf_stage|an argument l op r changed and returned by the callee, the loop variable kept|^ +515 +5$'
  'cf_stage|a callee compiled from its file at the first call|^ +521$'
  'cf_stage|BYTE and DOUBLE arguments made for the callee|^ +1 +9.0000000BYTEBYTE$'
  'cf_stage|paired and nested arguments|^ +369$'
  'cf_stage|a recursive callee with a loop of its own|^ +20 +20$'
  'cf_stage|a by-reference argument beside one made for the callee|^ +14$'
  'cf_stage|the made argument of another type|^ +23.000000 +4$'
  'cf_stage|a call refused with its argument made|^refused: .*CF_SNONE'
  'cf_stage|the session goes on after the refused calls|^ +101 +521$'
  'cf_builtin|built-in calls|^ +2500 +100$'
  'cf_self|methods calling methods, a method compiled again while its caller runs|^ +105 +105 +-998$'
  'cf_self|the new method from the first call on|^ +115$'
  'cf_subrange|a subscript out of range in a callee, caught|^caught: Attempt to subscript A with I is out of range'
  'cf_subrange|a store out of range halts at its line|Execution halted at: +CF_SUBRANGE +12\b'
  'cf_builtin|an error of a built-in caught by the caller|^caught: +CF_NOTE: three reached'
  'cf_builtin|the handler'"'"'s traceback|^% At CF_BUILTIN +14 .*cf_builtin.pro'
  'cf_bierr|an error inside a built-in|Struct expression not allowed'
  'cf_bierr|halted at the caller'"'"'s line, where ON_ERROR sends it|Execution halted at: +CF_BIERR +10\b'
  'cf_meth|methods from decoded code|^ +4950 +10$'
  'cf_tags|a tag moved by another layout|^ +125$'
  'cf_meth|a method of a destroyed object|^gone: '
  'cf_fecomplex|FOREACH over COMPLEX|^ +2\( +2.00000, +-1.00000\)$'
  'cf_fecomplex|FOREACH over DCOMPLEX with the index|^ +5\( +-3.0000000, +4.0000000\) +3DCOMPLEX$'
  'cf_fekey|FOREACH: CONTINUE, BREAK and the index|^ +309 +42 +14LONG64$'
  'cf_fekey|FOREACH: the index after the loop|^ +190 +57 +20$'
  'cf_fekey|FOREACH: the element after BREAK|^ +18 +12$'
  'cf_feerror|FOREACH: the error caught|^caught: Attempt to subscript B with X is out of range'
  'cf_feerror|FOREACH: the element at the error|^ +6 +3$'
  'cf_ferebind|FOREACH over an array reassigned in the body|^ +13 +12 +10 +11 +12$'
  'cf_ferebind|FOREACH over an array retyped in the body|^ +19.0000 +3.00000FLOAT$'
  'cf_ferebind|FOREACH: the element variable retyped in the body|^ +25.0000 +3STRING +0 +1 +2 +3$'
  'cf_ferebind|FOREACH over a temporary|^ +43.0000 +7$'
  'cf_felist|FOREACH over a list|^ +3 +4 +5$'
  'cf_felist|FOREACH over a list of numbers|^ +6 +3$'
  'cf_feshare|FOREACH: a copy of the element keeps its round'"'"'s value|^ +4 +10 +10$'
  'cf_feshare|FOREACH: elements added to a list|^ +0 +2 +4 +6 +8 +10$'
  'cf_feshare|FOREACH: the element changed in the body, the array not|^ +3.5000000 +103.50000 +1.5000000 +2.5000000 +3.5000000$'
  'cf_feshare|FOREACH with the index: the element changed in the body|^ +2 +7 +3 +0 +1 +2$'
  'cf_fearray|FOREACH: the element made an array in the body, the array kept|^ +6 +3 +30 +2 +3$'
  'cf_fearray|FOREACH: the element made a FLOAT in a one-statement body|^ +4.50000FLOAT$'
  'cf_fearray|FOREACH: each round'"'"'s element of the array'"'"'s type|^ +12 +3.00000FLOAT$'
  'cf_fecolls|FOREACH over structures|^ +17.0000$'
  'cf_fecolls|FOREACH over pointers|^ +7$'
  'cf_fecolls|FOREACH over a string|^abc!$'
  'cf_fecolls|FOREACH over objects|^ +2OBJREF$'
  'cf_fecall|FOREACH inside a called routine inside FOREACH|^ +100 +4 +4$'
  'cf_fecall|FOREACH in recursion, over temporaries|^ +56 +5.5000000$'
  'cf_msite|two classes alternating at one method site, a getter on one of them|^ab +141414 +161616$'
  'cf_msite|a subclass with its own method alternating with its superclass|^ac +181818 +131313$'
  'cf_msite|an inherited method alternating with an override|^ +848484 +343434$'
  'cf_msite|keywords into _EXTRA at a method call|^extra +32$'
  'cf_msite|an object destroyed inside its own method, called again|^caught: Invalid object reference'
  'cf_msite|the caller'"'"'s line in the handler'"'"'s traceback|^% At CF_MSITE +80 '
  'cf_mtag|operators on tags of SELF: a parameter, one stored, one in an expression, DOUBLE, a STRING target|^rl +14 +95 +4.5000000 +6LONG$'
  'cf_mtag|operators on tags of SELF of each type, a method'"'"'s result, a comparison|^types +8 +44 +-8 +0 +1.25000 +11 +0 INT$'
  'cf_mtag|tags of SELF the general way: STRING, array, pointer|^othersst +2 +3$'
  'cf_mtag|a pointer tag of SELF compared|^pointers +1$'
  'cf_mtag|SELF stored by its own method|^kept +5 +1 +6$'
  'cf_mtag|an undefined argument in a RETURN of a tag of SELF|^caught: Variable is undefined: N'
  'cf_cov|lines executed again after a coverage clear|^covered +1 +2 +3$'
  'cf_mself|SELF counted once during each call from one site, and given back|^cnt +2 +1$'
  'cf_cdirect|collection reads, stores and FOREACH steps|^sums +19800 +9900 +4950$'
  'cf_cdirect|LIST elements stored by subscript|^stored +4905 +100 +100$'
  'cf_cdirect|an overriding GET compiled again between two reads|^override +5515$'
  'cf_cdirect|a missing key|^caught: Key does not exist: "k100"$'
  'cf_mself|SELF assigned another object inside the method, the caller'"'"'s object kept|^swap +2 +1 +1 CF_M1$'
  'cf_mself|one tag operator on SELF, the tag at other positions in two classes|^nx +2 +11 +2$'
  'cf_readers|the deepest callee'"'"'s traceback: every frame made by a decoded call|^% +CF_RM::DOWN +[0-9]+ .*cf_readers.pro'
  'cf_readers|HELP'"'"'s calls at depth|^CF_RDEEP <.*cf_readers.pro\( +4\)>$'
  'cf_readers|SCOPE_LEVEL at depth|^level +12$'
  'cf_readers|SCOPE_VARFETCH and SCOPE_VARNAME at an absolute level|^ +6 +2 N$'
  'cf_readers|SCOPE_VARFETCH at a relative level|^ +-3 +3$'
  'cf_readers|SCOPE_TRACEBACK'"'"'s routines|^\$MAIN\$ CF_READERS CF_RM::DOWN CF_RM::DOWN CF_RM::DOWN CF_RPLAIN CF_RPLAIN$'
  'cf_readers|SCOPE_TRACEBACK'"'"'s lines|^ +31 +22 +22 +23 +18 +18$'
  'cf_readers|EXECUTE in the deepest callee|^exec +1 +72$'
  'cf_readers|a variable of a caller stored through SCOPE_VARFETCH|^sum +220$'
  'cf_unwind|an error unwinding through decoded frames to a CATCH three levels up|^caught at +4 Variable is undefined: CF_NOSUCHVAR'
  'cf_unwind|the handler'"'"'s traceback|^% At CF_UCATCH +10 '
  'cf_unwind|the callers go on after each caught error|^sum +-44$'
  'cf_unwind|and at every depth after them|^again +-50$'
  'cf_resume|callees handing back to the stored form at depth return through their waiting callers|^resume +449$'
  'cf_resume|errors caught below callers made by decoded calls|^caught +-70$'
  'cf_redef|a recursive routine compiled again while it runs on the stack|^% Procedure was compiled while active: CF_RDR. Returning.$'
  'cf_redef|the calls after it run the new code|^redefined +99666$'
  'cf_rtag|LONG tags of SELF with constants, parameters and locals, wrapping; a DOUBLE argument|^ +-90 +2147483558 +6.4424509e\+09$'
  'cf_rtag|a subclass with the tag elsewhere alternating at one site|^ +-36$'
  'cf_rtag|SELF assigned a structure inside the method|^ +5 +2147483647CF_RT$'
  'cf_rtag|an undefined argument caught|^caught: Variable is undefined: K'
  'cf_chooks|string elements, LIST, HASH and self-iterating rounds from the decoded form|^ +6 +6 +3 +90 +3 +5 +zzz!$'
  'cf_chooks|LIST elements read and stored by subscript|^ +1 +3 +5 +7 +9$'
  'cf_chooks|a string subscript out of range caught|^caught: Attempt to subscript A with I is out of range'
  'cf_ckeys|HASH stores and reads by string-array keys, ORDEREDHASH FOREACH, LIST ADD, reads and stores|^plain +190 +19 +190 +190.00000 +38.000000$'
  'cf_ckeys|the counts and the last key|^counts +20 +20 k19$'
  'cf_ckeys|overriding subclasses of HASH and LIST|^override +510 +-20 +8 +0$'
  'cf_ckeys|a collection and an overriding subclass at one site|^alternating +315$'
  'cf_ckeys|an override compiled again mid-loop|^recompiled +1166$'
  'cf_ckeys|a restored HASH|^restored +190$'
  'cf_ckeys|a missing key|^caught: Key does not exist: "zz"$'
  'cf_ckeys|a LIST read out of range|^caught: LIST::_OVERLOADBRACKETSRIGHTSIDE: Attempt to subscript list with index 5 is'
  'cf_ckeys|a negative LIST read out of range|^caught: LIST::_OVERLOADBRACKETSRIGHTSIDE: Attempt to subscript list with index -3 is'
  'cf_ckeys|a LIST store out of range|^caught: LIST::_OVERLOADBRACKETSLEFTSIDE: Attempt to subscript list with index 2 is'
  'cf_ckeys|a numeric array by string subscripts|^array +4$'
  'cf_ckeys|an object array|^caught: Operands must be of type HASH or STRUCT\.$'
  'cf_ckeys|an undefined variable|^caught: Variable is undefined: X\.$'
  'cf_ckeys|a freed object|^caught: Unable to convert variable to type object reference\.$'
  'cf_ckeys|a structure|^caught: Struct expression not allowed in this context'
  'cf_ckeys|stores into a new HASH and a numeric array|^stored +20 +1 +1 +0$'
  'cf_cborrow|HASH stores by string-array keys, new keys and present ones|^stored +88 +12 +7 +11$'
  'cf_cborrow|a parameter as the stored value|^param +3 +4.5000000 DOUBLE$'
  'cf_cborrow|an object as the stored value|^object +2 +12$'
  'cf_cborrow|numeric keys from a numeric array|^numeric k2 k1k1$'
  'cf_cborrow|reads into a local after stores by a key variable|^read +11 +-2 LONG$'
  'cf_cborrow|text values read into a local|^texts k11!$'
  'cf_cborrow|a BOOLEAN value read into a local|^boolean +1 +0$'
  'cf_cborrow|!NULL and array values read into a local|^null +1$'
  'cf_cborrow|an array value read into a local|^array +1 +2$'
  'cf_cborrow|a /FOLD_CASE HASH keeps the first case|^fold +12 +132 +22 +12.0000$'
  'cf_cborrow|DICTIONARY stores and reads by string-array keys|^dict +12 +11$'
  'cf_cborrow|a DICTIONARY key refused|^caught: Keys must be valid KWO variable names\.$'
  'cf_cborrow|a subclass overriding the store|^override +6 +6$'
  'cf_cborrow|keys longer than the store'"'"'s own room|^long +3 +12 +301$'
  'cf_cborrow|a missing key read into a local|^missing caught: Key does not exist: "zz"$'
  'cf_cborrow|a missing string key in a hash of numeric keys|^caught: Key does not exist: "k1"$'
  'cf_cborrow|an ORDEREDHASH given and losing keys in its FOREACH|^changed +111 +6 new$'
  'cf_cborrow|the current key removed in the FOREACH body|^removed +5 k2 +2$'
  'cf_cborrow|an array key variable|^array key +109 new$'
  'cf_cborrow|an undefined key variable|^undefined key +218 new$'
  'cf_cborrow|keys of changing lengths and an empty key|^lengths a_long_first_key:1 b:1 mid_key:2 c:0 :1 $'
  'cf_cborrow|a /FOLD_CASE ORDEREDHASH in its first order and case|^fold order k00k1-1k2-2k3-3$'
  'cf_bmeth|built-in methods of LIST and HASH beside an overriding compiled ADD|^ +16 +3 +18$'
  'cf_bmeth|a built-in method with too few arguments|^caught: LIST::ADD: Incorrect number of arguments'
  'cf_rprof|the profiler started inside a decoded loop counts the calls after it|^calls +6 +12$'
  'cf_rprof|the results with it|^ +45 +50$'
  'cf_rprof|an undefined argument returned|^caught: Variable is undefined: NOTHING'
  'cf_rtemps|operators on call results of each type, LONG wrapping|^ +15 +-2147483648 +12 +-0.50000000 +6 +7$'
  'cf_rtemps|LONG products of call results wrap, INT stays INT|^ +1410065408INT$'
  'cf_rtemps|a local and a call result, LONG and INT|^ +4 +54LONG$'
  'cf_regs|typed LONG operands in every place|^ +265436 +123 +355$'
  'cf_regs|LONG wrapping and LONG constants at typed sites|^ +-2147483648 +-1294967296 +2 +1$'
  'cf_regs|DOUBLE and FLOAT at typed sites|^ +38.000000$'
  'cf_regs|INT at typed sites|^ +40LONG$'
  'cf_regs|LONG64 at typed sites|^ +18LONG64$'
  'cf_regs|an array, FLOAT and BYTE at typed sites|^ +0 +7.00000INT$'
  'cf_regs|an array compared at a typed site, caught|^% At CF_REGS +69 '
  'cf_tagop|a tag operator answered at the method site: LONG wrapping, an INT constant, other operators|^tagop +-2147483646 +2147483639 +2147483638 +20$'
  'cf_tagop|STRING and DOUBLE targets of the answer|^target +-2147483646 +-2147483646 LONGLONG$'
  'cf_tagop|a DOUBLE tag of that name and a subclass at one site, SELF counted as before|^mixed +-8.5899346e\+09LONG +2$'
  'cf_tagop|the method compiled again between calls|^again +3030 +1000$'
  'cf_tagop|the object destroyed between calls, caught|^caught: Invalid object reference'
  'cf_tagop|the last answer before it|^kept +-2147483646$'
  'cf_tprof|the profiler started inside the loop counts the answered calls after it|^calls +6 +10$'
)
# An error inside a method called from a decoded loop halts at the method's line.
out=$(session ".compile $work/cf_msite.pro" 'a = obj_new("cf_ma", 7L)' "cf_mbad, a" "print, 'usable'")
expect "an error in a method halts at its line" "^% Execution halted at: CF_MA::BAD +20 " "$out"
expect "the caller's line below it" "^% +CF_MBAD +63 " "$out"
expect "session usable after an error in a method" "^usable$" "$out"
out=$(session ".compile $work/cf_mtag.pro" 'o = obj_new("cf_mt")' "cf_mtbad, o" "print, 'usable'")
expect "an undefined argument in a RETURN of a tag of SELF halts at its line" "^% Execution halted at: CF_MT::RBAD +55 " "$out"
expect "the caller's line below it" "^% +CF_MTBAD +62 " "$out"
for entry in "${checks[@]}"; do
  IFS='|' read -r name what pattern <<<"$entry"
  expect "$what" "$pattern" "$(session ".compile $work/$name.pro" "$name" "print, 'usable'")"
done
out=$(session ".compile $work/cf_fehalt.pro" "cf_fehalt" "print, 'after', x")
expect "an error in a FOREACH body halts at its line" "Execution halted at: +CF_FEHALT +6\b" "$out"
expect "the element where it halted" "^after +2$" "$out"
out=$(session ".compile $work/cf_fehalt1.pro" "cf_fehalt1" "print, 'after', x, s")
expect "an error in a FOREACH body's first statement halts at its line" "Execution halted at: +CF_FEHALT1 +6\b" "$out"
expect "the element and the sum where it halted" "^after +2 +11$" "$out"
# The second round of keyword calls binds by the sites' plans: a keyword the
# last call bound by reference is absent at the next one.
out=$(session ".compile $work/cf_kwsite.pro" "cf_kwsite")
same "$(grep -c '^ \+1 \+0 \+1 \+0 \+0 \+0$' <<<"$out")" 2 "keywords of the last call left unbound"
same "$(grep -c '^ \+0 \+0 \+0 \+0 \+0 \+1$' <<<"$out")" 2 "keywords in another order after planned calls"

# what the output of cf_dadd shows|pattern
dadd_checks=(
  'LIST::ADD and COUNT of a LIST and a HASH in decoded loops|^direct +100 +4950.0000 +1000 +20 DOUBLE$'
  'a LIST subclass overriding ADD and one keeping it, at one site with a LIST|^subclasses +10 +40$'
  'the subclass keeping ADD and the LIST after that site|^ +102$'
  'a subclass overriding ADD defined after the site ran|^defined later +-2 +-3$'
  'a site that took LIST::ADD met by that subclass and the other|^sites +107 +5 +5$'
  'a HASH at such a site|^caught: Attempt to call undefined method: .HASH::ADD.\.$'
  'an undefined variable at such a site|^caught: Object reference type required in this context: Q\.$'
  'an object array at such a site|^caught: Expression must be a scalar or 1 element array in this context: Q\.$'
  'a null object at such a site|^caught: Unable to invoke method on NULL object reference'
  'a freed object at such a site|^caught: Invalid object reference'
  'EXTRACT, a position and POSITION at ADD|^keywords +101 +201 +200 +100 +0 +0$'
  'NO_COPY at ADD|^ +1 +1 +2 +2 +7$'
  'the list added to itself, counted as the general call counts it|^itself +2 +3 LIST$'
  'structures added, named and temporary|^values +8 +1 +0 +1 +9$'
  'arrays added, named (copied) and temporary|^arrays +191 +122$'
  'the profiler started inside the loop counts the calls after it|^profiled +6 +6 +10$'
  'ADD called as a function|^caught: Attempt to call undefined method: .LIST::ADD.\.$'
  'the session after it|^usable +107$'
)
out=$(session ".compile $work/cf_dadd.pro" "cf_dadd")
for entry in "${dadd_checks[@]}"; do
  IFS='|' read -r what pattern <<<"$entry"
  expect "$what" "$pattern" "$out"
done

# Method calls from decoded callers after a superclass's method is compiled
# again: each call runs the new code. A subclass method added after the first
# call is not found: the class's method cache keeps what it resolved.
printf '%s\n' 'pro cf_top__define' 's = {cf_top, a:0L}' 'end' 'function cf_top::val' 'return, self.a + 1L' 'end' \
  'pro cf_mid__define' 's = {cf_mid, inherits cf_top}' 'end' 'pro cf_sub__define' 's = {cf_sub, inherits cf_mid}' 'end' \
  'function cf_callval, o' 'return, o->val()' 'end' 'pro cf_cls' 'o = obj_new("cf_sub")' 's = 0L' \
  'for i = 0L, 9L do s = cf_callval(o) + s' 'print, "sum", s' 'obj_destroy, o' 'end' >"$work/cf_cls.pro"
printf '%s\n' 'function cf_top::val' 'return, 7L' 'end' >"$work/cf_top_val.pro"
printf '%s\n' 'function cf_mid::val' 'return, -2L' 'end' >"$work/cf_mid_val.pro"
f="$work/cf_cls.pro"
cls=(".compile $f" "cf_cls" ".compile $work/cf_top_val.pro" "cf_cls" ".compile $work/cf_mid_val.pro" "cf_cls")
decoded=$(session "${cls[@]}")
same "$(grep '^sum' <<<"$decoded" | tr -s ' ')" $'sum 10\nsum 70\nsum 70' "methods compiled again"
same "$decoded" "$(KWO_INTERP_STORED_FORM=1 session "${cls[@]}")" "methods: decoded and stored form"
same "$decoded" "$(session ".compile $f" "breakpoint, '$f', 2" "breakpoint, '$f', 2, /clear" "${cls[@]:1}")" \
  "methods: decoded form and after a breakpoint"

# A breakpoint set inside a loop the routine ran before stops there; .step
# goes on statement by statement.
f="$work/cf_stop.pro"
printf 'pro cf_stop\n  s = 0L\n  for i = 0L, 99999L do begin\n    s += i\n  endfor\n  print, s\nend\n' >"$f"
out=$(session ".compile $f" "cf_stop" "breakpoint, '$f', 4" "cf_stop" "print, 'at', i, s" ".continue" "print, 'at', i, s" \
  "breakpoint, '$f', 4, /clear" ".step" ".step" "print, 'stepped', i, s" ".continue")
expect "first run" "^ +704982704$" "$out"
expect "breakpoint in the loop" "% Breakpoint at: CF_STOP +4 $f" "$out"
expect "first round" "^at +0 +0$" "$out"
expect "second round" "^at +1 +0$" "$out"
expect "steps" "^stepped +3 +3$" "$out"
[ "$(grep -E -c '^ +704982704$' <<<"$out")" = 2 ] || fail "both runs end:"$'\n'"$out"

# The same in a FOREACH body, where the round passes the body's first
# statement boundary itself.
f="$work/cf_festop.pro"
printf 'pro cf_festop\n  s = 0L\n  a = lindgen(100000)\n  foreach x, a do begin\n    s += x\n  endforeach\n  print, s\nend\n' >"$f"
festop=(".compile $f" "cf_festop" "breakpoint, '$f', 5" "cf_festop" "print, 'at', x, s" ".continue" "print, 'at', x, s"
  "breakpoint, '$f', 5, /clear" ".step" ".step" "print, 'stepped', x, s" ".continue")
out=$(session "${festop[@]}")
expect "FOREACH: breakpoint in the loop" "% Breakpoint at: CF_FESTOP +5 $f" "$out"
expect "FOREACH: first round" "^at +0 +0$" "$out"
expect "FOREACH: second round" "^at +1 +0$" "$out"
expect "FOREACH: steps" "^stepped +3 +3$" "$out"
[ "$(grep -E -c '^ +704982704$' <<<"$out")" = 2 ] || fail "both FOREACH runs end:"$'\n'"$out"
same "$out" "$(KWO_INTERP_STORED_FORM=1 session "${festop[@]}")" "FOREACH breakpoint and steps: decoded and stored form"
# A breakpoint set by the running code, while it runs in the pre-decoded
# form, stops at its line next time there: from a FOREACH body at the body's
# first statement in the next round, from a caller at its callee's first
# statement in the next call.
# name|routine stopped in|line|shown at the stop|what it shows|the run's end|what|source (%s: its file)
breaks=(
  'cf_febreak|CF_FEBREAK|4|x, s|^at +3 +3$|^sum +45$|FOREACH: a breakpoint set in the body|pro cf_febreak\n  s = 0L\n  foreach x, lindgen(10) do begin\n    s += x\n    if x eq 2 then breakpoint, "%s", 4\n  endforeach\n  print, "sum", s\nend\n'
  'cf_callbreak|CF_CBF|2|n|^at +4$|^sum +55$|a breakpoint set by the caller|function cf_cbf, n\n  return, n + 1L\nend\npro cf_callbreak\n  s = 0L\n  for i = 0L, 9L do begin\n    s = cf_cbf(i) + s\n    if i eq 3 then breakpoint, "%s", 2\n  endfor\n  print, "sum", s\nend\n'
  'cf_mbreak|CF_MBK::KQ|2|self.l|^at +40$|^sum +410$|a breakpoint set by the caller in a tag operator answered at its site|function cf_mbk::kq\n  return, self.l + 1L\nend\nfunction cf_mbk::init\n  self.l = 40L\n  return, 1\nend\npro cf_mbk__define\n  s = {cf_mbk, l:0L}\nend\npro cf_mbreak\n  o = obj_new("cf_mbk")\n  s = 0L\n  for i = 0L, 9L do begin\n    x = o->kq()\n    s += x\n    if i eq 3 then breakpoint, "%s", 2\n  endfor\n  print, "sum", s\nend\n'
)
for entry in "${breaks[@]}"; do
  IFS='|' read -r name where line show at end what src <<<"$entry"
  f="$work/$name.pro"
  # shellcheck disable=SC2059
  printf "$src" "$f" >"$f"
  run=(".compile $f" "$name" "print, 'at', $show" "breakpoint, '$f', $line, /clear" ".continue")
  out=$(session "${run[@]}")
  expect "$what" "% Breakpoint at: $where +$line $f" "$out"
  expect "$what: stopped where it was set for" "$at" "$out"
  expect "$what: the run goes on after it" "$end" "$out"
  same "$out" "$(KWO_INTERP_STORED_FORM=1 session "${run[@]}")" "$what: decoded and stored form"
done

# Steps from a stop in a loop whose method call was answered at its site:
# into the method, its statement, back in the loop.
f="$work/cf_tstep.pro"
printf '%s\n' 'function cf_ts::kq' 'return, self.l + 1L' 'end' 'pro cf_ts__define' 's = {cf_ts, l:0L}' 'end' \
  'pro cf_tstep' 'o = obj_new("cf_ts")' 's = 0L' 'for i = 0L, 9L do begin' 'x = o->kq()' 's += x' 'endfor' \
  'print, "sum", s' 'end' >"$f"
tstep=(".compile $f" "cf_tstep" "breakpoint, '$f', 12" "cf_tstep" ".step" ".step" ".step"
  "print, 'in', scope_level(), self.l" ".step" ".step" "print, 'back', scope_level(), i, s" "breakpoint, '$f', 12, /clear"
  ".continue")
out=$(session "${tstep[@]}")
expect "a step into a method answered at its site" "% Stepped to: CF_TS::KQ +2 $f" "$out"
expect "inside it" "^in +3 +0$" "$out"
expect "stepped back into the loop" "^back +2 +2 +2$" "$out"
same "$(grep -E -c '^sum +10$' <<<"$out")" 2 "both runs of cf_tstep end"
same "$out" "$(KWO_INTERP_STORED_FORM=1 session "${tstep[@]}")" "steps into an answered method: decoded and stored form"

# A breakpoint at a callee's first statement, set after its calls ran in the
# pre-decoded form, stops the next call; after it is cleared the run ends as
# before.
f="$work/cf_fib.pro"
out=$(session ".compile $f" "cf_fib" "breakpoint, '$f', 2" "cf_fib" "print, 'stopped with', n" \
  "breakpoint, '$f', 2, /clear" ".continue")
expect "stopped in the callee" "% Breakpoint at: CF_FIBF +2 $f" "$out"
expect "at its first call" "^stopped with +0$" "$out"
[ "$(grep -E -c '^ +6765 +2$' <<<"$out")" = 2 ] || fail "both runs of cf_fib end:"$'\n'"$out"

# A stop at a breakpoint in the deepest call of a recursion whose frames
# were made by decoded call sites: the traceback and SCOPE_* there, .step,
# .return and .out back up the frames, then on to the end; RETALL from such
# a stop.
f="$work/cf_dstop.pro"
printf '%s\n' 'function cf_dsf, n' '  if n gt 0 then return, cf_dsf(n - 1) + n' '  m = n * 2L' '  return, m + 100L' 'end' \
  'pro cf_dstop' '  s = 0L' '  for i = 0L, 2L do s = cf_dsf(5L + i) + s' '  print, "sum", s' 'end' >"$f"
dstop=(".compile $f" "cf_dstop" "breakpoint, '$f', 3" "cf_dstop" "help, /traceback"
  "print, 'at', scope_level(), n, scope_varfetch('n', level=-2)" ".step" "print, 'stepped', m" ".return"
  "print, 'returned', scope_level(), n" ".out" "print, 'out', scope_level(), i" "breakpoint, '$f', 3, /clear"
  ".continue" "print, 'usable'")
out=$(session "${dstop[@]}")
expect "deep recursion: stopped in the deepest call" "% Breakpoint at: CF_DSF +3 $f" "$out"
expect "deep recursion: its callers in the traceback" "^% +CF_DSF +2 $f" "$out"
expect "deep recursion: the level and the frames' variables at the stop" "^at +8 +0 +2$" "$out"
expect "deep recursion: a step in the deepest call" "^stepped +0$" "$out"
expect "deep recursion: .return stops at the deepest call's RETURN" "^returned +8 +0$" "$out"
# (Every caller's statement is the RETURN that made the call: the next
# statement boundary is the loop's.)
expect "deep recursion: .out stops at the next statement of a caller" "^out +2 +1$" "$out"
expect "deep recursion: the run goes on to the end" "^sum +364$" "$out"
same "$(grep -c '^sum' <<<"$out")" 2 "deep recursion: both runs end"
same "$out" "$(KWO_INTERP_STORED_FORM=1 session "${dstop[@]}")" "deep recursion stop: decoded and stored form"
dretall=(".compile $f" "cf_dstop" "breakpoint, '$f', 3" "cf_dstop" "retall" "print, 'after retall', scope_level()"
  "breakpoint, '$f', 3, /clear" "cf_dstop")
out=$(session "${dretall[@]}")
expect "deep recursion: RETALL from the stop" "^after retall +1$" "$out"
same "$(grep -E -c '^sum +364$' <<<"$out")" 2 "deep recursion: runs after RETALL"
same "$out" "$(KWO_INTERP_STORED_FORM=1 session "${dretall[@]}")" "deep recursion RETALL: decoded and stored form"

# ON_ERROR set by a routine whose callee's error unwinds through frames made
# by decoded calls: mode|the level the session is at after the error.
f="$work/cf_oe.pro"
printf '%s\n' 'function cf_oed, n' '  if n eq 0 then return, cf_oeundef + 1' '  return, cf_oed(n - 1) + 1L' 'end' \
  'pro cf_oe, mode' '  on_error, mode' '  x = cf_oed(4L)' '  print, "not reached"' 'end' \
  'pro cf_oetop, mode' '  for i = 0L, 1L do cf_oe, mode' '  print, "top done"' 'end' >"$f"
for entry in '0|8' '1|1' '2|2' '3|3'; do
  IFS='|' read -r mode level <<<"$entry"
  oe=(".compile $f" "cf_oetop, $mode" "print, 'level', scope_level()" "help, /traceback" "retall" "print, 'usable'")
  out=$(session "${oe[@]}")
  expect "ON_ERROR $mode: the error" "Variable is undefined: CF_OEUNDEF" "$out"
  expect "ON_ERROR $mode: where the session stopped" "^level +$level$" "$out"
  expect "ON_ERROR $mode: the session usable after RETALL" "^usable$" "$out"
  reject "ON_ERROR $mode: nothing after the error ran" "not reached|top done" "$out"
  same "$out" "$(KWO_INTERP_STORED_FORM=1 session "${oe[@]}")" "ON_ERROR $mode: decoded and stored form"
done

# An interrupt stops a loop running in the pre-decoded form: each kind of
# FOR step.
# (The LONG steps that run their one-statement body themselves take about a
# nanosecond a round: the outer loop keeps them going until the interrupt.)
spins=('for j = 0L, 2000000000L do for i = 0L, 2000000000L do s += i' 'for i = 0LL, 20000000000LL, 3LL do s += 1L'
  'for i = 0d, 1d10 do s += 2L' 'for i = 0L, 2000000000L do t = t * 0.5d'
  'for j = 0L, 2000000000L do for i = 0L, 2000000000L do s = i * 3L')
for loop in "${spins[@]}"; do
  printf 'pro cf_spin\n  s = 0L & t = 1d\n  print, "running"\n  %s\nend\n' "$loop" >"$work/cf_spin.pro"
  interrupt_session "$work/spin.out" ".compile $work/cf_spin.pro" "cf_spin" "print, 'after', i gt 0"
  out=$(cat "$work/spin.out")
  expect "interrupted: $loop" "Interrupted at: CF_SPIN +4" "$out"
  expect "session usable after: $loop" "^after +1$" "$out"
done

# A fired timer's callback runs inside a FOR loop whose one-statement body
# runs decoded: it sets the loop variable past the limit, which ends the
# loop; a callback that came before the loop sets another timer.
printf '%s\n' 'pro cf_tcb, id, data' 'common cf_tstate, calls' 'calls++' \
  "(scope_varfetch('i', level=-1, /enter)) = 2000000000L" "if calls lt 3 then id = timer.set(0.05, 'cf_tcb')" 'end' \
  'pro cf_tloop' 'common cf_tstate, calls' 'calls = 0L' 's = 0L' "id = timer.set(0.05, 'cf_tcb')" \
  'for i = 0L, 2000000000L do s += 1L' "print, 'cut short', s gt 0 and s lt 2000000000L, calls ge 1" 'end' \
  >"$work/cf_tloop.pro"
for form in 0 1; do
  expect "a timer inside a decoded loop (stored form only: $form)" "^cut short +1 +1$" \
    "$(KWO_INTERP_STORED_FORM=$form session "cf_tloop")"
done

printf 'pro cf_fespin\n  s = 0L\n  a = lindgen(100000)\n  print, "running"\n  for k = 0L, 2000000000L do foreach x, a do s += x\nend\n' >"$work/cf_fespin.pro"
interrupt_session "$work/fespin.out" ".compile $work/cf_fespin.pro" "cf_fespin" "print, 'after', k ge 0, size(x, /tname)"
out=$(cat "$work/fespin.out")
expect "a FOREACH round interrupted" "Interrupted at: CF_FESPIN +5" "$out"
expect "session usable after it" "^after +1LONG$" "$out"

# A routine compiled again with code of the same length runs the new code.
f="$work/cf_again.pro"
ops=('s += i' 's -= i' 's *= i' 't += i')
runs=()
for op in "${ops[@]}"; do
  runs+=("openw, 9, '$f' & printf, 9, 'pro cf_again' & printf, 9, 's = 1L & t = 100L' & printf, 9, 'for i = 1L, 10L do $op' & printf, 9, 'print, s, t' & printf, 9, 'end' & close, 9"
    ".compile $f" "cf_again")
done
printf 'pro cf_again\nend\n' >"$f"
out=$(session "${runs[@]}" ".reset_session" ".compile $f" "cf_again")
want=$' 56 100\n -54 100\n 3628800 100\n 1 155\n 1 155'
same "$(grep -E '^ +-?[0-9]+ +[0-9]+$' <<<"$out" | tr -s ' ')" "$want" "compiled again"

# The profiler, started after a run in the decoded form, counts every call
# of a fused call and return.
printf 'function cf_padd, a, b\n  return, a + b\nend\npro cf_prof\n  s = 0L\n  for i = 0L, 9L do s = cf_padd(s, i)\n  print, "sum", s\nend\n' >"$work/cf_prof.pro"
out=$(session ".compile $work/cf_prof.pro" "cf_prof" "profiler" "cf_prof" "cf_prof" "profiler, /report, data=d" \
  "print, 'calls', d[where(d.name eq 'CF_PADD')].count")
expect "profiled fused calls" "^calls +20$" "$out"
[ "$(grep -E -c '^sum +45$' <<<"$out")" = 3 ] || fail "profiled runs:"$'\n'"$out"
finish
