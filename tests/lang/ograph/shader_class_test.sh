#!/usr/bin/env bash
# KWOgrShader: defaults, properties and the refused OUTPUT_DATA_TYPE, FILTER
# handing its argument back, uniforms (one node per name, exact names, each
# change raising the serial number), the uniform refusals, ACTIVATE without
# programs (0) and with them on the software renderer (the compile message
# naming the OpenGL plug-in, once per program), SAVE/RESTORE and CLEANUP.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"

cat > peek__define.pro <<'PRO'
function peek::serial
  return, self._serialnum
end
function peek::flags
  return, self.flags
end
pro peek__define
  s = {peek, inherits KWOgrShader}
end
PRO
quiet() { grep -v -e 'Error initializing graphics device' -e '^% Compiled module' <<<"$1"; }

out=$(session "s = OBJ_NEW('peek') & s->GetProperty, OUTPUT_DATA_TYPE=o, CACHE_RESULT=c, FORCE_FILTER=f, VERTEX_PROGRAM_STRING=vs & print, 'defaults ', o, c, f, ' [', vs, '] ', s->serial(), s->flags()" \
  "s->SetProperty, OUTPUT_DATA_TYPE=4" "s->GetProperty, OUTPUT_DATA_TYPE=o & print, 'kept ', o" \
  "s2 = OBJ_NEW('KWOgrShader', /FORCE_FILTER, /CACHE_RESULT, OUTPUT_DATA_TYPE=2, FRAGMENT_PROGRAM_FILENAME='f.glsl') & s2->GetProperty, ALL=a & print, 'all ', a.force_filter, a.cache_result, a.output_data_type, ' ', a.fragment_program_filename, ' ', n_tags(a)" \
  "x = findgen(4,3,2) & print, 'filter ', array_equal(s->Filter(x), x), size(s->Filter(x), /TYPE)" \
  "s->SetUniformVariable, 'scale', 2.0 & s->SetUniformVariable, 'scale', 3.0 & s->GetUniformVariable, 'scale', u & print, 'uniform ', u, ' ', s->serial()" \
  "s->GetUniformVariable, 'SCALE', w & print, 'exact ', n_elements(w)" \
  "s->SetProperty, VERTEX_PROGRAM_STRING='void main(){}' & print, 'rebuild ', (s->flags() and '1000'x) ne 0")
reject "no error" "^% " "$(quiet "$out" | grep -v -e 'Illegal keyword value for OUTPUT_DATA_TYPE' -e 'Execution halted')"
expect "defaults" "^defaults +3 +0 +0 \[\] +1 +0$" "$out"
expect "OUTPUT_DATA_TYPE=4 refused" "Illegal keyword value for OUTPUT_DATA_TYPE" "$out"
expect "OUTPUT_DATA_TYPE kept" "^kept +3$" "$out"
expect "INIT keywords and ALL" "^all +1 +1 +2 f.glsl +7$" "$out"
expect "FILTER hands its argument back" "^filter +1 +4$" "$out"
expect "one node per name, serial raised twice" "^uniform +3.00* +3$" "$out"
expect "names compared exactly" "^exact +0$" "$out"
expect "program keywords ask for a rebuild" "^rebuild +1$" "$out"

# Uniform refusals: code each, the session goes on.
cases=(
  "s->SetUniformVariable, '_KWO_ImageTexture', 1|-931|Cannot set internal uniform variable _KWO_ImageTexture"
  "s->SetUniformVariable, 'lut', OBJ_NEW('KWOgrModel')|-926|Object arguments must be of type KWOgrImage"
  "s->SetUniformVariable, 'tex', OBJ_NEW('KWOgrImage', TILING=1, TILED_IMAGE_DIMENSIONS=[64,64])|-930|Cannot use tiled KWOgrImage as additional texture map"
  "s->SetUniformVariable, 'u', undefined_thing|-1|undefined"
)
stmts=("s = OBJ_NEW('KWOgrShader')")
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  stmts+=("message, /reset" "$stmt" "print, 'code ', !error_state.code")
done
stmts+=("s->SetUniformVariable, 'img', OBJ_NEW('KWOgrImage', bytarr(3,2,2)) & s->GetUniformVariable, 'img', g & print, 'image uniform ', obj_isa(g, 'KWOgrImage')")
out=$(session "${stmts[@]}")
codes=$(grep '^code ' <<<"$out" | awk '{print $2}')
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r stmt code text <<<"$c"
  i=$((i + 1))
  got=$(sed -n "${i}p" <<<"$codes")
  if [ "$code" = "-1" ]; then
    [ -n "$got" ] && [ "$got" -lt 0 ] || fail "$stmt: code $got"
  else
    same "$got" "$code" "$stmt: code"
  fi
  expect "$stmt: text" "$text" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
done
expect "an image is a uniform" "^image uniform +1$" "$out"

# ACTIVATE: without programs 0; with both, 1 and the compile message once
# per program on the software renderer; a new program asks again.
out=$(session "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[4,4]) & s = OBJ_NEW('KWOgrShader')" \
  "print, 'none ', s->Activate(b)" \
  "s->SetProperty, FRAGMENT_PROGRAM_STRING='void main(){}' & print, 'fragment only ', s->Activate(b)" \
  "s->SetProperty, VERTEX_PROGRAM_STRING='void main(){}' & print, 'both ', s->Activate(b), s->Activate(b) & s->Deactivate, b" \
  "s->SetProperty, VERTEX_PROGRAM_STRING='void main(){ }' & print, 'again ', s->Activate(b)" \
  "s->SetProperty, VERTEX_PROGRAM_FILENAME='$work/nofile.glsl' & print, 'missing file ', s->Activate(b)")
expect "no programs" "^none +0$" "$out"
expect "one program is not enough" "^fragment only +0$" "$out"
expect "both programs" "^both +1 +1$" "$out"
expect "rebuilt" "^again +1$" "$out"
same "$(grep -c 'Shader Program Compilation/Linkage Error' <<<"$out")" "2" "the compile message once per program"
expect "the message names the plug-in" "OpenGL plug-in" "$(tr '\n' ' ' <<<"$out" | tr -s ' ')"
expect "an unreadable file" "^missing file +0$" "$out"
expect "the file layer names it" "Error opening file" "$out"

# SAVE/RESTORE keeps the properties and uniforms; CLEANUP leaves nothing.
out=$(session "s = OBJ_NEW('KWOgrShader', VERTEX_PROGRAM_STRING='vs', OUTPUT_DATA_TYPE=1) & s->SetUniformVariable, 'scale', 2.5 & save, s, filename='sh.sav'")
out=$(session "restore, 'sh.sav'" "heap_gc" "s->GetProperty, VERTEX_PROGRAM_STRING=vs, OUTPUT_DATA_TYPE=o & s->GetUniformVariable, 'scale', u & print, 'restored ', vs, o, u" \
  "obj_destroy, s & help, /heap")
expect "restored shader" "^restored vs +1 +2.50*$" "$out"
expect "nothing left" "# Pointer: 0" "$out"
finish
