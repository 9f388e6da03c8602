#!/usr/bin/env bash
# An output argument or keyword that names the routine's own data: MAX and
# MIN (MIN=, MAX=), HISTOGRAM (LOCATIONS= with REVERSE_INDICES=) and WHERE
# (the count argument). The store into it frees the data, so every read of
# the data must come first. Freed memory is scribbled on (MALLOC_PERTURB_,
# with the per-thread cache off so that every small free is scribbled), so a
# late read shows as a wrong value instead of passing by luck.
. "$(dirname "$0")/../lib/testlib.sh"
export MALLOC_PERTURB_=165 GLIBC_TUNABLES=glibc.malloc.tcache_count=0

out=$(session 'a = [5., 1, 9, 3]' 'print, max(a, min=a), a, format="(2F6.1)"' \
  'b = [5., 1, 9, 3]' 'print, min(b, max=b), b, format="(2F6.1)"' \
  's = ["pear", "apple", "zoo", "kiwi"]' 'print, max(s, min=s) + "|" + s' \
  't = ["pear", "apple", "zoo", "kiwi"]' 'print, min(t, max=t) + "|" + t' \
  'c = [5L, 1, 9, 3]' 'print, max(c, c, min=mn), c, mn' \
  'exit')
same "$out" $'   9.0   1.0\n   1.0   9.0\nzoo|apple\napple|zoo\n           9           2           1' 'MAX and MIN'

out=$(session 'x = [1, 2, 2, 5]' 'h = histogram(x, locations=x, reverse_indices=ri)' \
  'print, h, x, ri' \
  'y = [3.5, 0.5, 1.0, 3.0, 0.0]' 'h = histogram(y, binsize=1.0, locations=y, reverse_indices=ri, omin=y0)' \
  'print, strjoin(strtrim([h, ri], 2), " ")' 'print, strjoin(strtrim([y, y0], 2), " ")' \
  'exit')
same "$out" $'           1           2           0           0           1\n       1       2       3       4       5\n           6           7           9           9           9          10\n           0           1           2           3\n2 1 0 2 5 7 8 8 10 1 4 2 0 3\n0.00000 1.00000 2.00000 3.00000 0.00000' 'HISTOGRAM'

out=$(session 'x = [1, 0, 3, 0, 5]' 'print, where(x, x), x' \
  'y = ["a", "", "b", "", "", "c"]' 'print, where(y, y, complement=c, ncomplement=nc), y, c, nc' \
  'exit')
same "$out" $'           0           2           4\n           3\n           0           2           5\n           3\n           1           3           4\n           3' 'WHERE'
finish
