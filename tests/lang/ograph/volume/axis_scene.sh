# Sourced by the volume tests after testlib.sh. axis_scene NX NY NZ FILE
# KEYWORDS sets $scene: the BYTE volume of FILE (x fastest) as vol, with the
# keywords, in a model m that puts voxel x + 0.5 under pixel x (no sample
# falls on a voxel edge) and z in [-0.5, 0.5], in a black view v, drawn into
# an NX x NY buffer b.
axis_scene() {
  local nx=$1 ny=$2 nz=$3 file=$4 kws=${5:-}
  scene="d = bytarr($nx,$ny,$nz) & openr, u, '$file', /get_lun & readu, u, d & free_lun, u
m = OBJ_NEW('KWOgrModel') & vol = OBJ_NEW('KWOgrVolume', d$kws) & m->Add, vol
m->Translate, -0.5, -0.5, 0 & m->Scale, 2.0/$nx, 2.0/$ny, 1.0/$nz & m->Translate, -1, -1, -0.5
v = OBJ_NEW('KWOgrView', COLOR=[0,0,0]) & v->Add, m & b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[$nx,$ny])"
}
