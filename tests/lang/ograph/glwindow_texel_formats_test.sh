#!/usr/bin/env bash
# Texel formats on the WINDOW device (GL over EGL, no display): images of
# one to four channels as BYTE, UINT, INT and FLOAT data at each
# INTERNAL_DATA_TYPE reach the card with the internal format of their kind
# (KWO_GL_TEST_REPORT=1 names it), float kinds in 8 bits when the card has
# no float textures (KWO_GL_TEST_NO_FLOAT_TEX); each picture equals MESA's.
# A float texture map on a polygon goes the same way.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
run() {
  printf '%s\n' "${@:2}" | env -u DISPLAY -u WAYLAND_DISPLAY -u KWO_GL_TEST_NO_FLOAT_TEX -u KWO_GL_TEST_NO_VBO $1 KWO_GL_TEST_REPORT=1 \
    timeout 120 "$KWO" -quiet 2>&1
}

# Values that 8 bits hold exactly, so every kind draws the same picture.
v="b = byte((lindgen(CH, 24, 16) * 37) mod 251)"
# channels|data|INTERNAL_DATA_TYPE|switch|internal formats for 1 to 4 channels
cases=(
  "byte|b|1||0x8040 0x8045 0x8051 0x8058"
  "uint|uint(b) * 257us|1||0x8040 0x8045 0x8051 0x8058"
  "int|fix(b) * 128s|1||0x8040 0x8045 0x8051 0x8058"
  "half|b / 255.0|2||0x881E 0x881F 0x881B 0x881A"
  "float|b / 255.0|3||0x8818 0x8819 0x8815 0x8814"
  "half, no float textures|b / 255.0|2|KWO_GL_TEST_NO_FLOAT_TEX=1|0x8040 0x8045 0x8051 0x8058"
  "float, no float textures|b / 255.0|3|KWO_GL_TEST_NO_FLOAT_TEX=1|0x8040 0x8045 0x8051 0x8058"
)
scene="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,24,16], COLOR=[20,30,40]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
for c in "${cases[@]}"; do
  IFS='|' read -r name data idt sw formats <<<"$c"
  for ch in 1 2 3 4; do
    out=$(run "$sw" "$scene & ${v//CH/$ch} & d = $data & m->Add, OBJ_NEW('KWOgrImage', d, INTERNAL_DATA_TYPE=$idt)" \
      "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16]) & w->Draw, v & w->GetProperty, IMAGE_DATA=a" \
      "mw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16], RENDERER=1) & mw->Draw, v & mw->GetProperty, IMAGE_DATA=e" \
      "print, 'picture ', array_equal(a, e), total(a ne 20b and a ne 30b and a ne 40b) gt 100" "obj_destroy, [w, mw, v]")
    want=$(cut -d' ' -f"$ch" <<<"$formats")
    reject "$name, $ch channels: no error" "^% " "$out"
    got=$(grep '^GL texture ' <<<"$out" | sort -u | tr '\n' ' ')
    same "$got" "GL texture $want " "$name, $ch channels: the card's internal format"
    expect "$name, $ch channels: WINDOW = MESA, drawn" "^picture +1 +1$" "$out"
  done
done

# A float texture map (RGBA, 32-bit) on a polygon, drawn from buffer objects
# and in immediate mode.
for sw in "" "KWO_GL_TEST_NO_FLOAT_TEX=1" "KWO_GL_TEST_NO_VBO=1" "KWO_GL_TEST_NO_VBO=1 KWO_GL_TEST_NO_FLOAT_TEX=1"; do
  out=$(run "$sw" "$scene & ${v//CH/4} & t = OBJ_NEW('KWOgrImage', b / 255.0, INTERNAL_DATA_TYPE=3)" \
    "m->Add, OBJ_NEW('KWOgrPolygon', [0,24,24,0], [0,0,16,16], COLOR=[255,255,255], TEXTURE_MAP=t, TEXTURE_COORD=[[0,0],[1,0],[1,1],[0,1]])" \
    "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16]) & w->Draw, v & w->GetProperty, IMAGE_DATA=a" \
    "mw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[24, 16], RENDERER=1) & mw->Draw, v & mw->GetProperty, IMAGE_DATA=e" \
    "print, 'picture ', array_equal(a, e), total(a ne 20b and a ne 30b and a ne 40b) gt 100" "obj_destroy, [w, mw, v, t]")
  want=0x8814 && [[ "$sw" == *FLOAT* ]] && want=0x8058
  reject "texture map $sw: no error" "^% " "$out"
  same "$(grep '^GL texture ' <<<"$out" | sort -u | tr '\n' ' ')" "GL texture $want " "texture map $sw: internal format"
  expect "texture map $sw: WINDOW = MESA, drawn" "^picture +1 +1$" "$out"
  buffered=1 && [[ "$sw" == *NO_VBO* ]] && buffered=0
  same "$(grep -c '^GL buffered polygons$' <<<"$out")" "$buffered" "texture map $sw: buffer objects used"
done
finish
