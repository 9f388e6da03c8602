#!/usr/bin/env bash
# Save files go through logical units (compressed ones through the unit's
# compression layer): a KWO_SAVEFILE object holds its file
# on a unit HELP,/FILES lists and CLOSE (also /ALL) cannot take until the
# object is destroyed; an item read after the file was cut short is a clear
# error; large records read straight from the file restore whole, also when
# a routine compiled during the RESTORE runs CLOSE, /ALL; RESTORE
# of a file another process keeps truncating and rewriting ends in a message
# or a success, never a crash.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
session "a = [1, 2, 3] & b = 'x' & save, a, b, filename='u.sav'" >/dev/null
got=$(session "o = obj_new('kwo_savefile', 'u.sav')" "help, /files" \
  "u = 0 & for k = 100, 128 do if (fstat(k)).open then u = k" \
  "close, u" "close, /all" "free_lun, u" "print, (fstat(u)).open" \
  "o->restore, 'a' & print, a" "obj_destroy, o" "print, (fstat(u)).open" "help, /files")
expect "listed" '^1[0-2][0-9] +Read, No Close, XDR, Save/Restore' "$got"
expect "listed name" 'u\.sav' "$got"
expect "close refused" 'CLOSE: .*(not allowed|cannot be closed)' "$got"
expect "still open, item read" $'^ +1\n +1 +2 +3\n +0$' "$(grep -E '^ +[0-9]' <<<"$got")"
# A compressed file is read through its unit's per-record compression layer:
# the held unit is listed compressed, its items inflate through it, and a
# body whose check sum is wrong is refused on RESTORE and on an item read.
session "z = findgen(1000) + 0.5 & save, z, filename='z.sav', /compress" >/dev/null
got=$(session "o = obj_new('kwo_savefile', 'z.sav')" "help, /files" \
  "o->restore, 'z' & print, array_equal(z, findgen(1000) + 0.5)")
expect "listed compressed" '^1[0-2][0-9] +Read, No Close, XDR, Save/Restore, Compress' "$got"
expect "item inflated through the unit" '^ +1$' "$got"
n=$(stat -c %s z.sav)
cp z.sav zbad.sav
# The body of Z ends with its Adler-32 just before the 16-byte end record.
printf '\x55' | dd of=zbad.sav bs=1 seek=$((n - 17)) conv=notrunc 2>/dev/null
got=$(session "restore, 'zbad.sav'" "help, z")
expect "bad check sum refused" '^% RESTORE: .*save file' "$got"
expect "nothing restored from it" 'Z +UNDEFINED' "$got"
# SAVE, /COMPRESS writes through the unit's per-record layer: a large body
# is deflated in pieces over the thread pool and still forms one zlib stream
# per record (Python's zlib inflates each), a routine record passes through
# the keyed transform, and RESTORE inflates a large block straight into its
# array: DOUBLE words at any offset after a short string, the tags after it
# read on as usual.
cat > lzsq.pro <<'PRO'
function lzsq, x
  return, x * x
end
PRO
session "s = {q: 'abc', a: dindgen(3e6) + 0.25d, b: 'tail', c: [1L, 2L]} & p = ptr_new(findgen(2e6))" \
  "save, s, p, filename='lzc.sav', /compress" "print, lzsq(3)" "save, 'lzsq', /routines, filename='lzr.sav', /compress" >/dev/null
got=$(python3 - lzc.sav lzr.sav <<'PY'
import struct, sys, zlib
for f in sys.argv[1:]:
    b = open(f, 'rb').read()
    at, out = 4, []
    while True:
        t, lo, hi, _ = struct.unpack('>IIII', b[at:at + 16])
        if t == 6:
            break
        nxt = (hi << 32) | lo
        if t != 12:
            out.append('%d:%d' % (t, len(zlib.decompress(b[at + 16:nxt]))))
        else:
            out.append('12')
        at = nxt
    print(' '.join(out))
PY
)
expect "every compressed body one zlib stream" '^10:1068 14:[0-9]+ 15:8 16:80000[0-9]{2} 2:240003[0-9]{2} 2:[0-9]+$' "$(head -1 <<<"$got")"
expect "routine record written" '^10:1068 14:[0-9]+ 19:[0-9]+ 12$' "$(tail -1 <<<"$got")"
got=$(session "restore, 'lzc.sav'" \
  "print, s.q, array_equal(s.a, dindgen(3e6) + 0.25d), s.b, s.c, array_equal(*p, findgen(2e6))")
same "$got" "abc   1tail           1           2"$'\n'"   1" "large compressed records"
same "$(session "restore, 'lzr.sav'" "print, lzsq(4)")" "      16" "compressed routine record"
# INT and UINT arrays travel as widened words, converted in bulk (large
# ones over the pool): extremes and the sign kept, plain and compressed.
for mode in "" ", /compress"; do
  session "w = fix(lindgen(300000) mod 65536 - 32768) & v = uint(lindgen(300000) mod 65536)" \
    "save, w, v, filename='wv.sav'$mode" >/dev/null
  got=$(session "restore, 'wv.sav'" \
    "print, array_equal(w, fix(lindgen(300000) mod 65536 - 32768)), array_equal(v, uint(lindgen(300000) mod 65536)), w[0], v[65535]")
  same "$got" "   1   1  -32768   65535" "INT and UINT arrays$mode"
