#!/usr/bin/env bash
# What a call, method, tag or COMMON site found before must be found again
# after the thing behind it changed: a routine compiled anew while an older
# caller runs (from RESOLVE_ROUTINE inside the caller and from a stop), while
# its own recursion is stopped and by itself while it runs, a method compiled
# anew and a class defined anew after a session reset, a method added to a
# superclass, one method site serving objects of two classes (and one whose
# method answers an operator on a tag of SELF), a structure
# tag order changed (anonymous structures through one
# site, and a named structure redefined by RESTORE), a COMMON block bound to
# other names, a function and a procedure of one name, and FORWARD_FUNCTION.
# Every case runs in the three forms of the code.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/code_forms.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

# ---- a routine compiled anew under a running caller
printf 'function ci_val\n  return, %s\nend\n' "'third body'" >ci_v3.pro
printf 'function ci_val\n  return, %s\nend\n' "'second body'" >ci_val.pro
printf 'function ci_val\n  return, %s\nend\n' "'first body'" >ci_v1.pro
cat >ci_run.pro <<'EOF'
pro ci_run, again
  forward_function ci_val
  for i = 0, 2 do begin
    print, 'run', i, ' ', ci_val()
    if i eq 0 then if again then resolve_routine, 'ci_val', /is_function else stop
  endfor
end
EOF
# A recursion stopped at depth 3 while its own routine is compiled anew.
printf "pro ci_rec, n\n  if n eq 3 then stop\n  if n lt 4 then ci_rec, n + 1\n  print, 'old', n\nend\n" >ci_rec.pro
printf "pro ci_rec, n\n  if n lt 4 then ci_rec, n + 1\n  print, 'new', n\nend\n" >ci_rec2.pro
# A routine that compiles itself anew while it runs.
printf "pro ci_self, n\n  if n eq 1 then resolve_routine, 'ci_self'\n  print, 'after', n\nend\n" >ci_self.pro

# ---- methods: a class chain CI_SUB -> CI_MID -> CI_TOP
cat >ci_top__define.pro <<'EOF'
function ci_top::who
  return, 'top ' + strtrim(self.a, 2)
end
function ci_top::init
  self.a = 4
  return, 1
end
pro ci_top__define
  s = {ci_top, a: 1L}
end
EOF
printf 'pro ci_mid__define\n  s = {ci_mid, inherits ci_top, b: 2L}\nend\n' >ci_mid__define.pro
printf 'pro ci_sub__define\n  s = {ci_sub, inherits ci_mid, c: 3L}\nend\n' >ci_sub__define.pro
printf "function ci_mid::who\n  return, 'mid ' + strtrim(self.b, 2)\nend\n" >ci_midwho.pro
printf "function ci_top::late\n  return, 'late ' + strtrim(self.a, 2)\nend\n" >ci_toplate.pro
printf "function ci_top::who\n  return, 'top again ' + strtrim(self.a, 2)\nend\n" >ci_topwho2.pro
# After a reset: CI_TOP defined anew with its tags in another order.
printf "pro ci_top__define\n  s = {ci_top, z: 0.5, a: 9L}\nend\nfunction ci_top::who\n  return, 'new top ' + strtrim(self.a, 2)\nend\n" >ci_top2.pro
cat >ci_meth.pro <<'EOF'
pro ci_meth, o
  for i = 0, 1 do print, 'who ', o->who()
  catch, err
  if err ne 0 then begin
    catch, /cancel
    print, 'no late: ', !error_state.name
    return
  endif
  for i = 0, 1 do print, o->late()
end
EOF

# ---- one method site, objects of CM_A and of its subclass CM_B taking turns:
# the method compiled anew under the caller (by RESOLVE_ROUTINE from the
# loop, by .COMPILE between calls), a subclass method compiled after the
# class resolved the inherited one, the object destroyed between calls, the
# class defined anew with its tags in another order.
cat >cm_a__define.pro <<'EOF'
function cm_a::val
  return, self.k + 1L
end
function cm_a::init, k
  self.k = k
  return, 1
end
pro cm_a__define
  s = {cm_a, k: 0L}
