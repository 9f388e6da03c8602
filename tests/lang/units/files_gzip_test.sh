#!/usr/bin/env bash
# HELP,/FILES lines, and compressed units read and written by gzip.
set -u
KWO=${KWO:?set KWO to the console program}
work=$(mktemp -d "${KWO_TEST_TMP:-/tmp}/units_sh.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
long="$(printf 'n%.0s' $(seq 1 40)).dat"

# HELP,/FILES: header, open units with attributes, reserved units, a long
# name on a line of its own; nothing at all without open or reserved units.
out=$(cd "$work" && "$KWO" -quiet -e "help, /files & openw, 3, 'a.txt', /delete, /noexpand_path & openr, lun, 'a.txt', /get_lun, /swap_endian, /noexpand_path & get_lun, r & openw, 5, '$long', /xdr, /noexpand_path & help, /files & help, /files, 7" 2>&1)
want="Unit   Attributes                              Name
3      Read, Write, New, Delete On Close     a.txt
5      Write, New, XDR
          $long
100    Read, Swap Endian, Reserved           a.txt
101    Closed, Reserved
Unit   Attributes                              Name
7      Closed"
[ "$out" = "$want" ] || fail "HELP,/FILES: [$out]"

# JPEG names get the Stdio attribute unless STDIO=0.
out=$(cd "$work" && "$KWO" -quiet -e "openw, 6, 'p.JPG', /noexpand_path & openw, 7, 'q.jpeg', /noexpand_path, stdio = 0 & openw, 8, 'r.dat', /noexpand_path, /stdio & help, /files, 6, 7, 8" 2>&1)
want="Unit   Attributes                              Name
6      Read, Write, New, Stdio               p.JPG
7      Read, Write, New                      q.jpeg
8      Read, Write, New, Stdio               r.dat"
[ "$out" = "$want" ] || fail "STDIO attribute: [$out]"

# A file written with OPENW,/COMPRESS is read by gzip.
(cd "$work" && "$KWO" -quiet -e "openw, 1, 'w.gz', /compress & printf, 1, 'alpha' & printf, 1, findgen(3), format = '(3F6.2)' & close, 1") 2>&1
got=$(gzip -dc "$work/w.gz") || fail "gzip -dc failed"
[ "$got" = $'alpha\n  0.00  1.00  2.00' ] || fail "gzip reads: [$got]"

# A file written by gzip is read through OPENR,/COMPRESS, formatted and raw.
printf 'first line\n12 13\n' | gzip >"$work/g.gz"
out=$(cd "$work" && "$KWO" -quiet -e "openr, 1, 'g.gz', /compress & s = '' & v = intarr(2) & readf, 1, s, v & print, s, '|', v & close, 1" 2>&1)
[[ "$out" =~ ^first\ line\|\ +12\ +13$ ]] || fail "OPENR,/COMPRESS reads gzip: [$out]"
head -c 100000 /dev/urandom >"$work/raw.bin"
gzip -c "$work/raw.bin" >"$work/raw.gz"
out=$(cd "$work" && "$KWO" -quiet -e "openr, 1, 'raw.gz', /compress & b = bytarr(100000) & readu, 1, b & close, 1 & openw, 2, 'back.bin' & writeu, 2, b & close, 2" 2>&1)
[ -z "$out" ] || fail "raw gzip read: $out"
cmp -s "$work/raw.bin" "$work/back.bin" || fail "raw gzip bytes differ"

# EOF on standard input read from a pipe.
out=$(printf 'a\nb\n' | "$KWO" -quiet -e "s = '' & read, s & e1 = eof(0) & read, s & print, e1, eof(0), ' ', s" 2>&1)
[[ "$out" =~ ^\ +0\ +1\ b$ ]] || fail "EOF(0): [$out]"

[ $fails -eq 0 ] && echo "PASS"
exit $fails
