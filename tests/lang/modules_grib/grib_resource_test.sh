#!/usr/bin/env bash
# Where ecCodes finds its samples and definitions: the installation's
# resource tree (KWO_DIR/resource/grib/share/...) for each directory it
# holds, ecCodes' own defaults for the others (a variable naming a missing
# directory would make every call fail).
. "$(dirname "$0")/../lib/testlib.sh"
modules=$(dirname "$(readlink -f "$KWO")")/bin.x86_64
kd=$work/kd
mkdir -p "$kd/resource/grib/share/samples"
grib_set -s level=777 /usr/share/eccodes/samples/GRIB1.tmpl "$kd/resource/grib/share/samples/kwo_test.tmpl"
probe="h = grib_new_from_samples('kwo_test') & print, isa(h, /null) ? 'none' : grib_get(h, 'level') & h = grib_new_from_samples('GRIB2') & print, grib_get(h, 'edition') & print, '[' + getenv('GRIB_SAMPLES_PATH') + '][' + getenv('GRIB_DEFINITION_PATH') + ']'"
run() { KWO_DLM_PATH=$modules KWO_DIR=$1 timeout 60 "$KWO" -quiet -e "$probe" 2>/dev/null; }

same "$(run "$kd")" "$(printf '%s\n' '         777' '           2' "[$kd/resource/grib/share/samples][]")" \
  "samples from the resource tree, definitions from ecCodes"
ln -s /usr/share/eccodes/definitions "$kd/resource/grib/share/definitions"
same "$(run "$kd")" "$(printf '%s\n' '         777' '           2' "[$kd/resource/grib/share/samples][$kd/resource/grib/share/definitions]")" \
  "both from the resource tree"
mkdir -p "$work/empty"
same "$(run "$work/empty")" "$(printf '%s\n' 'none' '           2' '[][]')" "no tree: ecCodes' own samples and definitions"
finish
