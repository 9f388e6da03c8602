#!/usr/bin/env bash
# Stroked lines on the WINDOW device (GL over EGL, no display). At
# LINE_QUALITY 1 every line of two pixels or more is stroked, whatever its
# length: its covered pixels are the stroke's geometry; GL lines with
# KWO_DISABLE_STROKED_LINES (then equal to MESA's), at quality 0 and for
# one-pixel lines. Lines MESA strokes too are the same on both. The line
# style repeats along the stroke every factor x 16 x (pixels per point)
# pixels; the GLX back end on a screen strokes by the same rule.
# KWO_GL_TEST_REPORT counts what each draw rebuilt: a style change
# alone keeps the geometry; a data update, a new width, a zoom past 10 per
# cent of the squared axis length or a view drawn larger rebuild it; a pan
# keeps it. A stroke whose geometry or texture cannot be made draws nothing
# of it, and the next draw makes it.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
check="$here/primitives/stroke_check.py"
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY -u KWO_DISABLE_STROKED_LINES -u KWO_GL_TEST_STROKE_FAULT \
    KWO_GL_TEST_REPORT=1 timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet 2>&1
}
W=160 H=120
win() { echo "$1 = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$W, $H]${2:-})"; }
view="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, $W, $H], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save() { echo "$1->Draw, v & $1->GetProperty, IMAGE_DATA=img & openw, u, /get_lun, '$2.raw' & writeu, u, img & free_lun, u"; }
step() { echo "print, 'step $1'"; }
ZIG="20.5,20.5,60.5,100.5,100.5,30.5,140.5,90.5"
zx="[20.5, 60.5, 100.5, 140.5]" zy="[20.5, 100.5, 30.5, 90.5]"

# The pixels of a point: a THICK of 1 point is this many pixels wide.
out=$(headless "$(win w)" "w->GetProperty, RESOLUTION=r & print, 'perpoint ', 0.035277778 / r[0], format='(A, F10.6)'")
ppp=$(sed -n 's/^perpoint *//p' <<<"$out")
[ -n "$ppp" ] || fail "no resolution: $out"
# THICK giving an even number of pixels of at least 2, and that width.
read -r thick width < <(/usr/bin/python3 -c "
import math; p = float('$ppp'); t = 2 / p if 2 / p >= 1 else 2
print(f'{t:.6f}', max(1, int(round(t * p))))")

# 1. Quality and width: stroked only at quality 1 and two pixels or more
# (quality 0 and 1 are the window's).
stmts=("$view" "p = OBJ_NEW('KWOgrPolyline', $zx, $zy, COLOR=[255, 200, 0], THICK=$thick) & m->Add, p")
# name | window keywords | THICK
cases=("q1w2|, LINE_QUALITY=1|$thick" "q1w1|, LINE_QUALITY=1|1" "q0w2|, LINE_QUALITY=0|$thick"
  "q1w6|, LINE_QUALITY=1|$(/usr/bin/python3 -c "print(6 / float('$ppp'))")")
for c in "${cases[@]}"; do
  IFS='|' read -r name kw t <<<"$c"
  stmts+=("$(step "$name")" "p->SetProperty, THICK=$t" "$(win w "$kw")" "$(save w "$name")" "$(win g "$kw, RENDERER=1")"
    "$(save g "${name}_mesa")" "obj_destroy, [w, g]")
done
# A view drawn into a quarter of a window, then into all of it: the stroke
# is rebuilt at its width in pixels (a unit is 2 pixels now), though the
# view's matrices are the same.
stmts+=("$(step resized)" "p->SetProperty, THICK=$thick" "v->SetProperty, DIMENSIONS=[$W, $H]"
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$((2 * W)), $((2 * H))], LINE_QUALITY=1) & w->Draw, v"
  "v->SetProperty, DIMENSIONS=[$((2 * W)), $((2 * H))]" "$(save w resized)" "obj_destroy, w" "v->SetProperty, DIMENSIONS=[0, 0]")
stmts+=("$(step off)" "setenv, 'KWO_DISABLE_STROKED_LINES=0'" "p->SetProperty, THICK=$thick" "$(win w ", LINE_QUALITY=1")"
  "$(save w off)" "$(win g ", LINE_QUALITY=1, RENDERER=1")" "$(save g off_mesa)" "obj_destroy, [w, g]"
  "setenv, 'KWO_DISABLE_STROKED_LINES'" "$(step end)")
out=$(headless "${stmts[@]}")
reject "quality cases: no error" "^% " "$out"
count() { sed -n "/^step $1\$/,/^step /p" <<<"$out" | grep -c "^GL stroke $2$"; }
for c in q1w2 q1w6; do
  same "$(count $c polylines)" 1 "$c: stroked on WINDOW"
done
for c in q1w1 q0w2 off; do
  same "$(count $c polylines)" 0 "$c: not stroked"
  same "$(sed -n "/^step $c\$/,/^step /p" <<<"$out" | grep -c '^GL buffered polylines$')" 1 "$c: GL lines from buffer objects"
  cmp -s "$c.raw" "${c}_mesa.raw" || fail "$c: GL lines equal MESA's"
