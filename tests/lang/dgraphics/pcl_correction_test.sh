#!/usr/bin/env bash
# The PCL device's colour correction: a colour page drawn with the built-in
# table is the one drawn with that table given to SET_COLORMAP (computed here
# from its rule), and a table given before the device's first colour page is
# the one used, not replaced by the built-in one.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
export HOME=$work
cat >pcl_page.pro <<'PRO'
; Draws one colour page into file, with the given correction table (if any).
pro pcl_page, file, table=table
  set_plot, 'PCL'
  if n_elements(table) gt 0 then device, set_colormap=table
  device, filename=file, /color
  tvlct, [255b, 200b, 0b, 30b, 255b], [0b, 100b, 255b, 60b, 255b], [0b, 50b, 128b, 90b, 255b]
  tv, bytarr(40, 30) + 1b
  tv, bindgen(5, 5) mod 5, 50, 50
  device, /close_file
  set_plot, 'NULL'
end
PRO
cat >pcl_builtin.pro <<'PRO'
; The built-in table by its rule: each ink grows with the missing part of its
; complementary component on a 17-point grid (16 levels a step, 255 last).
function pcl_builtin
  t = bytarr(3 * 4913)
  for ri = 0, 16 do for gi = 0, 16 do for bi = 0, 16 do begin
    r = (ri eq 16 ? 255 : 16 * ri) / 255d
    g = (gi eq 16 ? 255 : 16 * gi) / 255d
    b = (bi eq 16 ? 255 : 16 * bi) / 255d
    ink = [90d * (1 - r), (122d - 35d * r) * (1 - g), (122d + 29d * r) * (1 - b)]
    at = ri * 289 + gi * 17 + bi
    t[at + 4913 * lindgen(3)] = byte(255 - round(ink))
  endfor
  return, t
end
PRO
bytes() { od -An -v -tx1 "$1" | tr -d ' \n'; }
run() { printf '%s\n' "$@" 'exit' | KWO_PATH="$work:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1; }

# The built-in table first (made when first needed), then the same given.
out=$(run "pcl_page, 'default.pcl'" "pcl_page, 'given.pcl', table=pcl_builtin()")
reject "built-in and given table: no error" '^% ' "$(grep -v '^% Compiled module' <<<"$out")"
[ -s default.pcl ] || fail "no page drawn with the built-in table"
same "$(bytes given.pcl)" "$(bytes default.pcl)" "the built-in table is the one its rule gives"

# A table of no ink given before any colour page of the session: used as given.
out=$(run "pcl_page, 'white.pcl', table=replicate(255b, 3 * 4913)" "pcl_page, 'again.pcl'")
reject "table before the first page: no error" '^% ' "$(grep -v '^% Compiled module' <<<"$out")"
[ "$(bytes white.pcl)" != "$(bytes default.pcl)" ] || fail "a table given first was replaced by the built-in one"
same "$(bytes again.pcl)" "$(bytes white.pcl)" "the given table stays for the next page"
out=$(run "pcl_page, 'white2.pcl', table=replicate(255b, 3 * 4913)" "pcl_page, 'back.pcl', table=pcl_builtin()")
same "$(bytes back.pcl)" "$(bytes default.pcl)" "the built-in table given again after another"
finish
