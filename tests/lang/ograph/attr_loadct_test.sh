#!/usr/bin/env bash
# LOADCT reads colour-table files of the layout "count byte, then 768 bytes a
# table": the installed one and any file given by FILENAME (fixtures written
# here with NumPy). A table past the count prints -909 with the number and
# the last valid one and leaves the palette; a short file or one whose table
# is cut off is a read error (-248) naming the file, with the unit closed.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

/usr/bin/python3 - <<'PY' || fail "fixtures"
import numpy as np
rng = np.random.default_rng(38157)
t = rng.integers(0, 256, size=(41, 3, 256), dtype=np.uint8)
with open("t41.tbl", "wb") as f:
    f.write(bytes([41])); f.write(t.tobytes())
for k in (0, 17, 40):  # expected planes of three tables
    np.savetxt("t41_%d.txt" % k, t[k].reshape(-1), fmt="%d")
with open("t3.tbl", "wb") as f:  # the count byte rules, not the file size
    f.write(bytes([3])); f.write(t[:5].tobytes())
with open("short.tbl", "wb") as f:  # says 4 tables, holds one and a half
    f.write(bytes([4])); f.write(t[:2].tobytes()[:768 + 384])
open("empty.tbl", "wb").close()
PY

# A palette's planes as one text line, compared with a fixture's table.
planes="p->GetProperty, RED_VALUES=r, GREEN_VALUES=g, BLUE_VALUES=b & openw, u, 'got.txt', /get_lun & printf, u, transpose([r, g, b]), format='(I0)' & free_lun, u"
for k in 0 17 40; do
  out=$(session "p = OBJ_NEW('KWOgrPalette')" "p->LoadCT, $k, FILENAME='t41.tbl'" "$planes" "print, 'done'")
  reject "table $k: no error" "^% " "$out"
  # printf writes one value a line: reds, then greens, then blues
  cmp -s got.txt "t41_$k.txt" || fail "table $k of the fixture read as written"
done

out=$(session "p = OBJ_NEW('KWOgrPalette', [1,2,3], [4,5,6], [7,8,9])" \
  "message, /reset & p->LoadCT, 300, FILENAME='t41.tbl' & print, 'code ', !error_state.code" \
  "p->GetProperty, N_COLORS=n, RED_VALUES=r & print, 'kept ', n, r" \
  "message, /reset & p->LoadCT, 3, FILENAME='t3.tbl' & print, 'code3 ', !error_state.code" \
  "message, /reset & p->LoadCT, -1, FILENAME='t3.tbl' & print, 'codeneg ', !error_state.code" \
  "p->LoadCT, 2, FILENAME='t3.tbl' & p->GetProperty, N_COLORS=n & print, 'count byte ', n" \
  "v = fstat(100) & print, 'units ', v.open")
expect "-909 text" "Color table number 300 is out of the valid range" "$out"
expect "-909 names the last table" "\\(0,40\\)" "$out"
expect "-909 code" "^code +-909$" "$out"
expect "palette unchanged" "^kept +3 +1 +2 +3$" "$out"
expect "the count byte limits the tables" "^code3 +-909$" "$out"
expect "negative table" "^codeneg +-909$" "$out"
expect "a table below the count loads" "^count byte +256$" "$out"

for f in short.tbl empty.tbl; do
  table=1; [ $f = empty.tbl ] && table=0
  out=$(session "p = OBJ_NEW('KWOgrPalette', [1,2], [3,4], [5,6])" \
    "p->LoadCT, $table, FILENAME='$f'" \
    "print, 'code ', !error_state.code" \
    "p->GetProperty, N_COLORS=n & print, 'kept ', n" \
    "openr, u, '$f', /get_lun & free_lun, u & print, 'units free ', u" \
    "print, 'alive'")
  expect "$f: read error" "Error encountered reading from file" "$out"
  expect "$f: names the file" "$f" "$out"
  expect "$f: code" "^code +-248$" "$out"
  expect "$f: palette kept" "^kept +2$" "$out"
  expect "$f: the unit was given back" "^units free +100$" "$out"
  expect "$f: session goes on" "^alive$" "$out"
done

out=$(session "p = OBJ_NEW('KWOgrPalette')" "p->LoadCT, 0, FILENAME='missing.tbl'" "print, 'alive'")
expect "missing file: the opener's message" "missing.tbl" "$out"
expect "missing file: session goes on" "^alive$" "$out"

# The installed file: 41 tables, table 0 a grey ramp, every table loads.
out=$(session "p = OBJ_NEW('KWOgrPalette')" \
  "bad = 0 & for t = 0, 40 do begin & p->LoadCT, t & p->GetProperty, N_COLORS=n & if n ne 256 then bad++ & endfor & print, 'bad ', bad" \
  "message, /reset & p->LoadCT, 41 & print, 'past ', !error_state.code" \
  "p->LoadCT, 0 & p->GetProperty, RED_VALUES=r, GREEN_VALUES=g, BLUE_VALUES=b & print, 'grey ', array_equal(r, bindgen(256)) && array_equal(g, r) && array_equal(b, r)")
expect "all installed tables load" "^bad +0$" "$out"
expect "installed: 41 tables" "\\(0,40\\)" "$out"
expect "installed: past the count" "^past +-909$" "$out"
expect "installed: table 0 is grey" "^grey +1$" "$out"
finish
