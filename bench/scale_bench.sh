#!/usr/bin/env bash
# Work that grows with the size of a program rather than its data, each
# timed with SYSTIME inside the interpreter (start-up left out):
# (1) nesting a structure n levels deep with st = {a:st};
# (2) compiling a routine with n local variables named in scrambled order.
# Both should grow about linearly with n. Every figure is the best of three.
# Usage: bench/scale_bench.sh [path/to/kwo [n_nest [n_vars]]]
# (defaults 30000 levels and 100000 variables)
nest=${2:-30000}
nvars=${3:-100000}
prefix=scale
. "$(dirname "$0")/lib.sh" "${1:-}"

best() { min "$@"; }

t_nest=()
for _ in $(seq $tries); do
  t_nest+=("$("$kwo" -quiet -e "t0 = systime(1) & st = {a:0} & for i = 1L, $nest do st = {a:st} & print, systime(1) - t0, format = '(F12.6)'" 2>&1)")
done

src=$tmp/scale_vars.pro
"$py" - "$src" "$nvars" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, 'w') as f:
    f.write('pro scale_vars\n')
    for i in range(n):
        k = (i * 7919) % n
        f.write('v%d = %d\n' % (k, k))
    f.write('end\n')
PY
t_vars=()
for _ in $(seq $tries); do
  t_vars+=("$(cd "$tmp" && "$kwo" -quiet -e "t0 = systime(1) & resolve_routine, 'scale_vars' & print, systime(1) - t0, format = '(F12.6)'" 2>&1 | grep -v '^%')")
done
printf '%-40s %10.3f s\n' "nest a structure $nest levels" "$(best "${t_nest[@]}")"
printf '%-40s %10.3f s\n' "compile a routine with $nvars variables" "$(best "${t_vars[@]}")"
