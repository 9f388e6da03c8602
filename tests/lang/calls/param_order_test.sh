#!/usr/bin/env bash
# Headers with keyword parameters before and between positional ones:
# param_order.pro in the stored form of the code as well; calls typed at the
# prompt; and such routines saved with /ROUTINES and restored in a fresh
# process bind as the compiled ones do, in both forms of the code.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
unset KWO_INTERP_STORED_FORM
cd "$work"

out=$(printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$here/param_order.pro" |
  KWO_INTERP_STORED_FORM=1 KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1)
expect "param_order.pro in the stored form" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "param_order.pro in the stored form: no error" '^% ' "$(grep -v '^% Compiled module' <<<"$out")"

cat >po_rt.pro <<'EOF'
pro po_rt_log, level=level, msg, _extra=e
  print, 'log', n_params(), ' ', msg, ' ', n_elements(level) gt 0 ? level : 'none', n_elements(e) gt 0 ? n_tags(e) : 0
end
function po_rt_sum, k=k, x, y, m=m
  return, x + y + (n_elements(k) gt 0 ? k : 0) + 10 * (n_elements(m) gt 0 ? m : 0)
end
pro po_rt_set, b=b, x, a=a, y
  x = 'x set'
  y = n_elements(a) gt 0 ? a : 'no a'
  b = 'b set'
end
EOF
calls=("po_rt_log, 'one'" "po_rt_log, 'two', level=3, color=1, width=2" "po_rt_log, 'three', /lev"
  "print, 'sum', po_rt_sum(1, 2), po_rt_sum(1, 2, k=3), po_rt_sum(1, 2, m=1, k=3)"
  "p = 0 & q = 0 & po_rt_set, p, q, a='given', b=r & print, 'set ', p, ' ', q, ' ', r"
  "po_rt_log, 'x', 'y'" "po_rt_set, a=1, c=2")
for form in decoded stored; do
  [ $form = stored ] && export KWO_INTERP_STORED_FORM=1
  compiled=$(session ".compile po_rt" "${calls[@]}")
  expect "$form: keyword before the message" "^log +1 one none +0$" "$compiled"
  expect "$form: keyword and _EXTRA" "^log +1 two +3 +2$" "$compiled"
  expect "$form: abbreviated keyword" "^log +1 three +1 +0$" "$compiled"
  expect "$form: function, keywords around" "^sum +3 +6 +16$" "$compiled"
  expect "$form: by reference" "^set x set given b set$" "$compiled"
  expect "$form: too many positional" "PO_RT_LOG: Incorrect number of arguments" "$compiled"
  expect "$form: unknown keyword" "Keyword C not allowed in call to: PO_RT_SET" "$compiled"
  session ".compile po_rt" "save, 'po_rt_log', 'po_rt_sum', 'po_rt_set', /routines, filename='po_rt.sav'" >/dev/null
  restored=$(session "restore, 'po_rt.sav'" "${calls[@]}")
  same "$restored" "$(grep -v '^% Compiled module' <<<"$compiled")" "$form: restored routines bind as compiled ones"
  unset KWO_INTERP_STORED_FORM
done
finish
