# The composite reference scenes (lib/scenes_build.pro), shared by their
# tests and by tests/fixtures/ograph/make_references.sh. Needs $KWO.
#   scenes_list                 the scene names
#   scenes_draw NAME DIR        draws the scene into a 576 x 432 buffer
#                               (DIR/NAME.raw as IMAGE_DATA), a PDF page
#                               (DIR/NAME.pdf) and an EPS (DIR/NAME.eps);
#                               prints the session's messages
scenes_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scenes_fixtures=$(cd "$scenes_lib/../../../fixtures/ograph" && pwd)
scenes_w=576
scenes_h=432

scenes_session() {
  printf '%s\n' '!quiet = 1' "$@" 'exit' |
    KWO_PATH="$scenes_lib/../../lib:$scenes_lib:<KWO_DEFAULT>" timeout 300 "$KWO" -quiet 2>&1 |
    grep -v -e 'Error initializing graphics device [A-Z]*\.$' -e '^% Compiled module: '
}

scenes_list() { scenes_session "print, scenes_build('list'), format='(a)'"; }

scenes_draw() {
  local name=$1 dir=$2
  scenes_session "pic = scenes_build('$name') & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$scenes_w, $scenes_h]) & b->Draw, pic & b->GetProperty, IMAGE_DATA=img" \
    "openw, u, '$dir/$name.raw', /get_lun & writeu, u, img & free_lun, u" \
    "c = OBJ_NEW('KWOgrClipboard', DIMENSIONS=[$scenes_w, $scenes_h]) & c->Draw, pic, FILENAME='$dir/$name.eps', /VECTOR, /POSTSCRIPT" \
    "p = OBJ_NEW('KWOgrPDF') & p->AddPage & p->Draw, pic & p->Save, '$dir/$name.pdf'" \
    "obj_destroy, [b, c, p, pic] & print, 'SCENE-DRAWN $name'"
}