done
# The file cut short after the object scanned it: a message, session goes on.
session "c = findgen(1000) & save, c, filename='t.sav'" >/dev/null
got=$(session "o = obj_new('kwo_savefile', 't.sav')" "spawn, 'truncate -s 200 t.sav'" \
  "o->restore, 'c'" "print, 'alive'")
expect "truncated item" '^% .*(t\.sav|save file)' "$got"
expect "session goes on" '^alive$' "$got"
# Large plain records are read straight into their arrays: DOUBLE words
# across the point where reading in memory stops, a structure going on after
# its large array, a large BYTE block.
session "s = {a: dindgen(9e6) + 0.25d, b: 'tail'} & y = bytarr(7e7) + 7b & y[-1] = 9b" \
  "save, s, y, filename='lz.sav'" >/dev/null
got=$(session "restore, 'lz.sav'" \
  "print, array_equal(s.a, dindgen(9e6) + 0.25d), s.b, total(y, /preserve_type) eq 0, y[0], y[-1], n_elements(y)")
same "$got" "   1tail   0   7   9    70000000" "large records"
# A large record whose start lies just before the end of a piece read in
# memory: its descriptors are read before its data are left to the decoder.
session "g = bytarr(66800000) + 3b & h = dindgen(9e6) - 0.5d" "save, g, h, filename='edge.sav'" >/dev/null
got=$(session "restore, 'edge.sav'" "print, total(g ne 3b), array_equal(h, dindgen(9e6) - 0.5d)")
same "$got" "      0.00000   1" "large record across a piece's end"
# Large data are read and swapped by the pool's threads in steps: odd
# element counts (steps and pieces ending mid-run) restore whole, and a file
# cut inside a large record reports the truncation, the variable unchanged.
session "q = l64indgen(3000001) * 7ll - 5ll & f = findgen(2999999) + 0.5" "save, q, f, filename='odd.sav'" >/dev/null
head -c 20000000 odd.sav >cut.sav
got=$(session "restore, 'odd.sav'" \
  "print, array_equal(q, l64indgen(3000001) * 7ll - 5ll), array_equal(f, findgen(2999999) + 0.5), n_elements(q)" \
  "q = 1 & f = 2" "restore, 'cut.sav'" "print, q, f")
expect "odd counts" '^   1   1     3000001$' "$got"
expect "cut in a large record" '^% RESTORE: Truncated save file, restored as much as possible: cut\.sav\.$' "$got"
expect "cut record leaves the variable" '^ +1 +2$' "$got"
# A structure definition compiled during the RESTORE closes all units: the
# file's own unit is not among them, its large data are still read.
cat > lzs__define.pro <<'PRO'
pro lzs__define
  close, /all
  void = {lzs, a: dblarr(9000000), b: ''}
end
PRO
session "s = {lzs} & s.a = dindgen(9e6) + 0.5d & s.b = 'end' & save, s, filename='lzs.sav'" >/dev/null
got=$(session "restore, 'lzs.sav'" "print, array_equal(s.a, dindgen(9e6) + 0.5d), s.b" | grep -v '^% Compiled')
same "$got" "   1end" "unit kept from CLOSE during RESTORE"
# RESTORE while another process truncates and rewrites the file.
session "d = findgen(2e7) & save, d, filename='big.sav'" >/dev/null
cp big.sav keep.sav
( for _ in $(seq 40); do truncate -s 4096 big.sav; cp keep.sav big.sav; done ) &
writer=$!
for _ in $(seq 6); do
  out=$(printf '%s\n' "restore, 'big.sav'" "print, 'alive'" | timeout 60 "$KWO" -quiet 2>&1)
  rc=$?
  [ $rc -lt 128 ] || fail "restore during truncation: exit $rc (a signal)"$'\n'"$out"
  expect "restore during truncation" '^alive$' "$out"
done
wait "$writer"
# A SAVE whose file cannot be made reports it as the unit layer reports
# any file it cannot open; a SAVE that meets a full device reports that
# once, leaves no unit behind and the session goes on (also at its end).
for mode in "" ", /compress"; do
  got=$(session "a = 1 & save, a, filename='nodir/x.sav'$mode" "print, 'alive'")
  expect "cannot open$mode" '^% SAVE: Error opening file\. Unit: 1[0-2][0-9]$' "$got"
  expect "cannot open, name$mode" '^ +File: .*/nodir/x\.sav$' "$got"
  expect "cannot open, errno$mode" '^  No such file or directory$' "$got"
  expect "cannot open, alive$mode" '^alive$' "$got"
  for what in "a = 1" "a = findgen(5000)" "a = findgen(3e6)"; do
    out=$(printf '%s\n' "$what & save, a, filename='/dev/full'$mode" "print, 'files:'" "help, /files" "print, 'alive'" |
      timeout 60 "$KWO" -quiet 2>&1)
    rc=$?
    [ $rc -lt 128 ] || fail "full device ($what$mode): exit $rc (a signal)"$'\n'"$out"
    [ "$(grep -c '^% .*[Ee]rror' <<<"$out")" = 1 ] || fail "full device ($what$mode): one error"$'\n'"$out"
    reject "full device ($what$mode): no unit left" 'dev/full' "$(sed -n '/^files:$/,/^alive$/p' <<<"$out")"
    expect "full device ($what$mode): alive" '^alive$' "$out"
  done
done
finish
