#!/usr/bin/env bash
# Times the map projections beside pyproj (Transformer.transform on NumPy
# arrays, one thread; Debian's python3-pyproj) and prints the ratio; the
# "numpy" column is pyproj's time. The method is described in bench/lib.sh.
# Usage: bench/mapproj_bench.sh [path/to/kwo [name ...]] (names: merc, mercnt,
# moll, mollnt, laea, laeant, stere, sterent, utm, polygons; default all)
prefix=mapproj
. "$(dirname "$0")/lib.sh"

pts='rng = np.random.default_rng(1); lon = rng.random(10**7) * 340 - 170; lat = rng.random(10**7) * 140 - 70
from pyproj import Transformer'
for p in merc:merc moll:moll laea:laea stere:stere; do
  n=${p%%:*} d=${p##*:}
  setup="$pts
t = Transformer.from_crs('+proj=longlat +R=1 +no_defs', '+proj=$d +R=1 +no_defs', always_xy=True)"
  stmt='x, y = t.transform(lon, lat); a, b = t.transform(x, y, direction="INVERSE")'
  both "forward + inverse 10^7, $n" "$n" "$setup" "$stmt"
  both "forward + inverse 10^7, $n, 1 thread" "${n}nt" "$setup" "$stmt"
done
both "UTM forward + inverse 10^7 (GCTP)" utm \
  "rng = np.random.default_rng(1); lon = rng.random(10**7) * 6 - 78; lat = rng.random(10**7) * 80
from pyproj import Transformer
t = Transformer.from_crs('EPSG:4326', '+proj=utm +zone=18 +datum=WGS84', always_xy=True)" \
  'x, y = t.transform(lon, lat); a, b = t.transform(x, y, direction="INVERSE")'
if [[ "$only" == "  " || "$only" == *" polygons "* ]]; then
  printf '%-36s kwo %8.4f s   (no peer)\n' "POLYGONS, 10^4 x 100 across the split" "$(kwo_op polygons)"
fi
