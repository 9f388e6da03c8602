#!/usr/bin/env bash
# Subscripts and tags run the same whichever form of the code executes them
# (the pre-decoded form, the stored form alone, the stored form after a
# breakpoint): compound stores on elements (a[i] op= x) of every numeric
# type with the value a local, a parameter, a constant or an expression,
# the array a local, a parameter or bound by reference; "x op= expression";
# "v.name = value" of every tag type on structures in locals and parameters
# and on SELF in methods, the base replaced meanwhile, a property's store;
# errors with their tracebacks; types changing at one site.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

# name|routines, the last one the program itself (" & " separates lines).
programs=(
  'df_cmpops|pro df_cops, a, v & n = n_elements(a) - 1L & for i = 0L, n do a[i] += v & for i = 0L, n do a[i] -= 2 * v & for i = 0L, n do a[i] *= v & for i = 0L, n do a[i] /= v & for i = 0L, n do a[i] mod= 5 & for i = 0L, n do a[i] -= i & for i = n, 0L, -1L do a[i] += a[n - i] & print, a, size(a, /tname) & end & pro df_cmpops & foreach t, [1, 2, 3, 4, 5, 12, 13, 14, 15] do begin & a = make_array(6, type=t, value=9) & df_cops, a, 3 & b = make_array(4, type=t, value=20) & v = fix(3, type=t) & df_cops, b, v & endforeach & end'
  'df_cmptypes|pro df_cmptypes & ia = intarr(5) + 3 & la = lonarr(5) + 3L & fa = fltarr(5) + 3. & da = dblarr(5) + 3d & ba = bytarr(5) + 3b & ua = uintarr(5) + 3U & qa = lon64arr(5) + 3LL & ka = 4L & x = 2.5 & for i = 0L, 4L do begin & ia[i] += 1 & la[i] -= ka & fa[i] *= x & da[i] /= 2d & ba[i] -= 1b & ua[i] += i & qa[i] *= 3LL & ia[i] -= i * 2 & la[i] += la[i] & fa[i] -= fa[i] / 4. & endfor & print, ia, la, fa, da & print, ba, ua, qa & for i = 0L, 4L do begin & ia[i] += 0.5 & la[i] *= 2d & ba[i] += 300 & endfor & print, ia, la, ba, size(ia, /tname), size(ba, /tname) & end'
  'df_cmpsub|pro df_cmpsub & a = lindgen(8) & k = 2L & for i = 0L, 5L do a[i + 1] -= a[i] & for i = 0L, 3L do a[-1 - i] += k & for i = 0, 3 do a[i] -= 1 & for i = 0b, 3b do a[i] *= 2L & j = 0LL & for i = 0L, 3L do begin & a[j] -= 3L & j++ & endfor & print, a & m = dblarr(3, 2) + 1d & for i = 0L, 2L do m[i, 1] -= i & for i = 0L, 5L do m[i] *= 2d & print, m & end'
  'df_cmpexpr|pro df_cmpexpr & x = 10 & y = [1, 2] & x -= y * 2 & print, x & z = 10. & z -= 3 & w = 7L & w -= w * 2L & d = 5d & u = 2d & d /= u * 2d & s = "a" & s += "b" + s & print, z, w, d, s & a = lonarr(3) + 100L & for i = 0L, 1L do a[i] -= [i, 1L] & print, a & end'
  'df_cmpother|pro df_cmpother & s = ["a", "b", "c"] & for i = 0L, 2L do s[i] += "x" & print, s & c = complexarr(2) + complex(1, 2) & for i = 0L, 1L do c[i] -= complex(0, 1) & print, c & st = {v: fltarr(3)} & for i = 0L, 2L do st.v[i] += i * 1.5 & print, st.v & r = replicate({x: 0L}, 3) & for i = 0L, 2L do r[i].x -= i & print, r.x & p = ptr_new(lindgen(3)) & for i = 0L, 2L do (*p)[i] -= 7L & print, *p & ptr_free, p & e = lonarr(3) & for i = 0L, 1L do e[i] += [1L, 2L] & print, e & end'
  'df_cmpretype|pro df_cmpretype & a = lonarr(4) & for i = 0L, 3L do begin & a[i] += 5L & if i eq 1 then a = float(a) & if i eq 2 then a = dblarr(4) + 0.5d & endfor & print, a, size(a, /tname) & b = intarr(4) & v = 1 & for i = 0L, 3L do begin & b[i] -= v & if i eq 1 then v = 2.5d & endfor & print, b, size(b, /tname) & end'
  'df_cmperr|pro df_cmperr & a = lonarr(3) & catch, e & if e ne 0 then begin & catch, /cancel & print, "caught: ", !error_state.msg & help, /traceback & print, a & if n_elements(q) eq 0 then begin & q = 1 & for i = 0L, 3L do nothere[i] += 1 & endif & return & endif & for i = 0L, 5L do a[i] -= 2L & end'
  'df_cmperr2|pro df_cmperr2 & a = lonarr(3) & n = 0L & catch, e & if e ne 0 then begin & n += 1L & print, "caught: ", !error_state.msg & help, /traceback & if n ge 3 then begin & catch, /cancel & return & endif & endif & if n eq 0 then for i = 0L, 3L do a[i] += undefined_v & if n eq 1 then for i = 0L, 3L do a[i] += {t: 1} & if n eq 2 then begin & b = 5L & for i = 0L, 3L do b[i] *= 2L & endif & end'
  'df_tagstore|pro df_tsp, s, v & for i = 0L, 3L do s.l = s.l + v & for i = 0L, 3L do s.d = s.d * 2d + i & end & pro df_tagstore & s = {l: 1L, d: 0.5d, i: 0, b: 0b, f: 0., q: 0LL, u: 0U, z: "", a: [0L, 0L]} & for i = 0L, 4L do begin & s.l = s.l + i & s.i = s.i - 3 & s.b = s.b + 7b & s.f = s.f * 0.5 + 1. & s.q = s.q + i * 9LL & s.u = s.u - 1U & endfor & print, s.l, s.i, s.b, s.f, s.q, s.u & for i = 0L, 2L do begin & s.l = s.l + 0.5 & s.i = s.i * 2L & s.d = s.d + 1 & s.z = s.z + "x" & s.a = s.a + i & endfor & print, s.l, s.i, s.d, s.z, s.a & df_tsp, s, 3L & print, s.l, s.d & df_tsp, s, 2.5d & print, s.l, s.d & t = s & for i = 0L, 2L do t.l = s.l + t.l & print, t.l, s.l & for i = 0L, 3L do begin & s.l += 2 & s.i++ & s.d -= i & s.b-- & s.f *= 2. & s.q++ & s.u += 3U & s.z += "y" & s.a += 1L & endfor & print, s.l, s.i, s.d, s.b, s.f, s.q, s.u, s.z, s.a & for i = 0L, 1L do s.z++ & end'
  'df_tagself|function df_ts::init & self.l = 1L & self.d = 0.5d & return, 1 & end & pro df_ts::step, v & self.l = self.l + v & self.d = self.d * v & self.i = self.i - v & self.f = self.f + v & end & pro df_ts::swap, o & self.l = o.l + self.l & end & pro df_ts::more, v & self.l += v & self.i++ & self.d -= 1d & self.f-- & self.l++ & end & pro df_ts::show & print, self.l, self.d, self.i, self.f & end & pro df_ts__define & s = {df_ts, l: 0L, d: 0d, i: 0, f: 0.} & end & pro df_tagself & o = obj_new("df_ts") & p = obj_new("df_ts") & for i = 0L, 3L do o->step, 2L & for i = 0L, 3L do o->step, 1.5d & for i = 0, 3 do p->step, i & o->show & p->show & for i = 0L, 2L do o->swap, p & o->show & for i = 0L, 3L do o->more, 2 & for i = 0L, 3L do p->more, 1.5 & o->show & p->show & end'
  'df_tagerr|function df_tre, u & u = {a: 1L, b: 2L, c: 3L} & return, 5L & end & pro df_tagerr & n = 0L & catch, e & if e ne 0 then begin & n += 1L & print, "caught: ", !error_state.msg & help, /traceback & if n ge 4 then begin & catch, /cancel & return & endif & endif & u = {a: 1L} & if n eq 0 then for i = 0L, 2L do u.a = df_tre(u) & if n eq 1 then for i = 0L, 2L do u.a = u.a + undefined_v & if n eq 2 then for i = 0L, 2L do u.a = {t: 1} & if n eq 3 then begin & v = 5L & for i = 0L, 2L do v.a = v + 1L & endif & end'
  'df_tagprop|function df_tp::init & self.k = 1L & return, 1 & end & pro df_tp::setproperty, k=k & self.k = k * 10L & end & pro df_tp::getproperty, k=k & k = self.k & end & pro df_tp__define & s = {df_tp, k: 0L} & end & pro df_tagprop & o = obj_new("df_tp") & for i = 0L, 2L do o.k = i + 1L & print, o.k & s = {k: 0L, o: o} & for i = 0L, 2L do s.k = s.k + i & print, s.k & end'
)
for entry in "${programs[@]}"; do
  name=${entry%%|*}
  body=${entry#*|}
  sed 's/ & /\n/g' <<<"$body" >"$work/$name.pro"
done
for entry in "${programs[@]}"; do
  name=${entry%%|*}
  three_forms "$name" "$work/$name.pro" 2 "$name" "$name"
  [ -n "${DF_SHOW:-}" ] && printf "%s\n" "$forms_out"
  reject "$name runs" "Syntax error|not defined|Internal error|still checked out" "$forms_out"
done
finish