done
res=$(/usr/bin/python3 "$check" cover q1w2.raw $W $H "$ZIG" "$width" 255,200,0) || fail "2-pixel stroke covers its geometry: $res"
res=$(/usr/bin/python3 "$check" cover q1w6.raw $W $H "$ZIG" 6 255,200,0) || fail "6-pixel stroke covers its geometry: $res"
cmp -s q1w2.raw off.raw && fail "KWO_DISABLE_STROKED_LINES changes the picture"
same "$(count resized geometry) $(count resized polylines)" "2 2" "a view drawn larger rebuilds the stroke"
ZIG2=$(/usr/bin/python3 -c "print(','.join(str(2 * float(v)) for v in '$ZIG'.split(',')))")
res=$(/usr/bin/python3 "$check" cover resized.raw $((2 * W)) $((2 * H)) "$ZIG2" "$width" 255,200,0) ||
  fail "the larger view's stroke keeps its width in pixels: $res"

# 1b. Lines both devices stroke (dashed, of more vertices than a quarter
# of the window's diagonal in pixels): a closed dashed ring with vertex
# colours and a dotted wave equal MESA's (colours within one level).
out=$(headless "$view" "t = findgen(80) / 79 * 2 * !pi & c = bytarr(3, 80) + 128b & c[0, *] = byte(255 * t / 7) & c[1, *] = 255b - c[0, *]" \
  "m->Add, OBJ_NEW('KWOgrPolyline', 80.5 + 50 * cos(t), 60.5 + 40 * sin(t), THICK=4, LINESTYLE=2, VERT_COLORS=c)" \
  "m->Add, OBJ_NEW('KWOgrPolyline', 10 + findgen(70) * 2, 60 + 30 * sin(findgen(70) / 6), THICK=3, LINESTYLE=1, COLOR=[255, 255, 255])" \
  "$(win w ", LINE_QUALITY=1")" "w->Draw, v & w->GetProperty, IMAGE_DATA=iw" "$(win g ", LINE_QUALITY=1, RENDERER=1")" \
  "g->Draw, v & g->GetProperty, IMAGE_DATA=ig" \
  "print, 'both ', long(total(abs(fix(iw) - fix(ig)) gt 1)), long(total(iw gt 0) gt 500), format='(A, 2I8)'")
reject "both stroke: no error" "^% " "$out"
expect "lines MESA strokes too: WINDOW = MESA" "^both +0 +1$" "$out"
same "$(grep -c '^GL stroke polylines$' <<<"$out")" 2 "both lines stroked on WINDOW"
# The same long dashed ring one pixel wide: MESA strokes it, WINDOW draws
# GL lines.
out=$(headless "$view" "t = findgen(80) / 79 * 2 * !pi" \
  "m->Add, OBJ_NEW('KWOgrPolyline', 80.5 + 50 * cos(t), 60.5 + 40 * sin(t), THICK=1, LINESTYLE=2, COLOR=[255, 255, 255])" \
  "$(win w ", LINE_QUALITY=1")" "w->Draw, v & w->GetProperty, IMAGE_DATA=iw & print, 'thin ', long(total(iw gt 0) gt 100)")
expect "a thin dashed ring is drawn" "^thin +1$" "$out"
reject "a one-pixel line is never stroked on WINDOW" "^GL stroke" "$out"

# 2. Dashes: pattern 0x0F0F with repeat factor 2 repeats every
# floor(2 x 16 x max(pixels per point, 1)) pixels along the stroke.
run=$(/usr/bin/python3 -c "import math, numpy as np; p = max(float('$ppp'), 1.0); print(math.floor(np.float32(2) * np.float32(p * 16)) / 16)")
out=$(headless "$view" "p = OBJ_NEW('KWOgrPolyline', [10.5, 150.5], [60.5, 60.5], COLOR=[255, 0, 0], THICK=$(/usr/bin/python3 -c "print(8 / float('$ppp'))"), LINESTYLE=[2, '0F0F'x]) & m->Add, p" \
  "$(win w ", LINE_QUALITY=1")" "$(save w dashes)")
reject "dashes: no error" "^% " "$out"
res=$(/usr/bin/python3 "$check" dashes dashes.raw $W $H 60 10.5 150.5 8 0x0F0F "$run") || fail "dash pattern of $run pixels a bit: $res"

# 3. What each draw rebuilds (a window drawn once more per step). A region
# of interest keeps its line cache when its data change (the renderer's
# update of the cache), and when its width changes.
t2=$(/usr/bin/python3 -c "print(4 / float('$ppp'))")
vp() { /usr/bin/python3 -c "import math; k = 1 / math.sqrt($1); print(f'v->SetProperty, VIEWPLANE_RECT=[{$2}, 0, {$W * k:.9f}, {$H * k:.9f}]')"; }
stmts=("$view" "p = OBJ_NEW('KWOgrROI', $zx, $zy, COLOR=[0, 255, 0], THICK=$thick, LINESTYLE=2) & m->Add, p"
  "$(win w ", LINE_QUALITY=1")" "w->Draw, v")
