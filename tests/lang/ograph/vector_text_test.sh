#!/usr/bin/env bash
# Vector output of scenes that hold text: a rotated shaded surface with a
# text, and with an axis and its tick labels. The depth sort puts the text
# among the surface's triangles, so the triangles go out in several runs
# (several PDF shadings): the PDF page (rasterised by pdftoppm and by
# Ghostscript) and the EPS (Ghostscript) show the buffer's picture of the
# same scene away from edges and from the text, whose size is the device's.
# The automatic size of text on PostScript and PDF pages: a point of font
# size is a point of the page (12-point text 12 points high, at any
# capture resolution), for texts, fonts of other sizes, axis titles and
# tick labels alike, and on a printer's vector page.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
chk=$here/lib/vector_check.py
cd "$work"
quiet() { grep -v -e 'Error initializing graphics device' -e '^% Loaded DLM'; }

surface="n = 20 & x = (findgen(n) - n/2)/2. & r = sqrt((x # replicate(1,n))^2 + (replicate(1,n) # x)^2) > 1e-3 & z = sin(r)/r & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1,-1,2,2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrSurface', z, STYLE=2, COLOR=[255,200,0], XCOORD_CONV=[-0.5,1/19.], YCOORD_CONV=[-0.5,1/19.], ZCOORD_CONV=[-0.3,0.6])"
# name|what the scene adds to the rotated model m (and to an upright model a)
scenes=(
  "text|m->Add, OBJ_NEW('KWOgrText', 'label', LOCATIONS=[0,0,0.5]) & m->Rotate, [1,0,0], -60"
  "axis|m->Rotate, [1,0,0], -60 & a = OBJ_NEW('KWOgrModel') & v->Add, a & a->Add, OBJ_NEW('KWOgrAxis', 0, RANGE=[-0.8,0.8], LOCATION=[0,0.75,0], TICKDIR=0, TEXTPOS=1, /EXACT, MAJOR=5)"
)
save="openw, u, /get_lun, 'img.raw' & writeu, u, img & free_lun, u"
# The drawing at LOCATION (0.25, 2.5) inches on the letter page, at 72 dpi.
crop() { /usr/bin/python3 -c "
from PIL import Image
Image.open('$1').convert('RGB').crop((18, 792 - 180 - 200, 18 + 200, 792 - 180)).save('$2')"; }
for row in "${scenes[@]}"; do
  IFS='|' read -r name add <<<"$row"
  out=$(session "$surface & $add & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200,200]) & b->Draw, v & b->GetProperty, IMAGE_DATA=img & $save" \
    "p = OBJ_NEW('KWOgrPDF', UNITS=0, DIMENSIONS=[200,200]) & p->AddPage & p->Draw, v & p->Save, '$name.pdf'" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[200,200]) & c->Draw, v, FILENAME='$name.eps', /VECTOR, /POSTSCRIPT & print, 'written'" | quiet)
  expect "$name: written" "^written" "$out"
  reject "$name: no message" "^% " "$out"
  pdftoppm -r 72 -png "$name.pdf" "$name-pp" >/dev/null 2>&1 || fail "$name: pdftoppm"
  crop "$name-pp-1.png" "$name-pp.png"
  gs -q -dSAFER -sDEVICE=png16m -r72 -o "$name-gs-full.png" "$name.pdf" >/dev/null 2>&1 || fail "$name: gs on the PDF"
  crop "$name-gs-full.png" "$name-gs.png"
  gs -q -dSAFER -dEPSCrop -sDEVICE=png16m -r72 -o "$name-eps.png" "$name.eps" >/dev/null 2>&1 || fail "$name: gs on the EPS"
  # Ghostscript fills a shading's edge pixels too: judged 3 pixels from edges.
  for how in "pp|PDF by pdftoppm|2" "gs|PDF by Ghostscript|3" "eps|EPS by Ghostscript|3"; do
    IFS='|' read -r tag label margin <<<"$how"
    res=$(/usr/bin/python3 "$chk" render img.raw 200 200 "$name-$tag.png" 4 "$margin" 10) ||
      fail "$name: $label against the buffer: $res"
  done
  # More than one run of triangles: more than one shading, each its own.
  KWO_DISABLE_PDF_COMPRESSION=1 session "$surface & $add & p = OBJ_NEW('KWOgrPDF', UNITS=0, DIMENSIONS=[200,200]) & p->AddPage & p->Draw, v & p->Save, 'plain.pdf'" >/dev/null
  names=$(grep -a -E '^/Sh[0-9]+ sh$' plain.pdf | sort)
  [ "$(wc -l <<<"$names")" -ge 2 ] || fail "$name: the text splits the triangles into runs: [$names]"
  same "$(uniq -d <<<"$names")" "" "$name: every shading painted under a name of its own"
done

# Text sizes on the page: the size of each shown string (font size times
# the vertical scale of its text matrix), in page units.
sizes() {
  /usr/bin/python3 - "$1" <<'PY'
import math, re, sys
data = open(sys.argv[1], "rb").read().decode("latin-1").replace("\r", "")
out = set()
if sys.argv[1].endswith(".pdf"):
    # The vertical scale of the page's transforms (q and Q nest them).
    size, k, saved = None, 1.0, []
    for line in data.split("\n"):
        if line == "q":
            saved.append(k)
        elif line == "Q" and saved:
            k = saved.pop()
        m = re.match(r"(\S+) (\S+) (\S+) (\S+) \S+ \S+ cm$", line)
        if m:
            k *= math.hypot(float(m.group(3)), float(m.group(4)))
        m = re.match(r"/\S+ (\S+) Tf$", line)
        if m:
            size = float(m.group(1))
        m = re.match(r"(\S+) (\S+) (\S+) (\S+) \S+ \S+ Tm$", line)
        if m:
            c, d = float(m.group(3)), float(m.group(4))
            out.add(round(size * math.hypot(c, d) * k, 2))
else:
    scale = 1.0
    m = re.search(r"^(\S+) (\S+) scale$", data, re.M)
    if m:
        scale = float(m.group(2))
    size = None
    for line in data.split("\n"):
        m = re.match(r"(?:GS )?(\S+) /\S+ STDFONT$", line)
        if m:
            size = float(m.group(1))
        if re.match(r"\S+ \S+ M", line) and line.endswith(" T") or " T GR" in line:
            m = re.search(r"\[(\S+) (\S+) (\S+) (\S+) 0 0\] concat", line)
            k = math.hypot(float(m.group(3)), float(m.group(4))) if m else 1.0
            out.add(round(size * k * scale, 2))
print(" ".join(str(v) for v in sorted(out)))
PY
}
texts="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[-1,-1,2,2]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & m->Add, OBJ_NEW('KWOgrText', 'Twelve', LOCATIONS=[-0.8,0.6]) & m->Add, OBJ_NEW('KWOgrText', 'Twenty', LOCATIONS=[-0.8,0.2], FONT=OBJ_NEW('KWOgrFont', SIZE=20)) & m->Add, OBJ_NEW('KWOgrAxis', 0, RANGE=[-0.8,0.8], LOCATION=[0,-0.5,0], /EXACT, MAJOR=3, TITLE=OBJ_NEW('KWOgrText', 'Title'))"
# file|destination and draw|the sizes in points
outputs=(
  "pdf.pdf|p = OBJ_NEW('KWOgrPDF', UNITS=0, DIMENSIONS=[300,300]) & p->AddPage & p->Draw, v & p->Save, 'pdf.pdf'|12.0 20.0"
  "eps72.eps|c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[300,300]) & c->Draw, v, FILENAME='eps72.eps', /VECTOR, /POSTSCRIPT|12.0 20.0"
  "eps144.eps|c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[600,600], RESOLUTION=[2.54/144,2.54/144]) & c->Draw, v, FILENAME='eps144.eps', /VECTOR, /POSTSCRIPT|12.0 20.0"
)
# A printer's vector page (150 and 600 dpi on A4, the stub lp keeping the
# job): its capture is scaled down to the page, the text with it.
. "$here/../lib/lpstub.sh"
export STUB_DEST=office STUB_MEDIA=a4
for q in 0 2; do
  outputs+=("spool/job$((q / 2)).pdf|p = OBJ_NEW('KWOgrPrinter', PRINT_QUALITY=$q) & p->Draw, v, /VECTOR & p->NewDocument|12.0 20.0")
done
for row in "${outputs[@]}"; do
  IFS='|' read -r file draw want <<<"$row"
  out=$(KWO_DISABLE_PDF_COMPRESSION=1 session "$texts & $draw & print, 'drawn'" | quiet)
  expect "$file: drawn" "^drawn" "$out"
  reject "$file: no message" "^% " "$out"
  same "$(sizes "$file")" "$want" "$file: 12- and 20-point texts, title and tick labels at their point sizes"
done
finish