end
EOF
printf 'function cm_a::val\n  return, self.k + 2L\nend\n' >cm_a__val.pro
printf 'pro cm_b__define\n  s = {cm_b, inherits cm_a, m: 0L}\nend\n' >cm_b__define.pro
printf 'function cm_b::val\n  return, self.k + 5L\nend\n' >cm_bval.pro
printf "function cm_a::val\n  return, self.k + 7L\nend\nfunction cm_a::init, k\n  self.k = k\n  return, 1\nend\npro cm_a__define\n  s = {cm_a, z: 0.5, k: 0L}\nend\n" >cm_a2.pro
# HOW: 1 CM_A::VAL compiled anew at the third call, 2 P destroyed before
# the fifth, 3 P destroyed by its own method before the fourth, 4 an
# undefined argument at the fourth; DIRECT: x = q->val() at the site here
# (rows "mtag") rather than inside CM_VAL (rows "msite").
cat >cm_run.pro <<'EOF'
function cm_val, o
  return, o->val()
end
pro cm_run, o, p, how, direct
  s = 0L
  what = direct ? 'mtag ' : 'msite '
  catch, err
  if err ne 0 then begin
    catch, /cancel
    print, what, 'caught ', !error_state.name, ' s=', strtrim(s, 2)
    return
  endif
  for i = 0, 5 do begin
    if i mod 2 eq 0 then q = o else q = p
    if i eq 2 then if how eq 1 then resolve_routine, 'cm_a::val', /is_function
    if i eq 4 then if how eq 2 then obj_destroy, p
    if i eq 3 then if how eq 3 then x = q->gone()
    if i eq 3 then if how eq 4 then x = q->bad(undefined_n)
    if direct then x = q->val() else x = cm_val(q)
    s = s * 10L + x
  endfor
  print, what, strtrim(s, 2)
end
EOF

# ---- x = o->m() with m's RETURN of an operator on a tag of SELF (CM_A::VAL
# above): one site serving CM_A, CM_D (the tag at another index) and CM_E
# (its own method, the tag on the right), the method compiled anew under the
# caller and between calls, the object destroyed between calls and inside
# its own method, an error in the return expression, the class defined anew
# after a reset.
printf 'pro cm_d__define\n  s = {cm_d, q: 0.5d, inherits cm_a}\nend\n' >cm_d__define.pro
printf 'function cm_e::val\n  return, 2L * self.k\nend\npro cm_e__define\n  s = {cm_e, inherits cm_a}\nend\n' >cm_e__define.pro
printf 'function cm_a::gone\n  obj_destroy, self\n  return, self.k + 1L\nend\n' >cm_a__gone.pro
printf 'function cm_a::bad, n\n  return, n + self.k\nend\n' >cm_a__bad.pro

# ---- tags
cat >ci_tag.pro <<'EOF'
pro ci_tag, s
  for i = 0, 1 do begin
    s.b += 1
    v = s.b
  endfor
  print, 'tags ', tag_names(s, /structure_name), ' ', strjoin(tag_names(s), ','), ' b=', strtrim(v, 2), $
    ' first=', strtrim(s.(0), 2)
end
EOF
session "p = {ci_pt, b: 20L, a: 10L}" "save, p, filename='$work/pt.sav'" >/dev/null

# ---- COMMON: CI_CGET binds the block's slots to other names in each version
printf "pro ci_cset\n  common ci_blk, x, y\n  x = 'slot0'\n  y = 'slot1'\nend\n" >ci_cset.pro
for v in "1|y, x" "2|x, y"; do
  printf "pro ci_cget\n  common ci_blk, %s\n  for i = 0, 1 do t = x\n  print, 'x=', t, ' y=', y\nend\n" "${v#*|}" >"ci_cget${v%%|*}.pro"
done
printf "pro ci_cget\n  common ci_other, x\n  for i = 0, 1 do t = n_elements(x)\n  print, 'other ', t\nend\n" >ci_cget3.pro

# ---- a function and a procedure of one name; FORWARD_FUNCTION
printf "function ci_fp, a\n  return, 'function ' + strtrim(a, 2)\nend\n" >ci_fpf.pro
printf "pro ci_fp, a\n  print, 'procedure ', strtrim(a, 2)\nend\n" >ci_fpp.pro
cat >ci_fpcall.pro <<'EOF'
pro ci_fpcall, how
  forward_function ci_fp
  catch, err
  if err ne 0 then begin
    catch, /cancel
    print, 'refused: ', !error_state.msg
    return
  endif
  for i = 1, 2 do if how eq 'f' then print, ci_fp(i) else ci_fp, i
end
EOF
cat >ci_ff.pro <<'EOF'
pro ci_ff
  forward_function ci_fwd
  print, ci_fwd(3)
  ci_fwd = 100
  print, ci_fwd(0), ci_fwd
end
EOF
for v in one two; do
  printf "function ci_fwd, n\n  return, 'fwd %s ' + strtrim(n, 2)\nend\n" $v >ci_fwd_$v.pro
done

