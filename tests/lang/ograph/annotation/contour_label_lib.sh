# Sourced by the contour label picture tests after testlib.sh: the field
# (one closed line per level around a peak at (10, 9)), a 300 by 300 buffer
# showing [0, 20] x [0, 20], the picture written as raw RGB, the label
# locations of the levels printed as "loc x y" lines, and the session output
# without the device and module lines.
field="xx = findgen(21) # replicate(1.0, 21) & yy = replicate(1.0, 21) # findgen(21) & z = exp(-((xx - 10)^2 + (yy - 9)^2) / 30.)"
scene="b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[300, 300]) & v = OBJ_NEW('KWOgrView', VIEWPLANE_RECT=[0, 0, 20, 20], COLOR=[0, 0, 0]) & m = OBJ_NEW('KWOgrModel') & v->Add, m"
save() { echo "b->Draw, v & b->GetProperty, IMAGE_DATA=img & openw, u, '$1', /get_lun & writeu, u, img & free_lun, u"; }
# locs LAST: the label locations of the levels 0 to LAST.
locs() { echo "for k = 0, $1 do begin & c->GetLabelInfo, b, k, LABEL_OBJECTS=lo & for i = 0, n_elements(lo) - 1 do begin & lo[i]->GetProperty, LOCATIONS=l & print, 'loc ', l[0:1] & endfor & endfor"; }
clean() { grep -v -e 'Error initializing graphics device' -e 'Loaded DLM' <<<"$1"; }
