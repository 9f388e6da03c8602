#!/usr/bin/env bash
# Times the array routines beside NumPy and prints the ratio (the method is
# described in bench/lib.sh).
# Usage: bench/arrays_bench.sh [path/to/kwo [name ...]] (names: total, minmax,
# where, mul, sin, alog, sort, histogram, matmul; default all)
prefix=arrays
. "$(dirname "$0")/lib.sh"

f8='a = np.sin(np.arange(10**8, dtype=np.float32)) * np.float32(1000)'

both "TOTAL, 10^8 FLOAT" total "$f8" 't = a.sum()'
both "MIN with subscript + MAX, 10^8 FLOAT" minmax "$f8" 'imin = a.argmin(); mn = a[imin]; mx = a.max()'
both "WHERE, 10^8 mask" where "$f8; m = a > 500" 'w = np.nonzero(m)[0]; n = w.size'
both "a * b, 10^8 FLOAT" mul "$f8; b = a + 1" 'c = a * b'
both "SIN, 10^8 FLOAT" sin "$f8" 's = np.sin(a)'
both "ALOG, 10^8 FLOAT" alog 'a = np.arange(10**8, dtype=np.float32) + np.float32(1)' 'l = np.log(a)'
both "SORT (subscripts), 10^7 FLOAT" sort \
  'x = np.sin(np.arange(10**7, dtype=np.float32)) * np.float32(1000)' 'i = np.argsort(x)'
both "HISTOGRAM, 10^8 BYTE" histogram \
  'c = (np.arange(10**8) % 251).astype(np.uint8)' 'h = np.bincount(c, minlength=256)'
both "matrix product, 1000x1000 DOUBLE" matmul \
  'p = np.arange(10**6, dtype=np.float64).reshape(1000, 1000) / 1e6; q = p.T.copy()' 'r = p @ q'