# A callee whose RETURN of an operator on two operands runs fused,
# compiled anew (same code length) between runs and under its running caller.
printf 'function ci_op, a, b\n  return, a + b\nend\n' >ci_op1.pro
printf 'function ci_op, a, b\n  return, a - b\nend\n' >ci_op.pro
cat >ci_fcall.pro <<'EOF'
pro ci_fcall, again
  forward_function ci_op
  s = 0L
  for i = 0L, 4L do begin
    if i eq 2 and again then resolve_routine, 'ci_op', /is_function
    s = ci_op(s, i)
  endfor
  print, 'fused', s
end
EOF

# name|file|first line|statements...
cases=(
  "fused|ci_fcall.pro|3|.compile ci_op1.pro|ci_fcall, 0|ci_fcall, 1|ci_fcall, 0|.compile ci_op1.pro|ci_fcall, 0"
  "recompiled|ci_run.pro|3|.compile ci_v1.pro|ci_run, 1|.compile ci_v1.pro|ci_run, 0|.compile ci_v3.pro|.continue"
  "active|ci_rec.pro|2|ci_rec, 1|.compile ci_rec2.pro|help, /traceback|.continue|print, 'level', scope_level()|ci_rec, 3"
  "itself|ci_self.pro|2|ci_self, 1|ci_self, 2|help, /traceback"
  "methods|ci_meth.pro|2|o = obj_new('ci_sub')|ci_meth, o|.compile ci_midwho.pro|ci_meth, o|.compile ci_toplate.pro|ci_meth, o|.compile ci_topwho2.pro|ci_meth, o|m = obj_new('ci_mid')|ci_meth, m|.reset_session|.compile ci_midwho.pro|o = obj_new('ci_sub')|ci_meth, o|.reset_session|.compile ci_top2.pro|o = obj_new('ci_sub')|ci_meth, o|print, 'tags ', strjoin(tag_names({ci_sub}), ',')"
  "msite|cm_run.pro|5|o = obj_new('cm_a', 1L)|p = obj_new('cm_b', 2L)|cm_run, o, p, 1, 0|cm_run, o, p, 1, 0|.compile cm_bval.pro|cm_run, o, p, 1, 0|.compile cm_a__define.pro|cm_run, o, p, 1, 0|cm_run, o, p, 2, 0|.reset_session|.compile cm_a2.pro|o = obj_new('cm_a', 1L)|p = obj_new('cm_b', 2L)|cm_run, o, p, 1, 0"
  "mtag|cm_run.pro|14|o = obj_new('cm_a', 1L)|p = obj_new('cm_d', 2L)|r = obj_new('cm_e', 3L)|cm_run, o, p, 0, 1|cm_run, p, r, 0, 1|cm_run, o, r, 0, 1|cm_run, o, p, 1, 1|cm_run, o, p, 0, 1|.compile cm_a__define.pro|cm_run, o, r, 0, 1|cm_run, r, p, 3, 1|cm_run, o, r, 4, 1|cm_run, r, o, 2, 1|.reset_session|.compile cm_a2.pro|o = obj_new('cm_a', 1L)|p = obj_new('cm_d', 2L)|cm_run, o, p, 0, 1"
  "tags|ci_tag.pro|2|ci_tag, {a: 1L, b: 2L}|ci_tag, {b: 3L, a: 4L}|ci_tag, {c: 0L, a: 5L, b: 6.5}|q = {ci_pt, a: 1L, b: 2L}|ci_tag, q|.reset_session|restore, '$work/pt.sav'|ci_tag, p|ci_tag, {ci_pt}"
  "common|ci_cset.pro|2|.compile ci_cget1.pro|ci_cset|ci_cget|.compile ci_cget2.pro|ci_cget|.compile ci_cget3.pro|ci_cget|.reset_session|common ci_blk, p, q|p = 'new0' & q = 'new1'|.compile ci_cget2.pro|ci_cget"
  "kinds|ci_fpcall.pro|2|ci_fpcall, 'f'|ci_fpcall, 'p'|.compile ci_fpf.pro|ci_fpcall, 'f'|ci_fpcall, 'p'|.compile ci_fpp.pro|ci_fpcall, 'f'|ci_fpcall, 'p'"
  "forward|ci_ff.pro|3|ci_ff|retall|.compile ci_fwd_one.pro|ci_ff|.compile ci_fwd_two.pro|ci_ff"
)
three_forms_table "$work" "${cases[@]}"

# rows TEXT REGEX: the lines of TEXT matching REGEX, blanks squeezed, joined by commas
rows() { grep -E -- "$2" <<<"$1" | tr -s ' ' | tr '\n' ','; }
same "$(rows "${forms_outs[fused]}" '^fused')" "fused 10,fused -8,fused -10,fused 10," \
  "a fused RETURN runs the callee's new code"
