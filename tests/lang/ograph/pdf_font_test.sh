#!/usr/bin/env bash
# TrueType fonts of PDF pages from the system's font search (fontconfig
# pointed at a scratch directory): a sound font is embedded; a damaged copy
# (its metrics header read from a wrong offset, its metrics count larger
# than its glyph count) is refused with one message and the text falls back
# to Helvetica, while the buffer and the EPS draw the same scene and the
# session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
fonts=$work/fonts
mkdir -p "$fonts/cache"
# damage.py IN OUT HOW: a copy of the font with one damage.
cat >damage.py <<'PY'
import struct, sys
src, out, how = sys.argv[1:4]
d = bytearray(open(src, "rb").read())
tables = {}
for i in range(struct.unpack(">H", d[4:6])[0]):
    rec = 12 + 16 * i
    tables[bytes(d[rec:rec + 4])] = rec
if how == "offset":
    d[tables[b"hhea"] + 8:tables[b"hhea"] + 12] = struct.pack(">I", 37)
elif how == "count":
    hhea = struct.unpack(">I", d[tables[b"hhea"] + 8:tables[b"hhea"] + 12])[0]
    d[hhea + 34:hhea + 36] = struct.pack(">H", 0xFFFF)
open(out, "wb").write(d)
PY
croscore=/usr/share/fonts/truetype/croscore
/usr/bin/python3 damage.py "$croscore/Tinos-Regular.ttf" "$fonts/Tinos-Regular.ttf" none
/usr/bin/python3 damage.py "$croscore/Arimo-Regular.ttf" "$fonts/Arimo-Regular.ttf" offset
/usr/bin/python3 damage.py "$croscore/Cousine-Regular.ttf" "$fonts/Cousine-Regular.ttf" count
cat >"$fonts/fonts.conf" <<XML
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$fonts</dir><cachedir>$fonts/cache</cachedir></fontconfig>
XML
export FONTCONFIG_FILE=$fonts/fonts.conf
quiet() { grep -v -e 'Error initializing graphics device' -e '^% Loaded DLM'; }

scene() {
  echo "v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1,-1,2,2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrText', 'Sample', LOCATIONS=[-0.5,0], FONT=OBJ_NEW('KWOgrFont', '$1')) & m->Add, OBJ_NEW('KWOgrText', 'Again', LOCATIONS=[-0.5,-0.5], FONT=OBJ_NEW('KWOgrFont', '$1'))"
}
draws="p = OBJ_NEW('KWOgrPDF', UNITS=0, DIMENSIONS=[200,200]) & p->AddPage & p->Draw, v & p->AddPage & p->Draw, v & p->Save, 'out.pdf' & print, 'pdf'"
draws+=" & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,200]) & b->Draw, v & print, 'buffer'"
draws+=" & c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[200,200]) & c->Draw, v, FILENAME='out.eps', /VECTOR, /POSTSCRIPT & print, 'eps'"
# family|file in the scratch directory|embedded font pdffonts names, or none
cases=(
  "Tinos|Tinos-Regular.ttf|Tinos"
  "Arimo|Arimo-Regular.ttf|"
  "Cousine|Cousine-Regular.ttf|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r family file embedded <<<"$row"
  rm -f out.pdf out.eps
  out=$(session "$(scene "$family") & $draws" "print, 'usable ', 6 * 7" | quiet)
  expect "$family: the PDF saved" "^pdf$" "$out"
  expect "$family: the buffer drew" "^buffer$" "$out"
  expect "$family: the EPS written" "^eps$" "$out"
  expect "$family: the session goes on" "^usable +42$" "$out"
  qpdf --check out.pdf >qpdf.txt 2>&1 || fail "$family: qpdf --check: $(cat qpdf.txt)"
  list=$(pdffonts out.pdf 2>&1 | tail -n +3)
  if [ -n "$embedded" ]; then
    reject "$family: no message" "^% " "$out"
    expect "$family: embedded" "$embedded.* yes " "$list"
  else
    same "$(grep -c '^% ' <<<"$out")" 1 "$family: one message for the damaged file (four texts on two pages)"
    expect "$family: the message names the file" "^% KWOGRPDF::DRAW: Unsupported $fonts/$file format for TrueType fonts\. pdf " \
      "$(tr '\n' ' ' <<<"$out" | tr -s ' ' | sed 's/ % /\n% /g')"
    same "$(awk '{print $1}' <<<"$list" | sort -u)" "Helvetica" "$family: the texts fall back to Helvetica"
  fi
  pdftotext out.pdf - | grep -q Sample || fail "$family: the text is on the page"
done
finish
