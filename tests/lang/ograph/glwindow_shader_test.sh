#!/usr/bin/env bash
# Shaders on the WINDOW device (GL over EGL, no display): a program on a
# polygon with a uniform; a program that does not compile reports the
# driver's log; a uniform of the wrong size names it; a chain of two
# filters (255 - x, then red and blue swapped) on an image runs on the card
# and equals NumPy, and the same shaders' FILTER methods on MESA;
# READFILTEREDDATA reads the chain's result and its first step back; with
# framebuffer objects switched off the read-back gives -928 and the chain
# runs as FILTER methods.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
headless() {
  printf '%s\n' "$@" | env -u DISPLAY -u WAYLAND_DISPLAY -u KWO_GL_TEST_NO_FBO -u KWO_GL_TEST_NO_FLOAT_TEX KWO_PATH="$work:<KWO_DEFAULT>" \
    timeout 120 "$KWO" -quiet 2>&1
}
quiet() { grep -v -e '^% Compiled module' -e '^% Loaded DLM' <<<"$1"; }
save() { echo "openw, u, /get_lun, '$1' & writeu, u, $2 & free_lun, u"; }

# The two filters: a GLSL program and the FILTER method doing the same.
vs='varying vec2 st; void main() { st = gl_MultiTexCoord0.xy; gl_Position = ftransform(); }'
cat > neg__define.pro <<PRO
function neg::filter, x
  y = x & y[0:2, *, *] = 1.0 - x[0:2, *, *]
  return, y
end
function neg::init
  return, self->KWOgrShader::init(VERTEX_PROGRAM_STRING='$vs', \$
    FRAGMENT_PROGRAM_STRING='uniform sampler2D _KWO_ImageTexture; varying vec2 st; void main() { vec4 c = texture2D(_KWO_ImageTexture, st); gl_FragColor = vec4(1.0 - c.rgb, c.a); }')
end
pro neg__define
  s = {neg, inherits KWOgrShader}
end
PRO
cat > swaprb__define.pro <<PRO
function swaprb::filter, x
  return, x[[2, 1, 0, 3], *, *]
end
function swaprb::init
  return, self->KWOgrShader::init(VERTEX_PROGRAM_STRING='$vs', \$
    FRAGMENT_PROGRAM_STRING='uniform sampler2D _KWO_ImageTexture; varying vec2 st; void main() { gl_FragColor = texture2D(_KWO_ImageTexture, st).bgra; }')
end
pro swaprb__define
  s = {swaprb, inherits KWOgrShader}
end
PRO

# A polygon over the whole view; its fragment program paints the uniform.
poly="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,1,1], COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m & p = OBJ_NEW('KWOgrPolygon', [0,1,1,0], [0,0,1,1], COLOR=[255,255,255], SHADER=sh) & m->Add, p"
win="w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[32, 24]) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw"
out=$(headless "sh = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='void main() { gl_Position = ftransform(); }', FRAGMENT_PROGRAM_STRING='uniform vec4 col; void main() { gl_FragColor = col; }')" \
  "sh->SetUniformVariable, 'col', [0.0, 1.0, 0.5, 1.0] & $poly & $win" \
  "print, 'uniform ', strjoin(strtrim(fix(iw[*, 16, 12]), 2), ' ')" \
  "sh->SetUniformVariable, 'col', [1.0, 0.0, 0.0, 1.0] & w->Draw, v & w->GetProperty, IMAGE_DATA=iw & print, 'again ', strjoin(strtrim(fix(iw[*, 16, 12]), 2), ' ')" \
  "sh->SetUniformVariable, 'col', [1.0, 2.0] & w->Draw, v" \
  "print, 'after size ' & obj_destroy, [w, v]" \
  "sh = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='void main() { gl_Position = ftransform() }', FRAGMENT_PROGRAM_STRING='void main() { gl_FragColor = vec4(1.0); }')" \
  "$poly & $win & print, 'after compile ', strjoin(strtrim(fix(iw[*, 16, 12]), 2), ' ')" "obj_destroy, [w, v]")
expect "the program paints its uniform" "^uniform 0 255 128$" "$out"
expect "a new value of the uniform" "^again 255 0 0$" "$out"
expect "a uniform of the wrong size names it" "uniform declaration: col$" "$out"
expect "the compile error" "Shader Program Compilation/Linkage Error\.  Log:" "$out"
expect "the compiler's log follows" "^ +[0-9]+:[0-9]+\([0-9]+\): error: syntax error" "$(sed -n '/Compilation\/Linkage Error/,/after compile/p' <<<"$out")"
expect "a failed program leaves the polygon drawn" "^after compile 255 255 255$" "$out"
expect "the session goes on" "^after size" "$out"

