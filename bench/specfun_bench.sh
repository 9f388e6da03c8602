#!/usr/bin/env bash
# Times the special functions and random numbers beside NumPy/SciPy and prints
# the ratio (the method is described in bench/lib.sh).
# Usage: bench/specfun_bench.sh [path/to/kwo [name ...]] (names: randomu, erf,
# gamma; default all)
prefix=specfun
. "$(dirname "$0")/lib.sh"

d7='x = np.linspace(-5, 5, 10**7)'

both "RANDOMU, 10^7 DOUBLE (random_sample)" randomu 'r = np.random.RandomState(1)' 'u = r.random_sample(10**7)'
both "ERF, 10^7 DOUBLE (scipy.special.erf)" erf "$d7" 'e = sc.erf(x)'
both "NR_GAMMA, 10^7 DOUBLE (scipy.special.gamma)" gamma 'x = np.linspace(0.1, 30, 10**7)' 'g = sc.gamma(x)'
