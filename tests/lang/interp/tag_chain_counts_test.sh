#!/usr/bin/env bash
# Statements that store through one tag ("v.name = x", "v.name[i] = x",
# "v[i].name = x", "v.name[expr] = x", their op= and ++ forms) and reads of
# "v.name[expr]" end their reference chain on the data without beginning
# it, begin it after noting it when the value needs the general way, and
# begin it at once when the value calls a compiled routine: the
# interpreter's counts (KWO_INTERP_COUNTS=1) say how many of each. A table
# of loops, each run 10 times, with the chains it ends unbegun and those it
# begins after noting them (none noted: no such line).
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_QUIET KWO_STARTUP KWO_PROMPT KWO_INTERP_STORED_FORM
export KWO_PATH="$work"
cd "$work"

cat >"$work/tcc_f.pro" <<'EOF'
function tcc_f, x
  return, x + 1L
end
EOF
cat >"$work/tcc_o__define.pro" <<'EOF'
function tcc_o::init
  return, 1
end
pro tcc_o::run
  for i = 0L, 9L do begin
    self.n = self.n + i
    self.n += 2L
    self.n++
  endfor
end
pro tcc_o__define
  s = {tcc_o, n: 0L}
end
EOF

# name|body (" & " separates lines)|ended unbegun|begun
rows=(
  'tcc_plain|s = {x: 0L, d: 0d} & for i = 0L, 9L do begin & s.x = s.x + i & s.d = s.x * 0.5d & endfor|20|0'
  'tcc_opeq|s = {x: 0L, b: 0b} & for i = 0L, 9L do begin & s.x += 3L & s.b++ & s.x-- & endfor|30|0'
  'tcc_elt|s = {v: lonarr(4)} & r = replicate({x: 0d}, 4) & for i = 0L, 9L do begin & k = i mod 4 & s.v[k] = s.v[k] + 1L & r[k].x = r[k].x + 0.5d & endfor|20|0'
  'tcc_expr|s = {v: dblarr(8), w: lonarr(4)} & t = 0d & for i = 0L, 9L do begin & s.v[i and 7] = s.v[i and 7] + 1d & s.w[(i + 1) mod 4] += 2L & s.w[i mod 4]++ & t = t + s.v[(i * 3) and 7] & endfor|50|0'
  'tcc_self|o = obj_new("tcc_o") & o->run|30|0'
  'tcc_call|s = {x: 0L, v: lonarr(4)} & for i = 0L, 9L do begin & s.x = tcc_f(s.x) & s.v[tcc_f(i) mod 4] = i & endfor|0|0'
  'tcc_convert|s = {x: 0L} & for i = 0L, 9L do s.x = i * 1.5|0|10'
)
for row in "${rows[@]}"; do
  IFS='|' read -r name body unbegun begun <<<"$row"
  printf 'pro %s\n%s\nend\n' "$name" "$(sed 's/ & /\n/g' <<<"$body")" >"$work/$name.pro"
  out=$(KWO_INTERP_COUNTS=1 session "$name" 2>&1)
  reject "$name: runs" "Internal error|Syntax error|not defined|Execution halted" "$out"
  if [ "$unbegun$begun" = 00 ]; then
    reject "$name: no chain noted" "tag chains:" "$out"
  else
    expect "$name: $unbegun chains ended unbegun, $begun begun" \
      "tag chains: $unbegun ended without beginning them, $begun begun after noting them" "$out"
  fi
done
finish
