# The acceptance scene of the primitives (lib/scene_acceptance.pro), shared
# by its test and by tests/fixtures/ograph/make_acceptance_reference.sh.
# Needs $KWO.
#   acceptance_draw DIR   draws the scene into a 1024 x 768 buffer
#                         (DIR/buffer.raw as IMAGE_DATA), a MESA KWOgrWindow
#                         with no display (DIR/window.raw), an EPS
#                         (DIR/scene.eps) and a PDF page of the picture's size
#                         (DIR/scene.pdf); prints the session's messages and
#                         "ACCEPTANCE-DRAWN" at the end
acceptance_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
acceptance_reference=$(cd "$acceptance_lib/../../../fixtures/ograph" && pwd)/scene_acceptance.png
acceptance_w=1024
acceptance_h=768

acceptance_session() {
  printf '%s\n' '!quiet = 1' "$@" 'exit' |
    env -u DISPLAY -u WAYLAND_DISPLAY KWO_PATH="$acceptance_lib:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1 |
    grep -v -e 'Error initializing graphics device [A-Z]*\.$' -e '^% Compiled module: ' -e '^% Loaded DLM: '
}

# acceptance_dump FILE: the statement writing img to FILE.
acceptance_dump() { echo "openw, u, '$1', /get_lun & writeu, u, img & free_lun, u"; }

acceptance_draw() {
  local dir=$1 w=$acceptance_w h=$acceptance_h
  acceptance_session "s = scene_acceptance()" \
    "b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$w, $h]) & b->Draw, s & b->GetProperty, IMAGE_DATA=img" \
    "$(acceptance_dump "$dir/buffer.raw")" \
    "win = OBJ_NEW('KWOgrWindow', DIMENSIONS=[$w, $h], RENDERER=1) & win->Draw, s & win->GetProperty, IMAGE_DATA=img, RENDERER=r" \
    "print, 'window renderer ', strtrim(r, 2)" \
    "$(acceptance_dump "$dir/window.raw")" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[$w, $h]) & c->Draw, s, FILENAME='$dir/scene.eps', /VECTOR, /POSTSCRIPT" \
    "p = OBJ_NEW('KWOgrPDF', UNITS=0, DIMENSIONS=[$w, $h], LOCATION=[0, 0]) & p->AddPage, DIMENSIONS=[$w, $h]" \
    "p->Draw, s & p->Save, '$dir/scene.pdf'" \
    "obj_destroy, [b, win, c, p, s] & print, 'ACCEPTANCE-DRAWN'"
}
