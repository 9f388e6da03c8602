#!/usr/bin/env bash
# A line that reads as statements runs as statements, typed at the prompt as
# in a batch file, a main program file and a procedure: increments and
# decrements of tags and elements print nothing, and obj.method before "&"
# calls the method. Only the forms that also read as an expression to print
# (a variable alone or before a comma, s.tag) print. Both forms of the code.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
unset KWO_INTERP_STORED_FORM
export KWO_PATH="$work:<KWO_DEFAULT>"
cd "$work"
cat >ps_counter__define.pro <<'EOF'
function ps_counter::init
  self.n = 5
  return, 1
end
pro ps_counter::reset
  self.n = 0
end
pro ps_counter::bump, by
  self.n += n_elements(by) gt 0 ? by : 1
end
function ps_counter::value
  return, self.n
end
pro ps_counter__define
  s = {ps_counter, inherits kwo_object, n: 0L}
end
EOF

# name|setup|statement|expression shown afterwards|its value
rows=(
  'tag++|s = {a: 1, b: [1, 2]}|s.a++|s.a|2'
  'tag--|s = {a: 1, b: [1, 2]}|s.a--|s.a|0'
  '++tag|s = {a: 1, b: [1, 2]}|++s.a|s.a|2'
  '--tag|s = {a: 1, b: [1, 2]}|--s.a|s.a|0'
  'tag element--|s = {a: 1, b: [1, 2]}|s.b[1]--|s.b|1 1'
  'tag element++|s = {a: 1, b: [1, 2]}|s.b[0]++|s.b|2 2'
  'nested tag++|t = {a: {b: 5}}|t.a.b++|t.a.b|6'
  'tag of an array++|e = replicate({v: 1}, 2)|e.v++|e.v|2 2'
  'tag of an element++|e = replicate({v: 1}, 2)|e[0].v++|e.v|2 1'
  'tag by index++|s = {a: 1, b: [1, 2]}|s.(0)++|s.a|2'
  'pointer tag++|p = ptr_new({a: 1})|(*p).a++|(*p).a|2'
  'variable++|x = 5|x++|x|6'
  'element--|x = [5, 6]|x[1]--|x|5 5'
  'list method before &|l = list(1, 2)|l.REMOVE & l.add, 9|l.toarray()|1 9'
  'list methods before &|l = list(1, 2, 3)|l.reverse & l.remove & l.reverse|l.toarray()|2 3'
  'class method before &|c = obj_new("ps_counter")|c.reset & c.bump & c.bump, 3|c.value()|4'
  'method before a comment|c = obj_new("ps_counter")|c.reset ; comment|c.value()|0'
  'container method before &|k = obj_new("kwo_container") & k.add, obj_new()|k.remove, /all & k.add, obj_new()|k.count()|1'
  'hash method with arguments before &|h = hash("a", 1, "b", 2)|h.remove, "a" & h.remove, "b"|h.count()|0'
  'tag increment then a call|s = {a: 1.0}|s.a++ & s.a = sqrt(s.a * 8)|s.a|4.00000'
)
# the session's output without the compiler's notes
run() { session "$@" | grep -v '^% Compiled module'; }
shown() { printf 'print, "v=", strjoin(strtrim(string(%s), 2), " ")' "$1"; }
for form in decoded stored; do
  [ $form = stored ] && export KWO_INTERP_STORED_FORM=1
  n=0
  for row in "${rows[@]}"; do
    IFS='|' read -r name setup stmt expr want <<<"$row"
    n=$((n + 1))
    show=$(shown "$expr")
    same "$(run "$setup" "$stmt" "$show")" "v=$want" "$form, at the prompt: $name"
    printf '%s\n' "$setup" "$stmt" "$show" >ps_batch$n.pro
    same "$(run "@ps_batch$n")" "v=$want" "$form, in a batch file: $name"
    printf '%s\n' "$setup" "$stmt" "$show" end >ps_main$n.pro
    same "$(run ".run ps_main$n")" "v=$want" "$form, in a main program: $name"
    printf '%s\n' "pro ps_pro$n" "$setup" "$stmt" "$show" end >ps_pro$n.pro
    same "$(run "ps_pro$n")" "v=$want" "$form, in a procedure: $name"
  done

  # The forms that also read as an expression to print still print.
  out=$(run "s = {tg: 5, u: {w: 6}}" "s.tg" "s.tg, 7" "s.tg & print, 'after tag'" "s.u.w" "x = 3" "x" "x, 4" \
    "x & print, 'after x'" "c = obj_new('ps_counter')" "c.bump & c.bump" "c.value" "print, 'count', c.value()")
  same "$(head -n 11 <<<"$out")" "$(printf '%s\n' "       5" "       5" "       7" "       5" "after tag" "       6" \
    "       3" "       3" "       4" "       3" "after x")" "$form: printed forms"
  expect "$form: a function method alone prints a property" "Keyword VALUE not allowed in call to: KWO_OBJECT::GETPROPERTY" "$out"
  expect "$form: procedure methods before &" "^count +7$" "$out"

  # A line refused as a statement and printed instead leaves no procedure of
  # its first name behind: the variable still prints afterwards.
  out=$(run "x = 3" "x + 1" "x" "x, 2" "y = [1, 2]" "y * 2" "y" "z = 5" "z + " "z")
  same "$out" "$(printf '%s\n' "       4" "       3" "       3" "       2" "       2       4" \
    "       1       2" "z + " "  ^" "% Syntax error." "       5")" "$form: printed after a refused statement"
  # Nor does a call of an undefined procedure: its name is a variable's later.
  out=$(run "foo_q" "foo_q = 7" "foo_q")
  expect "$form: the failed call" "undefined procedure: 'FOO_Q'" "$out"
  expect "$form: printed after a failed call" "^ +7$" "$out"

  # Tag indexes at the prompt end the selector; tag_index.pro in this form.
  out=$(session "a = {x: 1.0} & a.(0) = sqrt(4.0)" "print, a.(0) + sqrt(16.0)" "print, a.(n_tags(a) - 1), sqrt(9.0)")
  same "$out" "$(printf '%s\n' "      6.00000" "      2.00000      3.00000")" "$form: tag index at the prompt"
  out=$(printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$here/tag_index.pro" |
    KWO_PATH="$here/../lib:$here:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1)
  expect "$form: tag_index.pro" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
  unset KWO_INTERP_STORED_FORM
done
finish
