#!/usr/bin/env bash
# Times the loadable modules beside their Python references (pywt, shapely,
# scipy, urllib; the method is described in bench/lib.sh) and prints the ratio.
# Usage: bench/modules_bench.sh [path/to/kwo [name ...]]
# (names: dwt, dwt2d, union, intersection, hull, escape)
prefix=modules
. "$(dirname "$0")/lib.sh"

db4='import pywt'
ring='n = 100000; t = np.arange(n) * 2 * np.pi / n; f = 1 + 0.1 * np.sin(50 * t)
from shapely.geometry import Polygon
a = Polygon(np.c_[np.cos(t) * f, np.sin(t) * f]); b = Polygon(np.c_[np.cos(t) * f + 0.5, np.sin(t) * f + 0.5])'
both "WV_DWT 2^24 DOUBLE, db4 (pywt)" dwt "$db4; x = np.sin(np.arange(2**24) * 0.37)" \
  "y = pywt.wavedec(x, 'db4', mode='periodization')"
both "WV_DWT 4096^2 DOUBLE, db4 (pywt)" dwt2d "$db4; x = np.sin(np.arange(4096 * 4096) * 0.37).reshape(4096, 4096)" \
  "y = np.concatenate(pywt.wavedec(x, 'db4', mode='periodization', axis=1), axis=1); y = np.concatenate(pywt.wavedec(y, 'db4', mode='periodization', axis=0), axis=0)"
both "UNION of 10^5-vertex rings (shapely)" union "$ring" "u = a.union(b)"
both "INTERSECTION of 10^5-vertex rings" intersection "$ring" "u = a.intersection(b)"
both "CONVEXHULL of 10^6 points (scipy)" hull "from scipy.spatial import ConvexHull; p = np.random.default_rng(7).standard_normal((1000000, 2))" \
  "h = ConvexHull(p)"
both "ESCAPE of 50 MB (urllib.parse)" escape "import urllib.parse; b = np.random.default_rng(5).integers(0, 256, 50000000, dtype=np.uint8).tobytes()" \
  "e = urllib.parse.quote_from_bytes(b, safe='')"
