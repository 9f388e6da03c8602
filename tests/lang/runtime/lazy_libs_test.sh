#!/usr/bin/env bash
# Libraries that start-up never calls (cairo, fontconfig, GLU, libcrypto,
# libharu, nlopt) are not mapped by a plain start; the first use of each opens
# it and gives the right results: a hash, a printer page, a tessellation, a
# PDF document and a constrained minimum.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY
. "$(dirname "$0")/../lib/lpstub.sh"
cd "$work"

# The dynamic loader opens none of them for a session that only exits.
loaded=$(LD_DEBUG=files timeout 60 "$KWO" -quiet -e exit 2>&1 | grep -o 'file=[^ ]*' | sort -u)
expect "start-up loads libkwo" '^file=libkwo\.so$' "$loaded"
for lib in libcairo libfontconfig libGLU libcrypto libhpdf libnlopt; do
  reject "start-up loads no $lib" "^file=$lib\\." "$loaded"
done

cat >helpers.pro <<'PRO'
; Prints NAME and 1 when a file mapped into this process holds NAME in its path.
pro show_mapped, name
  openr, u, '/proc/self/maps', /get_lun
  line = ''
  hit = 0
  while ~eof(u) do begin
    readf, u, line
    if strpos(line, name) ge 0 then hit = 1
  endwhile
  free_lun, u
  print, name, hit, format = '(A, " mapped ", I0)'
end

; Objective last: the largest x0 x1 on the disc x0^2 + x1^2 <= 2 is at [1, 1].
function disc_product, x
  return, [x[0]^2 + x[1]^2, x[0] * x[1]]
end
PRO
libs="'libcairo', 'libfontconfig', 'libGLU', 'libcrypto', 'libhpdf', 'libnlopt'"
# mapped_after STATEMENT...: the session's output, then each library's mapped line
mapped_after() {
  session ".compile $work/helpers.pro" "$@" "foreach n, [$libs] do show_mapped, n" | grep -v '^% Compiled module'
}

out=$(mapped_after "print, 'nothing used'")
expect "plain session" '^nothing used$' "$out"
for lib in libcairo libfontconfig libGLU libcrypto libhpdf libnlopt; do
  expect "$lib not mapped by a plain session" "^$lib mapped 0$" "$out"
done

# libcrypto: FILE_HASH against the system's digests.
printf 'on-demand libraries\n' >data.txt
out=$(mapped_after "print, file_hash('$work/data.txt')" "print, file_hash('$work/data.txt', /sha256)")
expect "MD5" "^$(md5sum <data.txt | cut -d' ' -f1)\$" "$out"
expect "SHA256" "^$(sha256sum <data.txt | cut -d' ' -f1)\$" "$out"
expect "libcrypto mapped after a hash" '^libcrypto mapped 1$' "$out"
expect "GLU still not mapped" '^libGLU mapped 0$' "$out"

# cairo (and fontconfig through it): a printer page, submitted as a one-page PDF.
export STUB_DEST=office
out=$(mapped_after "set_plot, 'printer'" "plot, findgen(10)" "device, /close_document" "print, 'printed'")
expect "printed" '^printed$' "$out"
reject "printer: no messages" '^%' "$out"
expect "one page" '^Pages: +1$' "$(pdfinfo "$work/spool/job0.pdf" 2>&1)"
expect "libcairo mapped after printing" '^libcairo mapped 1$' "$out"
expect "cairo's fonts: libfontconfig mapped" '^libfontconfig mapped 1$' "$out"

# GLU: a square tessellates into two triangles over its four corners.
out=$(mapped_after "t = obj_new('KWOgrTessellator')" "t->AddPolygon, [[0,0],[1,0],[1,1],[0,1]]" \
  "print, 'ok', t->Tessellate(v, c), n_elements(c), c[0], c[4], min(c[[1,2,3,5,6,7]]), max(c[[1,2,3,5,6,7]])" \
  "print, 'vertices', v, format = '(A, 8F4.0)'" "obj_destroy, t")
expect "tessellation" '^ok +1 +8 +3 +3 +0 +3$' "$out"
expect "tessellated vertices" '^vertices  0.  0.  1.  0.  1.  1.  0.  1.$' "$out"
expect "libGLU mapped after a tessellation" '^libGLU mapped 1$' "$out"

# libharu: a two-page PDF document.
out=$(mapped_after "p = obj_new('KWOgrPDF', dimensions = [4, 3])" "v = obj_new('KWOgrView', color = [0, 0, 80])" \
  "p->AddPage & p->Draw, v & p->AddPage & p->Draw, v" "p->Save, '$work/doc.pdf'" "obj_destroy, [p, v]" \
  "print, 'saved', file_test('$work/doc.pdf')")
expect "PDF saved" '^saved +1$' "$out"
expect "two PDF pages" '^Pages: +2$' "$(pdfinfo "$work/doc.pdf" 2>&1)"
expect "libhpdf mapped after a PDF" '^libhpdf mapped 1$' "$out"

# nlopt: CONSTRAINED_MIN maximising on a disc ends at [1, 1].
out=$(mapped_after "x = [0.5d, 0.2]" \
  "constrained_min, x, [[0d, 0], [1d30, 1d30]], [[-1d30, -1d30], [2d, 1d30]], 1, 'disc_product', inform, /maximize" \
  "print, 'minimum', x, inform le 1, format = '(A, 2F9.5, I2)'")
expect "constrained maximum" '^minimum  1.00000  1.00000 1$' "$out"
expect "libnlopt mapped after CONSTRAINED_MIN" '^libnlopt mapped 1$' "$out"

echo "$fails failure(s)"
finish
