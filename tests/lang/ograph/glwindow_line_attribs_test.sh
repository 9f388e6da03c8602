#!/usr/bin/env bash
# Vertex attributes of a shader on polylines drawn as GL lines on the
# WINDOW device (GL over EGL, no display): every vertex sends the value of
# its own index, so the fragment's red channel follows the attribute along
# each line; with a connectivity list the index is the list's reference. A
# line without attribute data takes the attribute's default (0).
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet 2>&1
}
vs='attribute float shade; varying float s; void main() { s = shade; gl_Position = ftransform(); }'
fs='varying float s; void main() { gl_FragColor = vec4(s, 1.0, 0.0, 1.0); }'
scene="sh = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='$vs', FRAGMENT_PROGRAM_STRING='$fs') & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 100, 20], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
# Red along row y at x = 10, 50, 90 (pixel centres 10.5 ...).
probe() { echo "print, '$1 ', long(reform(iw[0, [10, 50, 90], $2])), long(total(iw[1, *, $2] eq 255)), format='(A, 4I5)'"; }
out=$(headless "$scene" \
  "p = OBJ_NEW('KWOgrPolyline', [5.5, 95.5], [10.5, 10.5], COLOR=[0, 0, 255], SHADER=sh) & m->Add, p" \
  "p->SetVertexAttributeData, 'shade', [0.0, 1.0]" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[100, 20]) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw" "$(probe strip 10)" \
  "p->SetProperty, DATA=transpose([[5.5, 95.5, 5.5, 95.5], [5.5, 5.5, 14.5, 14.5]]), POLYLINES=[2, 0, 1, 2, 3, 2]" \
  "p->SetVertexAttributeData, 'shade', [0.0, 1.0, 1.0, 0.0]" \
  "w->Draw, v & w->GetProperty, IMAGE_DATA=iw" "$(probe first 5)" "$(probe second 14)" \
  "q = OBJ_NEW('KWOgrPolyline', [5.5, 95.5], [10.5, 10.5], COLOR=[0, 0, 255], SHADER=sh) & m->Remove, p & m->Add, q" \
  "w->Draw, v & w->GetProperty, IMAGE_DATA=iw" "$(probe none 10)")
reject "no error" "^% " "$out"
# the attribute is interpolated from 0 at x = 5.5 to 1 at x = 95.5
/usr/bin/python3 - "$out" <<'PY' || fail "attribute values along the lines: $out"
import sys
rows = {l.split()[0]: [int(v) for v in l.split()[1:]] for l in sys.argv[1].splitlines() if len(l.split()) == 5}
up = [255 * (x + 0.5 - 5.5) / 90 for x in (10, 50, 90)]
want = {"strip": up, "first": up, "second": [255 - u for u in up], "none": [0, 0, 0]}
ok = all(k in rows and rows[k][3] >= 80 and all(abs(a - b) <= 3 for a, b in zip(rows[k][:3], want[k])) for k in want)
sys.exit(0 if ok else 1)
PY
finish