# name | statement before the draw | geometry rebuilt | texture made
rebuild=(
  "again||0|0"
  "style|p->SetProperty, LINESTYLE=3|0|1"
  "solid|p->SetProperty, LINESTYLE=0|0|0"
  "dashed|p->SetProperty, LINESTYLE=[1, 'F0F0'x]|0|1"
  "update|p->ReplaceData, $zx, $zy|1|0"
  "width|p->SetProperty, THICK=$t2|1|0"
  "pan|$(vp 1 25)|0|0"
  "grow11|$(vp 1.11 0)|0|0"
  "back|$(vp 1 0)|0|0"
  "grow12|$(vp 1.12 0)|1|0"
  "back12|$(vp 1 0)|1|0"
  "shrink9|$(vp 0.91 0)|0|0"
  "shrink10|$(vp 0.90 0)|1|0"
)
for c in "${rebuild[@]}"; do
  IFS='|' read -r name before _ _ <<<"$c"
  stmts+=("$(step "$name")" "$before" "w->Draw, v")
done
# 4. Failures: no geometry, or a dashed line without its texture, draws
# nothing of the line; the next draw without the fault makes them.
stmts+=("$view" "p = OBJ_NEW('KWOgrPolyline', $zx, $zy, COLOR=[0, 255, 0], THICK=$thick, LINESTYLE=2) & m->Add, p"
  "$(step nogeom)" "setenv, 'KWO_GL_TEST_STROKE_FAULT=geometry'" "$(save w nogeom)"
  "$(step notex)" "setenv, 'KWO_GL_TEST_STROKE_FAULT=texture'" "p->SetProperty, LINESTYLE=3" "$(save w notex)"
  "$(step solidnotex)" "p->SetProperty, LINESTYLE=0" "$(save w solidnotex)"
  "$(step healed)" "setenv, 'KWO_GL_TEST_STROKE_FAULT'" "p->SetProperty, LINESTYLE=2" "$(save w healed)"
  "$(step end)" "print, 'usable ', 1 + 1")
out=$(headless "${stmts[@]}")
reject "rebuilds: no error" "^% " "$out"
for c in "${rebuild[@]}"; do
  IFS='|' read -r name _ geom tex <<<"$c"
  same "$(count "$name" geometry) $(count "$name" texture) $(count "$name" polylines)" "$geom $tex 1" \
    "$name: geometry rebuilt, texture made, stroked draws"
done
same "$(count nogeom geometry) $(count nogeom polylines) $(count notex geometry) $(count notex texture) $(count notex polylines)" \
  "0 0 1 0 0" "failed stroke parts are not drawn; the next draw builds the failed geometry"
same "$(count solidnotex polylines) $(count healed texture) $(count healed polylines)" "1 1 1" \
  "a solid stroke needs no texture; the next draw makes the texture that failed"
expect "the session stays usable" "^usable +2$" "$out"
/usr/bin/python3 - <<'PY' || fail "pictures of the failed strokes"
import numpy as np, sys
lit = lambda n: int((np.fromfile(n + ".raw", np.uint8) > 0).sum())
sys.exit(0 if lit("nogeom") == 0 and lit("notex") == 0 and lit("solidnotex") > 0 and lit("healed") > 0 else 1)
PY
# 5. The same rule on the screen, over GLX: stroked at quality 1 from two
# pixels on, GL lines otherwise and with KWO_DISABLE_STROKED_LINES.
. "$here/../lib/xvfb.sh"
if start_xvfb; then
  stmts=("$view" "p = OBJ_NEW('KWOgrPolyline', $zx, $zy, COLOR=[255, 200, 0], THICK=$thick) & m->Add, p")
  for c in "${cases[@]}"; do
    IFS='|' read -r name kw t <<<"$c"
    stmts+=("$(step "$name")" "p->SetProperty, THICK=$t" "$(win w "$kw")" "w->Draw, v" "obj_destroy, w")
  done
  stmts+=("$(step off)" "setenv, 'KWO_DISABLE_STROKED_LINES=0'" "p->SetProperty, THICK=$thick" "$(win w ", LINE_QUALITY=1")"
    "w->Draw, v" "obj_destroy, w" "$(step end)")
  out=$(printf '%s\n' "${stmts[@]}" | env -u WAYLAND_DISPLAY -u KWO_DISABLE_STROKED_LINES -u KWO_GL_TEST_STROKE_FAULT \
    KWO_GL_TEST_REPORT=1 timeout $((120 * ${KWO_TEST_TIME_SCALE:-1})) "$KWO" -quiet 2>&1)
  reject "GLX: no error" "^% " "$out"
  for c in q1w2 q1w6; do same "$(count $c polylines)" 1 "GLX $c: stroked"; done
  for c in q1w1 q0w2 off; do same "$(count $c polylines)" 0 "GLX $c: not stroked"; done
fi
finish