# The chain on a 20 x 12 image shown pixel for pixel.
scene="v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0,0,20,12], COLOR=[0,0,0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
data="d = bytarr(3, 20, 12) & d[*] = byte((lindgen(720) * 37) mod 251) & $(save data.raw d)"
chain="ch = OBJ_NEW('KWOgrFilterChain') & ch->Add, [OBJ_NEW('neg'), OBJ_NEW('swaprb')] & im = OBJ_NEW('KWOgrImage', d, SHADER=ch) & m->Add, im"
out=$(headless "$scene & $data & $chain" \
  "w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[20, 12]) & w->Draw, v & w->GetProperty, IMAGE_DATA=iw & $(save card.raw iw)" \
  "r = im->ReadFilteredData(w) & $(save read2.raw r) & r = im->ReadFilteredData(w, READ_POSITION=1) & $(save read1.raw r)" \
  "mw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[20, 12], RENDERER=1) & mw->Draw, v & mw->GetProperty, IMAGE_DATA=im2 & $(save mesa.raw im2)" \
  "setenv, 'KWO_GL_TEST_NO_FBO=1'" \
  "nw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[20, 12]) & nw->Draw, v & nw->GetProperty, IMAGE_DATA=in & $(save nofbo.raw in)" \
  "r = im->ReadFilteredData(nw)" "print, 'code ', !error_state.code" "obj_destroy, [w, mw, nw, v]")
reject "chain: no error but the read-back without framebuffers" "^% " \
  "$(quiet "$out" | grep -v -e "Unable to read filtered image data" -e "^ *card does not support" -e "Execution halted" -e "Compilation/Linkage Error at position" -e "^  *[0-9] in FilterChain" -e "^  *GLSL programs are compiled only" -e "^  *this build does not have" -e "^  *shader.s FILTER method")"
expect "without framebuffer objects the read-back is refused" "Unable to read filtered image data, graphics" "$out"
expect "with -928" "^code +-928$" "$out"
res=$(/usr/bin/python3 - <<'PY'
import numpy as np
d = np.fromfile("data.raw", np.uint8).reshape(12, 20, 3).astype(np.int32)
want = (255 - d)[:, :, ::-1]
f = d.astype(np.float32) / np.float32(255)
soft = (np.clip(np.float32(1) - f, 0, 1) * np.float32(255)).astype(np.uint8)[:, :, ::-1].astype(np.int32)
def load(name, ch):
    return np.fromfile(name, np.uint8).reshape(12, 20, ch).astype(np.int32)
card, mesa, nofbo = load("card.raw", 3), load("mesa.raw", 3), load("nofbo.raw", 3)
read2, read1 = load("read2.raw", 4), load("read1.raw", 4)
print("card", int(np.array_equal(card, want)))
# the card rounds where the FILTER methods truncate: it shows which ran
print("mesa", int(np.array_equal(mesa, soft)), int(np.abs(mesa - card).max() <= 1), int(not np.array_equal(mesa, card)))
print("nofbo", int(np.array_equal(nofbo, mesa)))
print("read", int(np.array_equal(read2[:, :, :3], want)), int(np.array_equal(read1[:, :, :3], 255 - d)),
      int((read2[:, :, 3] == 255).all()))
PY
)
same "$res" $'card 1\nmesa 1 1 1\nnofbo 1\nread 1 1 1' "the chain on the card = NumPy = FILTER methods (within their truncation); read-back of both steps"

# A FLOAT read-back of a program scaling by 0.3: float textures keep the
# product, without them (KWO_GL_TEST_NO_FLOAT_TEX) it comes back in 8 bits.
scale="sc = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='$vs', FRAGMENT_PROGRAM_STRING='uniform sampler2D _KWO_ImageTexture; varying vec2 st; void main() { gl_FragColor = vec4(texture2D(_KWO_ImageTexture, st).rgb * 0.3, 1.0); }')"
read="w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[20, 12]) & w->Draw, v & r = im->ReadFilteredData(w, DATA_TYPE=2) & e = abs(r[0:2, *, *] - 0.3 * d / 255.0) & q = abs(r[0:2, *, *] * 255 - round(r[0:2, *, *] * 255))"
out=$(headless "$scene & d = bytarr(3, 20, 12) & d[*] = byte((lindgen(720) * 37) mod 251) & $scale & im = OBJ_NEW('KWOgrImage', d, SHADER=sc) & m->Add, im" \
  "$read & print, 'float ', max(e) lt 1e-5, max(q) gt 0.1 & obj_destroy, w" \
  "setenv, 'KWO_GL_TEST_NO_FLOAT_TEX=1'" \
  "$read & print, 'bytes ', max(e) lt 0.5 / 255 + 1e-5, max(q) lt 1e-3 & obj_destroy, [w, v]")
reject "float: no error" "^% " "$(quiet "$out")"
expect "float textures keep the product" "^float +1 +1$" "$out"
expect "without them it is read in 8 bits" "^bytes +1 +1$" "$out"
finish
