#!/usr/bin/env bash
# Lights on the WINDOW device: LIGHT_INDEX gives a light one of OpenGL's
# eight lights; lights without one take the lowest not taken; two lights
# asking for the same one leave the later; a ninth light is skipped even
# when it asks for a free one. MESA ignores LIGHT_INDEX. Each case is the
# colour at the centre of a white square lit from the viewer.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
g='0,10,0,-1' b='0,0,40,-1'
# name | lights on WINDOW | the same picture's lights on MESA, which
# ignores LIGHT_INDEX (lights as r,g,b,index rows)
cases=(
  "same index: the later wins|[[255,0,0,3],[0,255,0,3]]|[[0,255,0,-1]]"
  "automatic lights skip a taken one|[[255,0,0,5],[$g],[$g],[$g],[$g],[$g],[$g],[$g]]|[[255,0,0,5],[$g],[$g],[$g],[$g],[$g],[$g],[$g]]"
  "an index taken by an automatic light is given again|[[255,0,0,-1],[0,0,200,0]]|[[0,0,200,-1]]"
  "a ninth light is skipped|[[$b],[$b],[$b],[$b],[$b],[$b],[$b],[0,0,20,-1],[255,0,0,2]]|[[$b],[$b],[$b],[$b],[$b],[$b],[$b],[0,0,20,-1]]"
)
stmts=("print, 'mesa ', strjoin(strtrim(fix(glw_lit([[255,0,0,3],[0,255,0,3]], 1) gt 0), 2), ' ')")
for c in "${cases[@]}"; do
  IFS='|' read -r name on_window on_mesa <<<"$c"
  stmts+=("a = glw_lit($on_window, 0) & b = glw_lit($on_mesa, 1) & print, 'case ', strjoin(strtrim([a, b], 2), ' ')")
done
out=$(printf '%s\n' "${stmts[@]}" | env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$here/lib:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
expect "MESA ignores LIGHT_INDEX" "^mesa 1 1 0$" "$out"
mapfile -t got < <(sed -n 's/^case //p' <<<"$out")
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r name _ _ <<<"$c"
  read -r -a v <<<"${got[$i]:-}"
  same "${v[0]:-} ${v[1]:-} ${v[2]:-}" "${v[3]:-} ${v[4]:-} ${v[5]:-}" "$name"
  [ "${v[0]:-0}${v[1]:-0}${v[2]:-0}" != "000" ] || fail "$name: the square is lit"
  i=$((i + 1))
done
finish