same "$(rows "${forms_outs[recompiled]}" '^run')" \
  "run 0 first body,run 1 second body,run 2 second body,run 0 first body,run 1 third body,run 2 third body," \
  "the caller runs the new body after RESOLVE_ROUTINE and after a stop"
# The stopped activations finish the code they started; calls made after
# the compilation run the new code.
o=${forms_outs[active]}
expect "compiled while active" "^% Procedure was compiled while active: CI_REC. Returning.$" "$o"
same "$(rows "$o" '^(old|new|level)')" "new 4,old 3,old 2,old 1,level 1,new 4,new 3," "a routine compiled anew while active"
o=${forms_outs[itself]}
expect "compiled while running" "^% Procedure was compiled while active: CI_SELF. Returning.$" "$o"
same "$(rows "$o" '^after')" "after 1,after 2," "a routine compiled anew by itself finishes and runs again"
expect "back at the main level" "^% At \\\$MAIN\\\$ *$" "$o"
# A class keeps the methods it resolved until the session is reset (so do
# the classes on the way to the one that had it): a method added later to a
# superclass nearer to it is not seen, one that was missing is found, and one
# compiled anew runs its new code. After the reset the nearer one is found,
# and a class defined anew with its tags in another order runs its methods.
same "$(rows "${forms_outs[methods]}" '^(who|no late|late|tags)')" \
  "who top 4,who top 4,no late: KWO_M_UPRO_UNDEFMETHOD,who top 4,who top 4,no late: KWO_M_UPRO_UNDEFMETHOD,who top 4,who top 4,late 4,late 4,who top again 4,who top again 4,late 4,late 4,who top again 4,who top again 4,late 4,late 4,who mid 0,who mid 0,no late: KWO_M_UPRO_UNDEFMETHOD,who new top 0,who new top 0,no late: KWO_M_UPRO_UNDEFMETHOD,tags Z,A,B,C," \
  "method calls after methods and classes changed"
# Until the reset CM_B keeps the method it inherited, so its own one compiled
# later is not seen; the object destroyed at the fifth call is refused at the
# sixth.
same "$(rows "${forms_outs[msite]}" '^msite')" \
  "msite 233434,msite 343434,msite 343434,msite 233434,msite caught KWO_M_OBJREF_BAD s=34343,msite 893434," \
  "one method site after its methods and classes changed"
# x = q->val() where val answers an operator on SELF.k: CM_D's K at another
# index, CM_E's own method; the method compiled anew under the caller and
# again by .COMPILE; P destroyed inside its own method's return expression,
# an undefined argument in it, O destroyed between calls; after the reset K
# moved in the class defined anew.
same "$(rows "${forms_outs[mtag]}" '^mtag')" \
  "mtag 232323,mtag 363636,mtag 262626,mtag 233434,mtag 343434,mtag 262626,mtag caught KWO_M_OBJREF_BAD s=636,mtag caught KWO_M_UNDEFVAR s=262,mtag caught KWO_M_OBJREF_BAD s=62626,mtag 898989," \
  "a method site whose method answers an operator on a tag of SELF"
same "$(rows "${forms_outs[tags]}" '^tags')" \
  "tags A,B b=4 first=1,tags B,A b=5 first=5,tags C,A,B b=8.50000 first=0,tags CI_PT A,B b=4 first=1,tags CI_PT B,A b=22 first=22,tags CI_PT B,A b=2 first=2," \
  "tag sites follow the tag order of each structure"
same "$(rows "${forms_outs[common]}" '^(x=|other)')" "x=slot1 y=slot0,x=slot0 y=slot1,other 0,x=new0 y=new1," \
  "COMMON sites follow the names of each compilation"
same "$(rows "${forms_outs[kinds]}" '^(refused|function|procedure)')" \
  "refused: Attempt to call undefined function: 'CI_FP'.,refused: Attempt to call undefined procedure: 'CI_FP'.,function 1,function 2,refused: Attempt to call undefined procedure: 'CI_FP'.,function 1,function 2,procedure 1,procedure 2," \
  "a function and a procedure of one name are found each by its kind"
expect "FORWARD_FUNCTION before the function exists" "^% Attempt to call undefined function: 'CI_FWD'.$" "${forms_outs[forward]}"
same "$(rows "${forms_outs[forward]}" '^fwd')" "fwd one 3,fwd one 0 100,fwd two 3,fwd two 0 100," "FORWARD_FUNCTION calls follow each compilation"
finish
