#!/usr/bin/env bash
# The table of stores whose old value's CLEANUP frees or reads the container
# (store_release.pro) in the stored form of the code alone, and the reported
# case typed at the prompt, one statement a line, in both forms.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
here=$(cd "$(dirname "$0")" && pwd)
KWO=$(readlink -f "$KWO")
export KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" KWO_TEST_TMP="$work"
cd "$here"

out=$(printf '!quiet = 1\n.run store_release.pro\nkwo_test_summary\nexit\n' |
  KWO_INTERP_STORED_FORM=1 timeout 300 "$KWO" -quiet 2>&1)
expect "store_release.pro in the stored form" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "store_release.pro in the stored form: no error" '^% (Execution|Internal|Syntax|Attempt)' "$out"

# The reported case: a CLEANUP that frees the pointer the store goes through.
cat >"$work/killer__define.pro" <<'PRO'
pro killer::aim, p
  self.victim = p
end
pro killer::cleanup
  ptr_free, self.victim
end
pro killer__define
  s = {killer, victim: ptr_new()}
end
PRO
prompt=("!path = '$work:' + !path" "k = obj_new('killer') & p = ptr_new({o: k}) & k->aim, p" "k = 0"
  "(*p).o = obj_new()"
  "x = ptr_valid(count=np) & y = obj_valid(count=no) & print, 'valid', ptr_valid(p), np, no"
  "print, 'then', 6 * 7")
for form in decoded stored; do
  [ $form = stored ] && export KWO_INTERP_STORED_FORM=1
  out=$(session "${prompt[@]}")
  expect "$form: the pointer went with the CLEANUP" '^valid +0 +0 +0$' "$out"
  expect "$form: the session goes on" '^then +42$' "$out"
  reject "$form: no error" '^% (Execution|Internal|Attempt)' "$out"
  unset KWO_INTERP_STORED_FORM
done
finish
