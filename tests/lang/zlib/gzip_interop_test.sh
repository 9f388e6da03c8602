#!/usr/bin/env bash
# gzip data made by ZLIB_COMPRESS and by COMPRESS units is read by the system
# gzip, and files made by gzip are read by ZLIB_UNCOMPRESS and COMPRESS units;
# damaged members are errors, not data.
. "$(dirname "$0")/../lib/testlib.sh"
command -v gzip >/dev/null || { echo "gzip not found"; exit 1; }
d=$work/data
mkdir -p "$d"

# A text of known bytes, and gzip files of it: with the name field, without
# it at the best level, and two members one after the other.
seq 1 20000 | sed 's/$/ some text to compress/' >"$d/text.txt"
gzip -c "$d/text.txt" >"$d/named.gz"
gzip -9 -n -c "$d/text.txt" >"$d/best.gz"
head -c 1000 "$d/text.txt" | gzip -c >"$d/two.gz"
tail -c +1001 "$d/text.txt" | gzip -c >>"$d/two.gz"
size=$(stat -c %s "$d/text.txt")

out=$(session \
  "x = lindgen(30000) * 7L" \
  "openw, u, '$d/x.raw', /get_lun & writeu, u, x & free_lun, u" \
  "openw, u, '$d/x.gz', /get_lun & writeu, u, zlib_compress(x, /gzip_header) & free_lun, u" \
  "openw, u, '$d/x9.gz', /get_lun & writeu, u, zlib_compress(x, /gzip_header, level=9) & free_lun, u" \
  "openr, u, '$d/named.gz', /get_lun & b = bytarr((fstat(u)).size) & readu, u, b & free_lun, u" \
  "openw, u, '$d/named.out', /get_lun & writeu, u, zlib_uncompress(b, /gzip_header) & free_lun, u" \
  "openr, u, '$d/best.gz', /get_lun & b = bytarr((fstat(u)).size) & readu, u, b & free_lun, u" \
  "openw, u, '$d/best.out', /get_lun & writeu, u, zlib_uncompress(b, /gzip_header) & free_lun, u" \
  "openw, u, '$d/unit.gz', /get_lun, /compress & writeu, u, x & free_lun, u" \
  "openr, u, '$d/two.gz', /get_lun, /compress & t = bytarr($size) & readu, u, t & print, 'two-eof', eof(u) & free_lun, u" \
  "openw, u, '$d/two.out', /get_lun & writeu, u, t & free_lun, u" \
  "print, 'done'")
expect "session ran" '^done$' "$out"
reject "no errors" '^% ' "$out"
expect "two members end together" 'two-eof +1' "$out"

# gzip reads what the routine and the unit wrote.
for f in x.gz x9.gz unit.gz; do
  gzip -t "$d/$f" 2>/dev/null || fail "gzip -t $f"
  cmp -s <(gzip -dc "$d/$f") "$d/x.raw" || fail "gzip -dc $f differs from the data"
done
# The routine and the unit read what gzip wrote.
for f in named best two; do
  cmp -s "$d/$f.out" "$d/text.txt" || fail "$f.gz read back differs"
done

# Damage: a CRC byte, a length byte, a byte of the compressed data.
damage() {  # damage SRC DST OFFSET-FROM-END
  cp "$d/$1" "$d/$2"
  local n; n=$(stat -c %s "$d/$2")
  printf '\x55' | dd of="$d/$2" bs=1 seek=$((n - $3)) conv=notrunc status=none
}
damage best.gz crc.gz 8
damage best.gz len.gz 3
damage best.gz body.gz 200
out=$(session \
  "openr, u, '$d/crc.gz', /get_lun & b = bytarr((fstat(u)).size) & readu, u, b & free_lun, u" \
  "x = zlib_uncompress(b, /gzip_header)" \
  "openr, u, '$d/len.gz', /get_lun & b = bytarr((fstat(u)).size) & readu, u, b & free_lun, u" \
  "x = zlib_uncompress(b, /gzip_header)" \
  "openr, u, '$d/body.gz', /get_lun & b = bytarr((fstat(u)).size) & readu, u, b & free_lun, u" \
  "x = zlib_uncompress(b, /gzip_header)" \
  "openr, u, '$d/crc.gz', /get_lun, /compress & t = bytarr($size) & readu, u, t" \
  "free_lun, u" \
  "openr, u, '$d/len.gz', /get_lun, /compress & t = bytarr($size) & readu, u, t" \
  "free_lun, u" \
  "print, 'done'")
expect "session ran" '^done$' "$out"
# (A damaged data byte may still inflate: then the CRC tells.)
n=$(grep -c -E '^% Unable to uncompress: (GZIP CRC or length does not match the data|Data or header is corrupted)\.' <<<"$out")
same "$n" 3 "ZLIB_UNCOMPRESS refuses damaged members"
n=$(grep -c 'Error in GZIP compression library - data error' <<<"$out")
same "$n" 2 "a COMPRESS unit refuses a damaged CRC and length"
finish
